// Throughput of the gateway-address rule and the API-key check on a million
// generated inputs, and their cost per byte on hostile inputs of 1 KiB and
// 64 KiB: equal ns/byte at both sizes means the cost grows linearly.
#include <benchmark/benchmark.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "guide/gateway_rules.hpp"

namespace {

constexpr size_t kInputs = 1'000'000;

// The preset is loaded on the first call and then shared by reference, so the timed loops that
// call this pay for loading at most once.
const qv::AppConfig& config() {
  static const qv::AppConfig preset = qv::load_app_config("", "")->config;
  return preset;
}

template <size_t N>
const char* pick(std::mt19937& rng, const char* const (&items)[N]) {
  return items[rng() % N];
}

// Addresses as users paste them: mostly plausible, some broken.
std::vector<std::string> make_addresses() {
  static const char* const schemes[] = {"https://", "https://", "http://", "HTTPS://", "ftp://", "", " https://"};
  static const char* const users[] = {"", "", "", "", "user:pw@", "sk-abcdefghijklmnop@"};
  // One host literal is split in two because a hex escape takes in every hex digit that follows;
  // joined up, the "c" of "cher" would become part of the escape.
  static const char* const hosts[] = {"api.quillmarsh.com", "API.QuillMarsh.com", "gw.example.com", "10.0.0.7",
                                      "[fd00::7]", "b\xC3\xBC" "cher.example", "api.quill marsh.com"};
  static const char* const ports[] = {"", "", "", ":443", ":8443"};
  static const char* const paths[] = {"", "/", "/v1", "/v1/", "/v1/chat/completions", "/openai/v1//",
                                      "/a/../v1", "/#", "/v1#", "/v\t1"};
  static const char* const queries[] = {"", "", "", "?tenant=a", "?api_key=sk-abcdefghijklmnop"};
  // The fixed seed repeats the same inputs on each run of one build, so timings can be compared
  // between runs.
  std::mt19937 rng(42);
  std::vector<std::string> out;
  out.reserve(kInputs);
  for (size_t i = 0; i < kInputs; ++i)
    out.push_back(std::string(pick(rng, schemes)) + pick(rng, users) + pick(rng, hosts) + pick(rng, ports) +
                  pick(rng, paths) + pick(rng, queries));
  return out;
}

std::vector<std::string> make_keys() {
  static const char* const prefixes[] = {"sk-", "sk-", "sk-", "SK-", "", " sk-", "<your-"};
  static const char* const suffixes[] = {"", "", "", "\n", " ", "\xE2\x80\xA6", "\xEF\xBD\x81"};
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::mt19937 rng(7);
  std::vector<std::string> out;
  out.reserve(kInputs);
  for (size_t i = 0; i < kInputs; ++i) {
    std::string key = pick(rng, prefixes);
    // The random part is 8 to 63 characters long, since the remainder runs from 0 to 55.
    size_t length = 8 + rng() % 56;
    // sizeof counts the terminating NUL of the alphabet, so one is taken off: 63 bytes, 62 usable
    // characters. Without it some keys would contain a NUL.
    for (size_t k = 0; k < length; ++k) key += alphabet[rng() % (sizeof alphabet - 1)];
    out.push_back(key + pick(rng, suffixes));
  }
  return out;
}

void BM_EffectiveUrl_MillionInputs(benchmark::State& state) {
  // Built before the timed loop starts, and static so that a repeated call of this benchmark would
  // reuse the list.
  static const std::vector<std::string> inputs = make_addresses();
  for (auto _ : state)
    for (const auto& input : inputs)
      benchmark::DoNotOptimize(qv::effective_url(input, qv::GatewayProtocol::responses, config()));
  // One iteration handles the whole list, so two iterations count as 2,000,000 items and the
  // reported rate is addresses per second.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_EffectiveUrl_MillionInputs)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ValidateApiKey_MillionInputs(benchmark::State& state) {
  static const std::vector<std::string> inputs = make_keys();
  for (auto _ : state)
    for (const auto& input : inputs) benchmark::DoNotOptimize(qv::validate_api_key(input));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * inputs.size()));
}
BENCHMARK(BM_ValidateApiKey_MillionInputs)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- hostile inputs ---------------------------------------------------------------

std::string repeat(std::string_view unit, size_t bytes) {
  // Whole units are appended until the size is reached, so the result can run a little over:
  // "/a/.." for 1024 bytes gives 205 copies, 1025 bytes. That keeps multi-byte sequences unbroken.
  // The unit must not be empty, or the loop would not end.
  std::string out;
  while (out.size() < bytes) out += unit;
  return out;
}

// A named input generator; make receives the target size of the repeated part, and any fixed text
// around it comes on top.
struct Hostile {
  const char* name;
  std::function<std::string(size_t)> make;
};

// Each entry stretches one construct while the rest of the address stays short, so a step that
// grows faster than the input shows up under that entry's name.
const std::vector<Hostile>& hostile_addresses() {
  static const std::vector<Hostile> all = {
      {"slashes", [](size_t n) { return "https://h/" + repeat("/", n); }},
      {"percents", [](size_t n) { return "https://h/" + repeat("%", n); }},
      {"hashes", [](size_t n) { return "https://h/v1" + repeat("#", n); }},
      {"hash_slash", [](size_t n) { return "https://h/v1" + repeat("#/", n); }},
      {"dot_segments", [](size_t n) { return "https://h" + repeat("/a/..", n); }},
      {"encoded_dots", [](size_t n) { return "https://h" + repeat("/%2E%2e", n); }},
      {"at_signs", [](size_t n) { return "https://" + repeat("@:", n) + "h/v1"; }},
      {"long_host", [](size_t n) { return "https://" + repeat("a", n) + ".example/v1"; }},
      {"many_labels", [](size_t n) { return "https://" + repeat("a.", n) + "example"; }},
      {"idn_host", [](size_t n) { return "https://" + repeat("b\xC3\xBC" "cher.", n) + "example"; }},
      {"punycode_labels", [](size_t n) { return "https://" + repeat("xn--bcher-kva.", n) + "example"; }},
      {"ipv6_colons", [](size_t n) { return "https://[" + repeat("1:", n) + "]"; }},
      {"ipv4_zeros", [](size_t n) { return "https://0x" + repeat("0", n) + "1"; }},
      {"whitespace", [](size_t n) { return "https://h/" + repeat(" \t\xE3\x80\x80", n) + "v1"; }},
      {"query_escapes", [](size_t n) { return "https://h/v1?" + repeat("\"<'> ", n); }},
      {"key_like_query", [](size_t n) { return "https://h/v1?" + repeat("token=sk-aaaaaaaaaa&", n); }},
  };
  return all;
}

// The same idea for keys, where each entry repeats one kind of content to the requested size.
const std::vector<Hostile>& hostile_keys() {
  static const std::vector<Hostile> all = {
      {"spaces", [](size_t n) { return repeat(" ", n); }},
      {"letters", [](size_t n) { return "sk-" + repeat("a", n); }},
      {"newlines", [](size_t n) { return "sk-" + repeat("a\r\n", n); }},
      {"unicode_spaces", [](size_t n) { return repeat("\xE3\x80\x80", n) + "sk-a"; }},
      {"placeholder_near_miss", [](size_t n) { return "sk-" + repeat("xxyouexampl", n); }},
      {"invalid_utf8", [](size_t n) { return "sk-" + repeat("\xFF\xC3", n); }},
  };
  return all;
}

// The counter is multiplied by the iterations and divided by the elapsed time, which gives bytes
// per second, and kInvert turns that into seconds per byte. For example, 1000 iterations over 1024
// bytes in 1.024 ms make 1e9 bytes per second, shown as 1n.
void per_byte(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  // Seconds per byte, printed with an SI prefix (e.g. "9.3n" for 9.3 ns).
  state.counters["time_per_byte"] = benchmark::Counter(
      static_cast<double>(bytes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void register_hostile() {
  // The sizes are 1024 and 65536 bytes, a factor of 64. A linear rule keeps its time per byte
  // between them, while a quadratic one would show about 64 times as much.
  for (size_t size : {size_t{1} << 10, size_t{64} << 10}) {
    for (const auto& h : hostile_addresses()) {
      // The lambda captures this string by copy, because the benchmark runs after registration has
      // finished and the loop variable is gone.
      std::string input = h.make(size);
      benchmark::RegisterBenchmark(("BM_EffectiveUrl_Hostile/" + std::string(h.name) + "/" + std::to_string(size)).c_str(),
                                   [input](benchmark::State& state) {
                                     for (auto _ : state)
                                       benchmark::DoNotOptimize(
                                           qv::effective_url(input, qv::GatewayProtocol::responses, config()));
                                     // The real length is passed, not the requested size, because
                                     // the fixed text and the last whole unit make the input
                                     // longer.
                                     per_byte(state, input.size());
                                   })
          ->Unit(benchmark::kMicrosecond);
    }
    for (const auto& h : hostile_keys()) {
      std::string input = h.make(size);
      benchmark::RegisterBenchmark(("BM_ValidateApiKey_Hostile/" + std::string(h.name) + "/" + std::to_string(size)).c_str(),
                                   [input](benchmark::State& state) {
                                     for (auto _ : state) benchmark::DoNotOptimize(qv::validate_api_key(input));
                                     per_byte(state, input.size());
                                   })
          ->Unit(benchmark::kMicrosecond);
    }
  }
}

// The comma expression registers the cases during static initialisation, so they are known before
// main runs the benchmarks. The tables they come from are function-local statics, built on first
// use, which avoids depending on initialisation order.
const int registered = (register_hostile(), 0);

}  // namespace

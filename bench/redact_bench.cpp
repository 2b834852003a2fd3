// Redaction throughput on log-like text with a key every few kilobytes.
#include <benchmark/benchmark.h>

#include <string>

#include "core/redact.hpp"

namespace {

std::string make_log(size_t bytes) {
  std::string text;
  text.reserve(bytes + 256);
  size_t n = 0;
  while (text.size() < bytes) {
    text += "2026-12-15T01:00:00Z info quillmarsh_vidodivazu_lib::checks: node check finished in 42 ms\n";
    if (++n % 40 == 0) text += "request Authorization: Bearer sk-abcdefghijklmnop0123 to https://u:pw@host/v1\n";
  }
  text.resize(bytes);
  return text;
}

void BM_Redact(benchmark::State& state) {
  const std::string text = make_log(static_cast<size_t>(state.range(0)) << 20);
  for (auto _ : state) benchmark::DoNotOptimize(qv::redact(text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Redact)->Arg(1)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

// One output line of an install job, as every line is redacted before it is
// logged or emitted: the usual line holds none of the rules' literals.
void BM_RedactLine(benchmark::State& state) {
  const std::string line = state.range(0) == 0
                               ? "npm http fetch GET 200 https://registry.npmjs.org/@openai%2fcodex 412ms (cache miss)"
                               : "npm verbose env OPENAI_API_KEY=sk-abcdefghijklmnop0123 set for the child";
  for (auto _ : state) benchmark::DoNotOptimize(qv::redact(line));
}
BENCHMARK(BM_RedactLine)->ArgName("with_key")->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

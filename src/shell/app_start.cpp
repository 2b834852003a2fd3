/*
 * Lets one start of the program hand over to a copy already running, and tells when a
 * browser-hosted copy may end. The bridge issues a code inside a start address and later redeems
 * it; a second start parses the running copy's note and asks that bridge for such an address.
 * StartCodes locks its list, as requests arrive on several threads, while PageWatch has no lock of
 * its own.
 */
#include "shell/app_start.hpp"

#include <httplib.h>

#include <algorithm>

#include "core/digest.hpp"
#include "core/json.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"
#include "shell/socket_io.hpp"

namespace qv::shell {

namespace {

std::string random_code() {
  unsigned char bytes[32];
  random_bytes(bytes, sizeof bytes);
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

constexpr const char* kRunningBridgeFile = "running-bridge.json";
// A running bridge answers at once; anything slower is not ours.
constexpr int kAskTimeoutSeconds = 3;

}  // namespace

std::string StartCodes::issue(SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  // Expired codes go first, so the limit only pushes out live ones. New codes join at the end,
  // which keeps the oldest in front: with 8 waiting, a ninth drops the first.
  std::erase_if(waiting_, [&](const Waiting& w) { return now - w.issued >= kLifetime; });
  if (waiting_.size() >= kMaxWaiting) waiting_.erase(waiting_.begin());
  waiting_.push_back({random_code(), now});
  return waiting_.back().code;
}

bool StartCodes::redeem(const std::string& code, SteadyClock::time_point now) {
  std::lock_guard lock(mutex_);
  // Every waiting code is compared, so the time taken says nothing about which one nearly matched.
  auto found = waiting_.end();
  for (auto it = waiting_.begin(); it != waiting_.end(); ++it) {
    if (equal_in_constant_time(it->code, code)) found = it;
  }
  if (found == waiting_.end()) return false;
  // A code exactly two minutes old has expired. It is erased either way, so a late try uses it up
  // too.
  const bool fresh = now - found->issued < kLifetime;
  waiting_.erase(found);
  return fresh && !code.empty();
}

void PageWatch::observe(size_t open_pages, size_t pages_ever, SteadyClock::time_point now) {
  open_now_ = open_pages > 0;
  // Must run before seen_page_ is updated: a page that came and went between two looks restarts
  // the clock once, and after that only an open page does.
  if (open_now_ || (!seen_page_ && pages_ever > 0)) last_seen_ = now;
  seen_page_ = seen_page_ || open_now_ || pages_ever > 0;
}

bool PageWatch::should_end(SteadyClock::time_point now) const {
  if (open_now_) return false;
  return now - last_seen_ >= (seen_page_ ? grace_ : first_wait_);
}

std::string bridge_note_text(const BridgeNote& bridge) {
  return json{{"port", bridge.port}, {"token", bridge.token}}.dump();
}

std::optional<BridgeNote> parse_bridge_note(const std::string& text) {
  json parsed = json::parse(text, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  auto port = parsed.find("port");
  auto token = parsed.find("token");
  if (port == parsed.end() || !port->is_number_integer() || token == parsed.end() || !token->is_string())
    return std::nullopt;
  // Kept wide until the range check: 4294967376 cast to int first would typically become port 80.
  const auto number = port->get<long long>();
  if (number < 1 || number > 65535 || token->get_ref<const std::string&>().empty()) return std::nullopt;
  return BridgeNote{static_cast<int>(number), token->get<std::string>()};
}

std::string bridge_note_file(const std::string& cache_dir) {
  if (cache_dir.empty()) return "";
  return path_join(cache_dir, kRunningBridgeFile);
}

std::optional<std::string> ask_for_start_address(const BridgeNote& bridge) {
  // Checked before the request is built, because the request carries the token.
  if (!listener_is_ours(bridge.port)) return std::nullopt;
  // Straight to the loopback address: a proxy from the environment must never see the token.
  httplib::Client client("127.0.0.1", bridge.port);
  client.set_connection_timeout(kAskTimeoutSeconds);
  client.set_read_timeout(kAskTimeoutSeconds);
  httplib::Headers headers{{"X-Quillmarsh-Token", bridge.token}};
  auto answer = client.Post("/start-code", headers, "", "text/plain");
  if (!answer || answer->status != 200) return std::nullopt;
  json parsed = json::parse(answer->body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("address") || !parsed["address"].is_string()) return std::nullopt;
  const std::string address = parsed["address"].get<std::string>();
  // Only an address of that same bridge is opened.
  const std::string own = "http://127.0.0.1:" + std::to_string(bridge.port) + "/";
  // The closing slash matters: for port 80 the prefix ends in ":80/", which an address on port
  // 8080 does not match.
  if (address.rfind(own, 0) != 0) return std::nullopt;
  return address;
}

}  // namespace qv::shell

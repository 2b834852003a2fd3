/*
 * Runs the registry script under node on a background thread and hands its address to the
 * constructor through a promise. The constructor waits for that value, and the destructor fires
 * stop_ before joining, since the thread stays in run_streaming while node runs.
 */
#include "support/npm_registry.hpp"

#include <future>

#include "core/json.hpp"

namespace qv::test {

using namespace std::chrono_literals;

NpmRegistry::NpmRegistry(bool stall) {
  json options = {{"stall", stall},
                  {"packages",
                   json::array({{{"name", "@openai/codex"}, {"bin", "codex"}, {"version", "0.0.7"},
                                 {"output", "codex-cli 0.0.7"}},
                                {{"name", "@anthropic-ai/claude-code"}, {"bin", "claude"}, {"version", "0.0.9"},
                                 {"output", "0.0.9 (Claude Code)"}}})}};
  std::promise<std::string> ready;
  auto url = ready.get_future();
  thread_ = std::thread([this, options, ready = std::move(ready)]() mutable {
    RunSpec spec = RunSpec::of("node", {QV_SOURCE_DIR "/tests/support/npm-registry.mjs", options.dump()});
    spec.timeout = 60min;
    spec.keep_output = false;
    bool told = false;
    auto out = run_streaming(
        spec,
        [&](OutputStream, const std::string& line) {
          if (!told && line.rfind("READY ", 0) == 0) {
            told = true;
            ready.set_value(line.substr(6));
          }
        },
        &stop_);
    // Node ended without a READY line; the empty value spares the constructor the full 20 seconds.
    if (!told) ready.set_value("");
  });
  if (url.wait_for(20s) == std::future_status::ready) url_ = url.get();
}

NpmRegistry::~NpmRegistry() {
  stop_.fire();
  thread_.join();
}

}  // namespace qv::test

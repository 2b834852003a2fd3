#include <gtest/gtest.h>

#include "commands/registry.hpp"

using namespace qv;

namespace {

struct GuideFixture {
  GuideFixture() { state->config = load_app_config("", "")->config; }
  CallOutcome call(const std::string& name, const json& args) {
    CommandContext ctx{state, events};
    return registry.call(name, args, ctx);
  }
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  NullEventSink events;
  CommandRegistry registry = build_command_registry();
};

}  // namespace

TEST(GuideCommands, PreviewUsesTheToolsProtocol) {
  GuideFixture f;
  f.state->config.gateway.protocol = GatewayProtocol::chat_completions;
  auto codex = f.call("preview_effective_url", {{"url", "https://api.quillmarsh.com"}, {"tool", "codex"}});
  ASSERT_EQ(codex.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(codex.value["effectiveUrl"], "https://api.quillmarsh.com/v1");
  EXPECT_EQ(codex.value["rule"], "appended_v1");

  auto claude = f.call("preview_effective_url", {{"url", "https://api.quillmarsh.com/v1"}, {"tool", "claude-code"}});
  ASSERT_EQ(claude.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(to_json_text(claude.value),
            R"({"input":"https://api.quillmarsh.com/v1","effectiveUrl":"https://api.quillmarsh.com/v1",)"
            R"("rule":"already_versioned","warnings":["anthropic_v1_suffix","differs_from_company_gateway"]})");

  // A malformed address is a result, not an error.
  auto bad = f.call("preview_effective_url", {{"url", "not a url"}, {"tool", "codex"}});
  ASSERT_EQ(bad.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(bad.value["rule"], "invalid");
}

TEST(GuideCommands, OnlyArgumentDecodingFails) {
  GuideFixture f;
  for (const json& args : {json{{"url", "https://x"}, {"tool", "Codex"}}, json{{"url", "https://x"}},
                           json{{"tool", "codex"}}, json{{"url", 1}, {"tool", "codex"}}}) {
    auto out = f.call("preview_effective_url", args);
    EXPECT_EQ(out.kind, CallOutcome::Kind::rejected) << args.dump();
    EXPECT_NE(out.message.find("`preview_effective_url`"), std::string::npos);
  }
  EXPECT_EQ(f.call("validate_api_key", json::object()).kind, CallOutcome::Kind::rejected);
  EXPECT_EQ(f.call("validate_api_key", {{"key", nullptr}}).kind, CallOutcome::Kind::rejected);
  auto empty = f.call("validate_api_key", {{"key", ""}});
  ASSERT_EQ(empty.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(to_json_text(empty.value), R"({"valid":false,"issues":["empty"],"length":0})");
}

TEST(GuideCommands, CanaryKeyAppearsInNoResult) {
  GuideFixture f;
  const std::string key = "sk-CANARYcanary0123456789";
  std::vector<CallOutcome> outcomes = {
      f.call("validate_api_key", {{"key", key + "\n"}}),
      f.call("preview_effective_url", {{"url", "https://" + key + "@api.quillmarsh.com/v1"}, {"tool", "codex"}}),
      f.call("preview_effective_url", {{"url", "https://u:" + key + "@api.quillmarsh.com"}, {"tool", "claude-code"}}),
      f.call("preview_effective_url", {{"url", "https://api.quillmarsh.com/v1?token=" + key}, {"tool", "codex"}}),
      f.call("preview_effective_url", {{"url", "https://api.quillmarsh.com/" + key + " x"}, {"tool", "codex"}}),
  };
  for (const auto& out : outcomes) {
    ASSERT_EQ(out.kind, CallOutcome::Kind::ok);
    std::string text = to_json_text(out.value);
    EXPECT_EQ(text.find("CANARY"), std::string::npos) << text;
  }
}

TEST(GuideCommands, RealPathSegmentsSurviveKeyRedaction) {
  GuideFixture f;
  auto out = f.call("preview_effective_url",
                    {{"url", "https://gw.example.com/task-runner01/v1?key=sk-abcdefghijkl"}, {"tool", "codex"}});
  EXPECT_EQ(out.value["effectiveUrl"], "https://gw.example.com/task-runner01/v1?key=[REDACTED]");
}

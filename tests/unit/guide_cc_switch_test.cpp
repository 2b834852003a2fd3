// CC Switch's import link and the configuration guide.
#include <gtest/gtest.h>

#include "guide/cc_switch.hpp"
#include "guide/config_guide.hpp"

using namespace qv;

namespace {

constexpr const char* kKey = "sk-canary0123456789abcdef";

AppConfig preset() {
  AppConfig config = load_app_config("", "")->config;
  config.gateway.base_url = "https://gw.quillmarsh.example/v1";
  config.gateway.protocol = GatewayProtocol::responses;
  config.gateway.preset_provider_name = "Quillmarsh";
  config.gateway.default_model = "gpt-5";
  config.gateway.default_reasoning_effort = "high";
  config.gateway.claude_code = {"", "claude-sonnet"};
  return config;
}

CcSwitchImportRequest link_request(GuideTool tool, std::string name, std::string url, std::string key,
                                   std::string model = "") {
  return {tool, std::move(name), std::move(url), std::move(key), std::move(model)};
}

// Records what it was asked to open; can be told to fail like a handler that cannot start, or
// to know no handler at all.
struct RecordingOpener : Opener {
  std::vector<std::string> opened;
  std::optional<std::string> failure;
  std::optional<SchemeHandler> handler = SchemeHandler{"cc-switch.desktop"};
  std::optional<SchemeHandler> scheme_handler(const std::string& scheme) override {
    return scheme == "ccswitch" ? handler : std::nullopt;
  }
  Status open(const std::string& target) override { return open_confirmed(target, {}); }
  Status open_confirmed(const std::string& target, std::chrono::milliseconds) override {
    opened.push_back(target);
    if (failure) return AppError::other(*failure);
    return ok_status();
  }
};

}  // namespace

TEST(CcSwitchLink, PairsInOrderAndFormEncoded) {
  auto link = cc_switch_import_link(
      link_request(GuideTool::codex, " Service Gateway ", "https://gw.quillmarsh.example", kKey, " a&b=c "), preset(),
      kKey);
  ASSERT_TRUE(link);
  EXPECT_EQ(*link,
            "ccswitch://v1/import?resource=provider&app=codex&name=Service+Gateway"
            "&endpoint=https%3A%2F%2Fgw.quillmarsh.example%2Fv1&apiKey=sk-canary0123456789abcdef&model=a%26b%3Dc");

  // No model: the link ends with the key; Claude Code keeps the bare host.
  link = cc_switch_import_link(link_request(GuideTool::claude_code, "Q", "https://gw.quillmarsh.example", kKey),
                               preset(), "KEY");
  ASSERT_TRUE(link);
  EXPECT_EQ(*link, "ccswitch://v1/import?resource=provider&app=claude&name=Q"
                   "&endpoint=https%3A%2F%2Fgw.quillmarsh.example&apiKey=KEY");
  EXPECT_EQ(form_urlencode("ä ~*-._"), "%C3%A4+%7E*-._");

  // CC Switch reads a raw "+" as a space: a key holding one would be stored wrong.
  link = cc_switch_import_link(link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", kKey), preset(),
                               "sk-ab+cd/ef=gh0123456789");
  ASSERT_TRUE(link);
  EXPECT_TRUE(link->ends_with("&apiKey=sk-ab%2Bcd%2Fef%3Dgh0123456789")) << *link;
}

TEST(CcSwitchLink, RefusalsInTheirOrder) {
  struct Case {
    CcSwitchImportRequest request;
    std::string message;
  } cases[] = {
      {link_request(GuideTool::codex, "  ", "not a url", "bad key"), "the provider name must not be empty"},
      {link_request(GuideTool::codex, "Line\nbreak", "https://gw.quillmarsh.example", kKey),
       "the provider name must not contain control characters"},
      {link_request(GuideTool::codex, "Q", "not a url", "sk-with space inside 1234"),
       "the API key has blocking format issues"},
      {link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", std::string(kKey) + "\n"),
       "the API key has blocking format issues"},
      {link_request(GuideTool::codex, "Q", "ftp://gw.quillmarsh.example", kKey), "the base URL is not valid"},
      {link_request(GuideTool::codex, "Q", "javascript:alert(1)", kKey), "the base URL is not valid"},
  };
  RecordingOpener opener;
  for (const auto& c : cases) {
    auto preview = preview_cc_switch_import(c.request, preset(), opener);
    ASSERT_FALSE(preview) << c.message;
    EXPECT_EQ(preview.error().code(), "invalid_input");
    EXPECT_EQ(preview.error().text, c.message);
  }
}

TEST(CcSwitchLink, PreviewMasksTheKeyAndSoftIssuesPass) {
  RecordingOpener opener;
  auto preview = preview_cc_switch_import(link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", kKey),
                                          preset(), opener);
  ASSERT_TRUE(preview);
  EXPECT_EQ(preview->app, "codex");
  EXPECT_TRUE(preview->display_url.ends_with("&apiKey=sk-****cdef")) << preview->display_url;
  EXPECT_EQ(preview->display_url.find("canary"), std::string::npos);

  // Eight characters or fewer are all stars; a short key without the prefix is only a hint.
  preview = preview_cc_switch_import(link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", "abcdefgh"),
                                     preset(), opener);
  ASSERT_TRUE(preview);
  EXPECT_TRUE(preview->display_url.ends_with("&apiKey=********"));
}

TEST(CcSwitchLink, OpenHandsOverTheRealLinkAndScrubsFailures) {
  RecordingOpener opener;
  auto request = link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", kKey);
  ASSERT_TRUE(open_cc_switch_import(request, preset(), opener));
  ASSERT_EQ(opener.opened.size(), 1u);
  EXPECT_TRUE(opener.opened[0].ends_with(std::string("&apiKey=") + kKey));

  opener.failure = std::string("no handler for ccswitch://v1/import?apiKey=") + kKey + " (key sk-can****cdef)";
  auto failed = open_cc_switch_import(request, preset(), opener);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code(), "other");
  EXPECT_EQ(failed.error().message().find("canary"), std::string::npos) << failed.error().message();
  EXPECT_EQ(failed.error().message().find("sk-can"), std::string::npos) << failed.error().message();
  EXPECT_NE(failed.error().message().find("no handler"), std::string::npos);
}

TEST(CcSwitchLink, NothingIsHandedOverWithoutAHandler) {
  RecordingOpener opener;
  EXPECT_EQ(to_json(cc_switch_link_handler(opener)).dump(), R"({"available":true,"program":"cc-switch.desktop"})");
  opener.handler.reset();
  EXPECT_EQ(to_json(cc_switch_link_handler(opener)).dump(), R"({"available":false,"program":null})");
  auto refused = open_cc_switch_import(link_request(GuideTool::codex, "Q", "https://gw.quillmarsh.example", kKey), preset(), opener);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "other");
  EXPECT_NE(refused.error().message().find("CC Switch is not installed"), std::string::npos);
  // An opener would have said "opened"; it was never asked.
  EXPECT_TRUE(opener.opened.empty());
  // The request's own faults still come first.
  auto invalid = open_cc_switch_import(link_request(GuideTool::codex, " ", "https://gw.quillmarsh.example", kKey), preset(), opener);
  EXPECT_EQ(invalid.error().code(), "invalid_input");
}

TEST(ConfigGuide, CodexStepsAndBranches) {
  json guide = to_json(config_guide(GuideTool::codex, preset()));
  EXPECT_EQ(guide["tool"], "codex");
  EXPECT_EQ(to_json_text(guide["preset"]),
            R"({"providerName":"Quillmarsh","baseUrl":"https://gw.quillmarsh.example/v1","protocol":"responses",)"
            R"("modelHint":"gpt-5","reasoningEffortHint":"high"})");
  std::vector<std::string> ids, branches;
  for (const auto& step : guide["steps"]) {
    ids.push_back(step["id"]);
    EXPECT_EQ(step["code"], step["id"]);
    branches.push_back(step["branch"].is_null() ? "-" : step["branch"].get<std::string>());
  }
  EXPECT_EQ(ids, (std::vector<std::string>{"open_cc_switch", "select_tool_tab", "add_official_provider",
                                           "login_chatgpt", "add_provider", "paste_base_url", "choose_protocol",
                                           "paste_api_key", "set_model", "save_and_activate", "apply_codex_config",
                                           "close_terminals", "verify"}));
  EXPECT_EQ(branches, (std::vector<std::string>{"-", "-", "chatgpt_login", "chatgpt_login", "api_key", "api_key",
                                                "api_key", "api_key", "api_key", "api_key", "-", "-", "-"}));
  EXPECT_EQ(to_json_text(guide["steps"][0]),
            R"({"id":"open_cc_switch","code":"open_cc_switch","params":{},"copyValue":null,)"
            R"("verifyCheck":"cc_switch","branch":null})");
  EXPECT_EQ(to_json_text(guide["steps"][8]["params"]), R"({"model_hint":"gpt-5","reasoning_effort_hint":"high"})");
  EXPECT_EQ(guide["steps"][8]["copyValue"], "gpt-5");
  EXPECT_EQ(guide["steps"][6]["params"]["protocol"], "responses");
}

TEST(ConfigGuide, ClaudeCodeAndBlankProvider) {
  AppConfig config = preset();
  config.gateway.preset_provider_name = "  ";
  json guide = to_json(config_guide(GuideTool::claude_code, config));
  EXPECT_EQ(guide["preset"]["baseUrl"], "https://gw.quillmarsh.example");
  EXPECT_EQ(guide["preset"]["protocol"], "anthropic_messages");
  EXPECT_EQ(guide["preset"]["modelHint"], "claude-sonnet");
  EXPECT_EQ(guide["preset"]["reasoningEffortHint"], "");
  ASSERT_EQ(guide["steps"].size(), 9u);
  for (const auto& step : guide["steps"]) {
    EXPECT_TRUE(step["branch"].is_null());
    EXPECT_NE(step["id"], "choose_protocol");
    EXPECT_NE(step["id"], "apply_codex_config");
  }
  const json& add_provider = guide["steps"][2];
  EXPECT_EQ(add_provider["id"], "add_provider");
  EXPECT_TRUE(add_provider["copyValue"].is_null());
  EXPECT_EQ(add_provider["params"]["provider_name"], "  ");
}

/*
 * Calls the program's commands by name with JSON arguments and checks the outcome and what reached
 * the opener. Each test builds its own Fixture and sends its calls through Fixture::call, so
 * nothing carries over between tests. The opener records its targets in place of opening them,
 * which lets a test assert that a refused call opened nothing. A failed outcome carries an error
 * object in value, while a rejected one carries text in message.
 */
#include <gtest/gtest.h>

#include "core/logging.hpp"
#include "commands/registry.hpp"
#include "support/sandbox.hpp"

using namespace qv;

namespace {

// Answers success for every target, so a refusal seen in a test comes from the command and not
// from the opener. Targets are kept in call order.
class RecordingOpener : public Opener {
 public:
  Status open(const std::string& target) override {
    opened.push_back(target);
    return ok_status();
  }
  std::vector<std::string> opened;
};

// Members are initialised in declaration order before the constructor body runs, so state and
// opener already exist when it fills them in. The opener is shared: commands reach it through the
// state, tests read it through the fixture.
struct Fixture {
  Fixture() {
    // With two empty folder names there is no resource or override file, so the commands work on
    // the built-in preset.
    auto loaded = load_app_config("", "");
    state->config = loaded->config;
    state->opener = opener;
    state->env = box.env();
  }
  // The context is new for each call but refers to the same state, so a change a test makes to the
  // config or environment is seen by the next call.
  CallOutcome call(const std::string& name, const json& args) {
    CommandContext ctx{state, events};
    return registry.call(name, args, ctx);
  }
  test::Sandbox box;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  std::shared_ptr<RecordingOpener> opener = std::make_shared<RecordingOpener>();
  NullEventSink events;
  CommandRegistry registry = build_command_registry();
};

}  // namespace

// The prefix is compared as written, with no trimming or case folding: a leading space or a
// capital HTTPS is refused. An accepted address is passed on unchanged, even with a space in it.
TEST(Commands, OpenExternalAcceptsOnlyExactHttpPrefixes) {
  Fixture f;
  for (const char* bad : {"HTTPS://example.com", "mailto:a@b.c", "file:///etc/passwd", " https://x", "javascript:alert(1)"}) {
    auto out = f.call("open_external", {{"url", bad}});
    EXPECT_EQ(out.kind, CallOutcome::Kind::failed) << bad;
    EXPECT_EQ(out.value["code"], "invalid_input");
    EXPECT_EQ(out.value["message"], "invalid input: only http(s) URLs may be opened");
  }
  EXPECT_TRUE(f.opener->opened.empty());
  EXPECT_EQ(f.call("open_external", {{"url", "https://example.com/a b"}}).kind, CallOutcome::Kind::ok);
  EXPECT_EQ(f.call("open_external", {{"url", "http://x"}}).kind, CallOutcome::Kind::ok);
  EXPECT_EQ(f.opener->opened, (std::vector<std::string>{"https://example.com/a b", "http://x"}));
}

TEST(Commands, SupportMailGoesOnlyToThePresetAddress) {
  Fixture f;
  const json draft = {{"subject", "Setup report"}, {"body", "codex: failed\nsaved at /home/ana/r.md"}};
  // The shipped preset names no address: nothing is opened and the page is told why.
  auto none = f.call("open_support_mail", draft);
  ASSERT_EQ(none.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(none.value["message"], "invalid input: the preset names no support mail address");
  EXPECT_EQ(app_config_to_json(f.state->config)["support"], json({{"email", ""}}));

  f.state->config.support.email = "it-help@corp.example";
  ASSERT_EQ(f.call("open_support_mail", draft).kind, CallOutcome::Kind::ok);
  // Everything after the question mark would become extra mail fields, here a hidden recipient, so
  // such an address is refused, not escaped.
  f.state->config.support.email = "it-help@corp.example?bcc=x@evil.example";
  EXPECT_EQ(f.call("open_support_mail", draft).value["code"], "invalid_input");
  // One entry for three calls: the first and the last opened nothing. In the text a space becomes
  // %20, a colon %3A and a slash %2F, and the single \n is sent as the pair %0D%0A.
  EXPECT_EQ(f.opener->opened, (std::vector<std::string>{
                                  "mailto:it-help@corp.example?subject=Setup%20report"
                                  "&body=codex%3A%20failed%0D%0Asaved%20at%20%2Fhome%2Fana%2Fr.md"}));
}

TEST(Commands, ArgumentsAreCheckedBeforeTheBodyRuns) {
  Fixture f;
  auto missing = f.call("open_external", json::object());
  EXPECT_EQ(missing.kind, CallOutcome::Kind::rejected);
  EXPECT_NE(missing.message.find("`url`"), std::string::npos);
  EXPECT_NE(missing.message.find("`open_external`"), std::string::npos);

  auto wrong_type = f.call("open_external", {{"url", 5}});
  EXPECT_EQ(wrong_type.kind, CallOutcome::Kind::rejected);

  // A name outside the known set is rejected like a wrong type, before the platform matters.
  auto unknown_uri = f.call("open_system_uri", {{"uri", "ms-settings:privacy"}});
  EXPECT_EQ(unknown_uri.kind, CallOutcome::Kind::rejected);

  auto unknown = f.call("format_disk", json::object());
  EXPECT_EQ(unknown.kind, CallOutcome::Kind::rejected);
  EXPECT_TRUE(f.opener->opened.empty());
}

TEST(Commands, RefusalsNeverEchoAKeyFromTheArguments) {
  Fixture f;
  const std::string key = "sk-canary0123456789abcdef";
  struct Case {
    std::string name;
    json args;
  };
  // Each case puts the key in a different place: command name, fixed-choice value, check id,
  // folder path, and the name of an extra argument.
  const std::vector<Case> cases = {
      {"no_command_" + key, json::object()},
      {"open_system_uri", {{"uri", key}}},
      {"run_env_check", {{"id", key}}},
      {"plan_path_repair", {{"dir", "/missing/" + key}}},
      {"open_external", {{"url", 42}, {key, true}}},
  };
  for (const auto& c : cases) {
    auto out = f.call(c.name, c.args);
    SCOPED_TRACE(c.name);
    EXPECT_NE(out.kind, CallOutcome::Kind::ok);
    EXPECT_EQ(out.message.find(key), std::string::npos) << out.message;
    // The whole value is searched as text, so nested fields such as params are covered too.
    EXPECT_EQ(out.value.dump().find(key), std::string::npos) << out.value.dump();
  }
}

TEST(Commands, SystemUrisExistOnWindowsOnly) {
  Fixture f;
  for (const char* name : {"ms_store_codex_app", "windows_region_settings"}) {
    auto out = f.call("open_system_uri", {{"uri", name}});
    if (kBuildPlatform == Platform::windows) {
      EXPECT_EQ(out.kind, CallOutcome::Kind::ok) << out.value.dump();
    } else {
      EXPECT_EQ(out.value["code"], "unsupported");
      EXPECT_EQ(out.value["params"]["reason"], "ms-windows-store / ms-settings URIs exist on Windows only");
    }
    // The platform is a parameter here, so the mapping of every system is checked on whichever one
    // the tests run.
    for (Platform p : {Platform::macos, Platform::linux})
      EXPECT_FALSE(system_uri_for(p, name, "ID"));
  }
  // The command opens the preset's Store product; elsewhere nothing is opened.
  std::vector<std::string> opened;
  if (kBuildPlatform == Platform::windows)
    opened = {"ms-windows-store://pdp/?productid=9PLM9XGG6VKS", "ms-settings:regionformatting"};
  EXPECT_EQ(f.opener->opened, opened);
  EXPECT_EQ(system_uri_for(Platform::windows, "ms_store_codex_app", "9PLM9XGG6VKS").value(),
            "ms-windows-store://pdp/?productid=9PLM9XGG6VKS");
  EXPECT_EQ(system_uri_for(Platform::windows, "windows_region_settings", "").value(),
            "ms-settings:regionformatting");
}

TEST(Commands, AppInfoAndConfig) {
  Fixture f;
  f.state->env.vars["LANG"] = "zh_CN.UTF-8";
  f.state->log_dir = "/logs";
  auto info = f.call("get_app_info", json::object());
  ASSERT_EQ(info.kind, CallOutcome::Kind::ok);
  std::vector<std::string> keys;
  // Names are gathered in stored order, so moving a field fails the test just as adding or
  // dropping one does.
  for (auto& [k, v] : info.value.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "version", "platform", "arch", "localeHint",
                                            "configSource", "logDir"}));
  EXPECT_EQ(info.value["name"], "quillmarsh-onboarding");
  EXPECT_EQ(info.value["version"], "0.1.0");
  EXPECT_EQ(info.value["platform"], kBuildPlatform == Platform::windows ? "windows" : "linux");
  EXPECT_EQ(info.value["localeHint"], "zh-CN");
  EXPECT_EQ(info.value["configSource"], "bundled");

  // A command without arguments takes null as well as the empty object used above.
  auto config = f.call("get_app_config", nullptr);
  ASSERT_EQ(config.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(config.value["codexApp"]["storeProductId"], "9PLM9XGG6VKS");
  EXPECT_EQ(config.value["company"]["supportContact"], "it-support@quillmarsh.com");
}

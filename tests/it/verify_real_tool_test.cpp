// Verification with the real tool (opt-in): stand-ins for the Codex CLI and Claude Code on a new
// terminal's PATH read the tool's own configuration and send the tool's request to the local test
// gateway, as the published CLIs would; the verdict follows the answer that came back or not.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "platform/session.hpp"
#include "support/capture.hpp"
#include "support/gateway_fixture.hpp"
#include "support/sandbox.hpp"
#include "verify/setup.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

class NoProcesses : public ProcessList {
 public:
  Result<std::vector<ProcessEntry>> list() override { return std::vector<ProcessEntry>{}; }
};

const AppConfig& config() {
  static const AppConfig c = load_app_config("", "")->config;
  return c;
}

std::string node_program() {
  const char* path = std::getenv("PATH");
  return find_on_path("node", split_path_list(path ? path : "")).value_or("/usr/bin/node");
}

// A machine whose new terminal reads ~/.profile and finds the tools in ~/newtools.
struct RealToolMachine {
  Sandbox box;
  test::TestGateway gateway;
  Env env;

  RealToolMachine() {
    box.write("shell/login", "#!/bin/sh\n[ -f \"$HOME/.profile\" ] && . \"$HOME/.profile\"\n"
                             "PATH=\"$HOME/newtools:$PATH\" exec env\n", true);
    env = box.env();
    env.vars["SHELL"] = box.path("shell/login").string();
  }
  // The stand-in for `tool` ("codex" or "claude") on the new terminal's PATH.
  void stand_in(const std::string& tool) {
    box.write("home/newtools/" + tool, "#!/bin/sh\nexec '" + node_program() + "' '" QV_SOURCE_DIR
                                       "/tests/support/stand-in-cli.mjs' " + tool + " \"$@\"\n", true);
  }
  void script(const std::string& tool, const std::string& body) {
    box.write("home/newtools/" + tool, "#!/bin/sh\n[ \"$1\" = --version ] && { echo 1.0.0; exit 0; }\n" + body + "\n", true);
  }
  void codex_config(const std::string& key_lines) {
    box.write("home/.codex/config.toml", "model = \"gpt-5-codex\"\nmodel_provider = \"cliproxyapi\"\n\n"
                                         "[model_providers.cliproxyapi]\nname = \"Quillmarsh\"\nbase_url = \"" +
                                         gateway.http_base() + "/v1\"\nwire_api = \"responses\"\n" + key_lines);
  }
  void claude_settings(const std::string& key) {
    box.write("home/.claude/settings.json", "{\"env\": {\"ANTHROPIC_BASE_URL\": \"" + gateway.http_base() +
                                                "\", \"ANTHROPIC_AUTH_TOKEN\": \"" + key + "\"}}");
  }

  VerifyResult verify(const std::string& tool, bool real_tool = true,
                      std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    NoProcesses processes;
    auto client = *net::HttpClient::create(net::gateway_client_options(), env);
    VerifyContext ctx{config(), env, client.get(), processes, Platform::linux};
    ctx.real_tool_timeout = limit;
    VerifyRequest request{tool, std::nullopt};
    request.real_tool = real_tool;
    return verify_setup(request, ctx);
  }
  // What the stand-ins were started with, one JSON line a run.
  std::string calls() const { return box.read("home/.stand-in-calls"); }
};

std::string rules_of(const VerifyResult& result) {
  std::string out;
  for (const auto& d : result.diagnoses) out += (out.empty() ? "" : " ") + d.rule_id;
  return out;
}

}  // namespace

TEST(VerifyRealTool, TheToolsOwnRequestDecidesTheVerdict) {
  const std::string good = test::kGoodGatewayKey;
  const std::string wrong = "sk-canary-wrong-0123456789abcdef";
  struct Row {
    const char* name;
    const char* tool;
    std::function<void(RealToolMachine&)> set_up;
    RealRunStatus status;
    bool ok;
    const char* rules;
    const char* shown;  // in the answer when answered, else in the output tail; "" for none
  };
  const std::vector<Row> rows = {
      {"Codex with the key in config.toml", "codex",
       [&](RealToolMachine& m) {
         m.stand_in("codex");
         m.codex_config("experimental_bearer_token = \"" + good + "\"\n");
       },
       RealRunStatus::answered, true, "", "pong"},
      // The key reaches the tool only as the tool reads it: a variable of the new terminal.
      {"Codex with the key in the variable env_key names", "codex",
       [&](RealToolMachine& m) {
         m.stand_in("codex");
         m.codex_config("env_key = \"COMPANY_API_KEY\"\n");
         m.box.write("home/.profile", "export COMPANY_API_KEY='" + good + "'\n");
       },
       RealRunStatus::answered, true, "", "pong"},
      {"Claude Code with its settings' token", "claude-code",
       [&](RealToolMachine& m) {
         m.stand_in("claude");
         m.claude_settings(good);
       },
       RealRunStatus::answered, true, "", "p"},
      {"a key the gateway refuses", "codex",
       [&](RealToolMachine& m) {
         m.stand_in("codex");
         m.codex_config("experimental_bearer_token = \"" + wrong + "\"\n");
       },
       RealRunStatus::failed, false, "A", "unexpected status 401"},
      // The probe passes, the tool's own request does not: only the real run can tell.
      {"a gateway that refuses what the tool itself sends", "codex",
       [&](RealToolMachine& m) {
         m.script("codex", "echo 'ERROR: unexpected status 400 Bad Request: stream must be false' >&2\nexit 1");
         m.codex_config("experimental_bearer_token = \"" + good + "\"\n");
       },
       RealRunStatus::failed, false, "OTHER", "stream must be false"},
      {"a tool that never answers", "codex",
       [&](RealToolMachine& m) {
         m.script("codex", "echo thinking\nsleep 30");
         m.codex_config("experimental_bearer_token = \"" + good + "\"\n");
       },
       RealRunStatus::timed_out, false, "OTHER", "thinking"},
      {"a tool with no gateway of its own", "claude-code", [](RealToolMachine& m) { m.stand_in("claude"); },
       RealRunStatus::skipped, false, "CONFIG", ""},
      {"a tool that is not installed", "codex",
       [&](RealToolMachine& m) { m.codex_config("experimental_bearer_token = \"" + good + "\"\n"); },
       RealRunStatus::skipped, false, "INSTALL", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    RealToolMachine m;
    row.set_up(m);
    test::LogCapture logs;
    VerifyResult result = m.verify(row.tool, true, std::chrono::seconds(3));
    ASSERT_TRUE(result.real_run.has_value());
    const RealToolRun& run = *result.real_run;
    EXPECT_EQ(real_run_status_name(run.status), real_run_status_name(row.status));
    EXPECT_EQ(result.ok, row.ok);
    EXPECT_EQ(rules_of(result), row.rules);
    const std::string shown = run.status == RealRunStatus::answered ? run.answer.value_or("") : run.output_tail.value_or("");
    EXPECT_NE(shown.find(row.shown), std::string::npos) << shown;
    if (run.status == RealRunStatus::skipped) EXPECT_FALSE(run.duration_ms.has_value());

    // The key is in no command line, no result and no log line.
    const std::string text = to_json(result).dump();
    for (const std::string& key : {good, wrong}) {
      EXPECT_EQ(text.find(key), std::string::npos) << text;
      EXPECT_FALSE(logs.has(key));
    }
    EXPECT_EQ(text.find("canary"), std::string::npos) << text;
    // Nor the masked form the gateway quotes back, which gives away a third of it.
    EXPECT_EQ(text.find("sk-can"), std::string::npos) << text;
    if (std::filesystem::exists(m.box.path("home/.stand-in-calls"))) {
      EXPECT_EQ(m.calls().find(good), std::string::npos);
      EXPECT_EQ(m.calls().find("canary"), std::string::npos);
    }
  }
}

TEST(VerifyRealTool, AskedForOnlyWhenTickedAndStartedAsTheToolsOwnCommand) {
  RealToolMachine m;
  m.stand_in("codex");
  m.codex_config("experimental_bearer_token = \"" + std::string(test::kGoodGatewayKey) + "\"\n");

  VerifyResult without = m.verify("codex", false);
  EXPECT_TRUE(without.ok);
  EXPECT_FALSE(without.real_run.has_value());
  EXPECT_TRUE(to_json(without)["realRun"].is_null());
  // Only the version command ran.
  EXPECT_EQ(m.calls(), "{\"tool\":\"codex\",\"args\":[\"--version\"]}\n");

  VerifyResult with = m.verify("codex");
  ASSERT_TRUE(with.real_run.has_value());
  json run = to_json(with)["realRun"];
  EXPECT_EQ(run["status"], "answered");
  EXPECT_EQ(run["command"],
            "codex exec --skip-git-repo-check --sandbox read-only --color never \"Reply with the word pong only.\"");
  EXPECT_EQ(run["timeLimitMs"], 20000);
  EXPECT_TRUE(run["skipReason"].is_null());
  EXPECT_TRUE(run["durationMs"].is_number());
  // One request reached the gateway the way Codex sends it.
  bool sent = false;
  for (const auto& seen : m.gateway.seen())
    if (seen.path == "/v1/responses" && seen.body.find("Reply with the word pong only.") != std::string::npos) {
      sent = true;
      EXPECT_EQ(seen.headers.at("authorization"), std::string("Bearer ") + test::kGoodGatewayKey);
    }
  EXPECT_TRUE(sent);
  // Its arguments as the tool's own non-interactive command; the key is not among them.
  EXPECT_NE(m.calls().find(R"({"tool":"codex","args":["exec","--skip-git-repo-check","--sandbox","read-only","--color","never","Reply with the word pong only."]})"),
            std::string::npos)
      << m.calls();
}

// The tool runs where no project's instructions or files are: a new, empty folder that only this
// user can read, gone once the run is over.
TEST(VerifyRealTool, RunsInAnEmptyPrivateFolderThatIsRemovedAfterwards) {
  RealToolMachine m;
  m.codex_config("experimental_bearer_token = \"" + std::string(test::kGoodGatewayKey) + "\"\n");
  m.script("codex", "{ echo \"$PWD\"; ls -A; ls -ld .; } > \"$HOME/run-folder\"\necho pong");
  VerifyResult first = m.verify("codex");
  ASSERT_TRUE(first.real_run.has_value());
  EXPECT_EQ(first.real_run->status, RealRunStatus::answered);
  std::string facts = m.box.read("home/run-folder");
  std::string folder = facts.substr(0, facts.find('\n'));
  std::string listing = facts.substr(folder.size() + 1);
  EXPECT_NE(folder.find("quillmarsh-real-tool-"), std::string::npos) << facts;
  // Nothing in it (ls -A printed nothing) and the owner's alone.
  EXPECT_TRUE(listing.starts_with("drwx------ ")) << facts;
  EXPECT_FALSE(std::filesystem::exists(folder));

  // Each run has a folder of its own.
  m.verify("codex");
  std::string again = m.box.read("home/run-folder");
  EXPECT_NE(again.substr(0, again.find('\n')), folder);
}

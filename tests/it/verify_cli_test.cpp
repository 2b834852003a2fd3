// `invoke diagnose` as a black box: the result on stdout, refusals on stderr,
// and a planted key nowhere in the output or the log.
#include <gtest/gtest.h>

#include "core/fs_path.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::run_cli;
using qv::test::Sandbox;

TEST(DiagnoseCli, InvokeDiagnose) {
  Sandbox box;
  const std::string key = "sk-CANARYcanary0123456789";
  box.write("home/.npmrc", "prefix=~/npm-prefix\n");
  // npm's folder holds the tool, so a missing command is a PATH fault there, not a missing tool.
  // npm puts its commands in the prefix itself on Windows (as .cmd), in its bin folder elsewhere.
  if (kBuildPlatform == Platform::windows)
    box.write("home/npm-prefix/claude.cmd", "@echo off\r\n");
  else
    box.write("home/npm-prefix/bin/claude", "#!/bin/sh\n", true);
  json request = {{"symptoms",
                   json::array({{{"kind", "command_failed"}, {"tool", "codex"}, {"outputTail", "getaddrinfo ENOTFOUND " + key}},
                                {{"kind", "network_error"}, {"target", "https://gw.example.com/?key=" + key}},
                                {{"kind", "app_blocked_by_os"}, {"app", key + ".dmg"}},
                                {{"kind", "command_not_found"}, {"tool", "claude-code"}}})},
                  {"snapshot", nullptr}};
  Env env = box.env();
  env.vars["QUILLMARSH_VERBOSE"] = "1";
  auto out = run_cli(box, {"invoke", "diagnose", json{{"request", request}}.dump()}, env);
  ASSERT_EQ(out.exit_code, 0) << out.err;
  json list = json::parse(out.out);
  ASSERT_EQ(list.size(), 3u) << out.out;
  EXPECT_EQ(list[0]["ruleId"], "NET");
  EXPECT_EQ(list[0]["params"]["target"], "api.quillmarsh.com");  // from the output, not the later symptom
  EXPECT_EQ(list[1]["ruleId"], "E");
  EXPECT_EQ(list[1]["params"]["dir"], path_to_utf8(kBuildPlatform == Platform::windows
                                                       ? box.home() / "npm-prefix"
                                                       : box.home() / "npm-prefix" / "bin"));
  EXPECT_EQ(list[1]["params"]["binary"], "claude");
  EXPECT_EQ(list[2]["ruleId"], "G");

  std::string log = box.read(std::string(kBuildPlatform == Platform::windows ? "home/AppData/Local" : "home/.local/share") +
                             "/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log");
  EXPECT_NE(log.find("diagnose"), std::string::npos) << log;
  for (const std::string* text : {&out.out, &out.err, &log}) EXPECT_EQ(text->find("CANARY"), std::string::npos) << *text;

  auto refused = run_cli(box, {"invoke", "diagnose", R"({"request": {"symptoms": [{"kind": "http_status"}]}})"}, box.env());
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("`request`"), std::string::npos) << refused.err;
  EXPECT_TRUE(refused.out.empty());
}

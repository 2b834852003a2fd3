// The gateway commands and verification as a black box: canary keys go through
// every command and come back in no result, event or log line.
#include <gtest/gtest.h>

#include "core/json.hpp"
#include "support/gateway_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::run_cli;
using qv::test::Sandbox;

// Runs each command in the sandbox against the test gateway, keeps both output streams, then adds
// the log file and searches everything for pieces of the two canary keys.
TEST(ProbeCli, CanaryKeysAppearNowhere) {
  Sandbox box;
  test::TestGateway gateway;
  Env env = box.env();
  env.vars["QUILLMARSH_VERBOSE"] = "1";
  env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
  // A tool that fails and prints the key it was handed.
  const std::string masked_canary = "sk-CANARYcanary0123456789";
  const std::string echoed_canary = test::gateway_key("echo");
  // The fake tool prints both keys to stderr and exits 1, so verify_setup has to handle a failing
  // command whose output holds secrets.
  box.write("home/bin/codex", "#!/bin/sh\necho \"auth failed for " + masked_canary + " / " + echoed_canary + "\" >&2\nexit 1\n",
            true);
  // The sandbox's bin directory goes first, so the fake codex is found before one installed on the
  // machine.
  env.vars["PATH"] = box.home().string() + "/bin:" + env.vars["PATH"];
  env.vars["SHELL"] = box.path("no-login-shell").string();

  std::vector<std::string> outputs;
  // Both streams are stored before the JSON is parsed, so the final search also covers stderr.
  auto invoke = [&](const std::string& name, const json& args) {
    auto out = run_cli(box, {"invoke", name, args.dump()}, env);
    EXPECT_EQ(out.exit_code, 0) << name << ": " << out.err;
    outputs.push_back(out.out);
    outputs.push_back(out.err);
    return out.out.empty() ? json() : json::parse(out.out);
  };
  for (const std::string& key : {masked_canary, echoed_canary}) {
    for (const char* protocol : {"responses", "anthropic_messages"}) {
      // For "responses" the base ends in /v1, while "anthropic_messages" takes the bare host.
      json request = {{"baseUrl", gateway.https_base() + (std::string(protocol) == "responses" ? "/v1" : "")},
                      {"apiKey", key},
                      {"model", "gpt-5"},
                      {"protocol", protocol}};
      json report = invoke("test_connectivity", {{"request", request}});
      EXPECT_EQ(report["gateway"]["errorClass"], "auth") << report.dump();
      EXPECT_EQ(report["models"]["gateway"]["errorClass"], "auth") << report.dump();
      json list = invoke("list_gateway_models", {{"request", request}});
      EXPECT_EQ(list["gateway"]["httpStatus"], 401);
      json verified = invoke("verify_setup", {{"request", {{"tool", "codex"}, {"gateway", request}}}});
      EXPECT_EQ(verified["cli"]["errorClass"], "command_failed");
      EXPECT_EQ(verified["pageGateway"]["httpStatus"], 401);  // the page's values, beside the tool's own
    }
  }
  json terminals = invoke("list_running_terminals", json::object());
  EXPECT_TRUE(terminals.is_array());

  // The log is read after the commands have run and must be the last entry, because the next check
  // looks at outputs.back().
  outputs.push_back(box.read("home/.local/share/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log"));
  // Proves the probes were logged; an empty log would pass the key search below without showing
  // anything.
  EXPECT_NE(outputs.back().find("gateway probe: status=401 class=auth latency="), std::string::npos);
  // Short pieces are searched for, so a truncated or partly masked key fails too.
  for (const auto& text : outputs)
    for (const char* piece : {"CANARY", "sk-CAN", "qvtest-echo", "echo-0123"})
      EXPECT_EQ(text.find(piece), std::string::npos) << piece << " in:\n" << text;
  // Two keys times two protocols gives four rounds, each with at least three requests: 4 x 3 = 12.
  EXPECT_GE(gateway.request_count(), 12u);

  // This calls run_cli directly because invoke expects exit code 0. The request lacks model and
  // protocol, and the error has to name the argument at fault.
  auto refused = run_cli(box, {"invoke", "test_connectivity", R"({"request": {"baseUrl": "x", "apiKey": "k"}})"}, env);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("`request`"), std::string::npos) << refused.err;
}

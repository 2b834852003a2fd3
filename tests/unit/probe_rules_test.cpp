// The gateway check's and verification's rules as tables: addresses, the
// https rule, status classes, gateway messages, the secret scrubber, version
// numbers, terminal names and the symptoms of a failed verification.
#include <gtest/gtest.h>

#include "core/scrub.hpp"
#include "core/text.hpp"
#include "probe/probe.hpp"
#include "verify/setup.hpp"
#include "verify/terminals.hpp"

using namespace qv;

TEST(ProbeRules, RequestAddress) {
  struct Case {
    const char* base;
    GatewayProtocol protocol;
    const char* expected;
  };
  const Case cases[] = {
      {" https://gw.example.com/v1/ ", GatewayProtocol::responses, "https://gw.example.com/v1/responses"},
      {"https://gw.example.com", GatewayProtocol::responses, "https://gw.example.com/responses"},
      {"https://gw.example.com/v1/chat/completions", GatewayProtocol::chat_completions,
       "https://gw.example.com/v1/chat/completions"},
      {"https://gw.example.com/v1/##", GatewayProtocol::chat_completions, "https://gw.example.com/v1/chat/completions"},
      {"https://gw.example.com/#/", GatewayProtocol::responses, "https://gw.example.com/#/responses"},
      {"https://gw.example.com", GatewayProtocol::anthropic_messages, "https://gw.example.com/v1/messages"},
      {"", GatewayProtocol::responses, "/responses"},
  };
  for (const auto& c : cases) EXPECT_EQ(request_address(c.base, probe_path(c.protocol)), c.expected) << c.base;
  EXPECT_EQ(request_address("https://gw.example.com/", model_list_path(GatewayProtocol::anthropic_messages)),
            "https://gw.example.com/v1/models");
  EXPECT_EQ(request_address("https://gw.example.com/v1", model_list_path(GatewayProtocol::chat_completions)),
            "https://gw.example.com/v1/models");
}

TEST(ProbeRules, HttpsRule) {
  const std::pair<const char*, bool> cases[] = {
      {"https://gw.example.com/v1", true},      {"http://gw.example.com/v1", false},
      {"http://localhost:8080/v1", true},       {"http://LocalHost/v1", true},
      {"http://127.9.9.9/v1", true},            {"http://127.1/v1", true},
      {"http://[::1]:3000/v1", true},           {"http://[::2]/v1", false},
      {"http://128.0.0.1/v1", false},           {"http://localhost.evil.com/v1", false},
      {"file:///etc/passwd", false},            {"ftp://127.0.0.1/", false},
      {"javascript:alert(1)", false},           {"https://例え.jp/v1", true},
      {"no url here", true},                    {"http://user:pw@127.0.0.1/v1", true},
      // Loopback is the parsed address, never a prefix of the host name.
      {"http://127.attacker.test/v1", false},   {"http://127.0.0.1.nip.example/v1", false},
      {"http://127.0.0.1.:8080/v1", true},      {"http://0x7f.1/v1", true},
      {"http://[::ffff:127.0.0.1]/v1", false},  {"http://127.evil/v1", false},
  };
  for (const auto& [address, allowed] : cases) EXPECT_EQ(may_send_to(address), allowed) << address;
}

TEST(ProbeRules, StatusClasses) {
  struct Case {
    uint16_t status;
    std::string body;
    std::optional<std::string> message;
    bool ok;
    std::optional<ErrorClass> error_class;
  };
  const std::vector<Case> cases = {
      {200, "", {}, true, {}},
      {204, "", {}, true, {}},
      {400, R"({"error":{"message":"Unknown Model"}})", "Unknown Model", false, ErrorClass::model_rejected},
      {400, R"({"error":{"message":"The requested model 'gpt-5.6-sol' does not exist."}})",
       "The requested model 'gpt-5.6-sol' does not exist.", false, ErrorClass::model_rejected},
      {400, R"({"error":{"message":"you must provide a model parameter"}})", "you must provide a model parameter", true, {}},
      {400, R"({"error":{"message":"bad shape"}})", "bad shape", false, ErrorClass::protocol_mismatch},
      {422, R"({"detail":"messages missing"})", "messages missing", false, ErrorClass::protocol_mismatch},
      {422, R"({"param":"model"})", {}, true, {}},
      {401, "", {}, false, ErrorClass::auth},
      {403, "model", {}, false, ErrorClass::forbidden},
      {404, R"({"error":"no such model"})", "no such model", false, ErrorClass::model_rejected},
      {404, R"({"error":{"code":"model_not_found"}})", {}, false, ErrorClass::model_rejected},
      // An address that merely contains the word is still a wrong address.
      {404, R"({"x":"model"})", R"({"x":"model"})", false, ErrorClass::not_found},
      {404, "Invalid URL (POST /model-gw/v1/responses)", "Invalid URL (POST /model-gw/v1/responses)", false,
       ErrorClass::not_found},
      {404, "not here", "not here", false, ErrorClass::not_found},
      {404, "", {}, false, ErrorClass::not_found},
      {405, "", {}, false, ErrorClass::not_found},
      {410, "", {}, false, ErrorClass::not_found},
      {407, "", {}, false, ErrorClass::network},
      {408, "", {}, false, ErrorClass::timeout},
      {429, "", {}, false, ErrorClass::rate_limited},
      {500, "", {}, false, ErrorClass::server_error},
      {599, "", {}, false, ErrorClass::server_error},
      {302, "", {}, false, ErrorClass::unknown},
      {418, "model", {}, false, ErrorClass::unknown},
  };
  for (const auto& c : cases) {
    StatusVerdict v = classify_status(c.status, c.body, c.message);
    EXPECT_EQ(v.ok, c.ok) << c.status << " " << c.body;
    EXPECT_EQ(v.error_class, c.error_class) << c.status << " " << c.body;
  }
  EXPECT_EQ(classify_transport(net::TransportKind::connect, "connect: SSL certificate problem"), ErrorClass::tls);
  EXPECT_EQ(classify_transport(net::TransportKind::timeout, "timeout: TLS handshake timed out"), ErrorClass::tls);
  EXPECT_EQ(classify_transport(net::TransportKind::timeout, "timeout: timed out after 45000 ms"), ErrorClass::timeout);
  EXPECT_EQ(classify_transport(net::TransportKind::connect, "connect: Connection refused"), ErrorClass::network);
}

TEST(ProbeRules, GatewayMessage) {
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {R"({"error":{"message":"  bad\n\t key  "}})", "bad key"},
      {R"({"error":{"message":"  "},"message":"second"})", "second"},
      {R"({"error":"flat text"})", "flat text"},
      {R"({"error":{"code":1},"detail":"from detail"})", "from detail"},
      {R"({"detail":[{"msg":"Field required"}]})", R"({"detail":[{"msg":"Field required"}]})"},
      {"plain   text\r\n", "plain text"},
      {"", std::nullopt},
      {" \n ", std::nullopt},
      {R"({"error":{"message":"token Bearer abcdefghijklmnop1234 refused"}})", "token [REDACTED] refused"},
      {std::string(200, '[') + std::string(200, ']'), "[[[[[[[[[["},
  };
  for (const auto& [body, expected] : cases) {
    auto message = gateway_message(body, "");
    if (!expected) {
      EXPECT_EQ(message, std::nullopt) << body;
    } else {
      ASSERT_TRUE(message) << body;
      EXPECT_EQ(message->find(*expected), 0u) << *message;
    }
  }
  auto cut = gateway_message(std::string(1 << 20, 'x'), "");
  ASSERT_TRUE(cut);
  EXPECT_EQ(*cut, std::string(300, 'x') + "…");
  auto wide = gateway_message(R"({"message":")" + std::string(400, 'a') + "\xE4\xB8\xAD" + R"("})", "");
  EXPECT_EQ(utf8_length(*wide), 301u);
}

TEST(ProbeRules, ProbeBodies) {
  EXPECT_EQ(probe_body(GatewayProtocol::responses, "m\"x"), R"({"input":"ping","max_output_tokens":16,"model":"m\"x"})");
  EXPECT_EQ(probe_body(GatewayProtocol::anthropic_messages, ""),
            R"({"max_tokens":1,"messages":[{"content":"ping","role":"user"}],"model":""})");
}

TEST(SecretScrub, KeyAndMaskedForms) {
  const std::string key = "sk-proj-AbCdEf0123456789wxyz";
  const std::pair<std::string, std::string> cases[] = {
      {"key " + key + " and " + key, "key [REDACTED] and [REDACTED]"},
      {"Incorrect API key provided: sk-pro**************wxyz.", "Incorrect API key provided: [REDACTED]."},
      {"shown as sk-p***wxyz or sk-***z", "shown as [REDACTED] or [REDACTED]"},
      {"not ours: sk-q***wxyz, ab***cd, ***, s***z", "not ours: sk-q***wxyz, ab***cd, ***, s***z"},
      {"plain words stay", "plain words stay"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(scrub_secret(text, "  " + key + "\n"), expected) << text;
  EXPECT_EQ(scrub_secret("abc abc", "abc"), "abc abc");
  EXPECT_EQ(scrub_secret("a***c", ""), "a***c");
}

// A gateway that echoes the key may escape it on the way: each spelling is the key.
TEST(SecretScrub, EncodedEchoes) {
  const std::string key = "qmCANARY/1234+5678=abcd";  // no "sk-": only the scrubber can catch it
  const std::pair<std::string, std::string> cases[] = {
      {R"({"message":"bad key qmCANARY\/1234+5678=abcd"})", R"({"message":"bad key [REDACTED]"})"},
      {R"(key \u0071\u006dCANARY\u002F1234+5678=abcd!)", "key [REDACTED]!"},
      {R"(key \u0071\u006DCANARY\u002f1234+5678\u003dabcd)", "key [REDACTED]"},
      {"url ?k=qmCANARY%2F1234%2B5678%3Dabcd&x=1", "url ?k=[REDACTED]&x=1"},
      {"url ?k=qmCANARY%2f1234%2b5678%3dabcd", "url ?k=[REDACTED]"},
      {"b64 cW1DQU5BUlkvMTIzNCs1Njc4PWFiY2Q= end", "b64 [REDACTED]Q= end"},
      {"b64url cW1DQU5BUlkvMTIzNCs1Njc4PWFiY2Q", "b64url [REDACTED]Q"},
      {"not it: qmCANARY\\/1234 %2 \\u00", "not it: qmCANARY\\/1234 %2 \\u00"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(scrub_secret(text, key), expected) << text;

  // Escaped twice: the raw body is clean of the key's spellings, the decoded
  // message is scrubbed again before anyone sees it.
  const std::string twice = R"({"error":{"message":"echo \\u0071mCANARY\\/1234+5678=abcd"}})";
  const std::string body = scrub_secret(twice, key);
  auto message = gateway_message(body, key);
  ASSERT_TRUE(message);
  EXPECT_EQ(message->find("CANARY"), std::string::npos) << *message;
}

TEST(VerifyRules, VersionNumbers) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"codex-cli 0.58.0", "0.58.0"},
      {"2.0.31 (Claude Code)", "2.0.31"},
      {"v22.11.0\n", "22.11.0"},
      {"tool V1.2-beta.1+build.5 ready", "1.2-beta.1+build.5"},
      {"tool 14.5", "14.5"},
      {"x1.2.3 then 4.5.6", "4.5.6"},
      {"build.1.2.3", std::nullopt},
      {"7", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(find_version_number(text), expected) << text;
}

TEST(VerifyRules, TerminalNamesPerPlatform) {
  // Windows Terminal with two children of its own, plus cmd and a non-terminal.
  std::vector<ProcessEntry> windows = {{10, 1, "WindowsTerminal.exe", ""}, {11, 10, "WindowsTerminal.exe", ""},
                                       {12, 10, "WindowsTerminal.exe", ""}, {13, 10, "cmd.exe", ""},
                                       {14, 1, "notepad.exe", ""},           {15, 1, " Code.exe ", ""}};
  auto found = find_terminals(windows, Platform::windows);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(to_json(found).dump(),
            R"([{"pid":15,"name":"Visual Studio Code"},{"pid":10,"name":"WindowsTerminal.exe"},{"pid":13,"name":"cmd.exe"}])");

  std::vector<ProcessEntry> mac = {
      {20, 1, "Electron", "/Applications/Visual Studio Code.app/Contents/MacOS/Electron"},
      {21, 20, "Code Helper", "/Applications/Visual Studio Code.app/Contents/Frameworks/Code Helper.app/Contents/MacOS/Code Helper"},
      {22, 1, "iTerm2", "/Applications/iTerm.app/Contents/MacOS/iTerm2"},
      {23, 1, "zsh", "/bin/zsh"},
      {24, 1, "kitty", "/opt/kitty/bin/kitty"}};
  EXPECT_EQ(to_json(find_terminals(mac, Platform::macos)).dump(),
            R"([{"pid":20,"name":"Visual Studio Code"},{"pid":22,"name":"iTerm2"},{"pid":24,"name":"kitty"}])");
  EXPECT_TRUE(find_terminals(mac, Platform::unknown).empty());

  std::vector<ProcessEntry> many;
  for (uint32_t pid = 200; pid > 140; --pid) many.push_back({pid, 1, pid % 2 ? "xterm" : "konsole", ""});
  auto listed = find_terminals(many, Platform::linux);
  ASSERT_EQ(listed.size(), kMaxTerminals);
  EXPECT_EQ(listed.front().name, "konsole");
  EXPECT_EQ(listed.front().pid, 142u);
  EXPECT_EQ(listed.back().name, "xterm");
  EXPECT_EQ(find_terminals({{5, 5, "xterm", ""}}, Platform::linux).size(), 1u);  // its own parent
}

// This program (30) runs a tool's .cmd in a cmd.exe (31), which starts another
// (32); the user's cmd.exe that started this program (20) and the user's own
// windows stay. Parents that loop (50, 51) end the walk up.
TEST(VerifyRules, TerminalsThisProgramStartedAreNotTheUsers) {
  const std::vector<ProcessEntry> processes = {
      {20, 1, "cmd.exe", ""},       {30, 20, "quillmarsh-onboarding.exe", ""}, {31, 30, "cmd.exe", ""},
      {32, 31, "cmd.exe", ""},      {33, 30, "powershell.exe", ""},            {40, 1, "cmd.exe", ""},
      {41, 99, "pwsh.exe", ""},     {50, 51, "cmd.exe", ""},                   {51, 50, "svchost.exe", ""},
      {60, std::nullopt, "wt.exe", ""}};
  EXPECT_EQ(to_json(find_terminals(processes, Platform::windows, 30u)).dump(),
            R"([{"pid":20,"name":"cmd.exe"},{"pid":40,"name":"cmd.exe"},{"pid":50,"name":"cmd.exe"},)"
            R"({"pid":41,"name":"pwsh.exe"},{"pid":60,"name":"wt.exe"}])");
  // Without the program's id its own are counted as the user's.
  EXPECT_EQ(find_terminals(processes, Platform::windows).size(), 7u);
}

TEST(VerifyRules, SymptomsOfAFailedVerification) {
  CliCheck ok;
  ok.ok = true;
  CliCheck missing;
  missing.error_class = ErrorClass::command_not_found;
  CliCheck hung;
  hung.error_class = ErrorClass::timeout;
  GatewayProbeRequest probe{" https://user:secretpw@gw.example.com/v1 ", "sk-key-0123456789", "m",
                            GatewayProtocol::responses};
  auto gateway = [](std::optional<uint16_t> status, ErrorClass c) {
    GatewayCheck g;
    g.http_status = status;
    g.error_class = c;
    return g;
  };
  auto kinds = [](const std::vector<Symptom>& list) {
    std::string out;
    for (const auto& s : list) out += to_json(s).dump() + ";";
    return out;
  };
  EXPECT_EQ(kinds(verify_symptoms("codex", ok, std::nullopt, std::nullopt)), "");
  EXPECT_EQ(kinds(verify_symptoms("codex", missing, std::nullopt, std::nullopt)),
            R"({"kind":"command_not_found","tool":"codex"};)");
  EXPECT_EQ(kinds(verify_symptoms("codex", hung, gateway(401, ErrorClass::auth), probe)),
            R"({"kind":"command_failed","tool":"codex","outputTail":""};{"kind":"http_status","status":401,"tool":"codex"};)");
  EXPECT_EQ(kinds(verify_symptoms("claude-code", ok, gateway({}, ErrorClass::protocol_mismatch), probe)),
            R"({"kind":"protocol_mismatch","tool":"claude-code"};)");
  std::string network = kinds(verify_symptoms("codex", ok, gateway({}, ErrorClass::tls), probe));
  EXPECT_NE(network.find(R"("kind":"network_error")"), std::string::npos);
  EXPECT_EQ(network.find("secretpw"), std::string::npos) << network;
  EXPECT_NE(kinds(verify_symptoms("codex", ok, gateway({}, ErrorClass::timeout), probe)).find(R"("kind":"timeout")"),
            std::string::npos);
  EXPECT_EQ(kinds(verify_symptoms("codex", ok, gateway(408, ErrorClass::timeout), probe)),
            R"({"kind":"http_status","status":408,"tool":"codex"};)");
  EXPECT_EQ(kinds(verify_symptoms("codex", ok, gateway({}, ErrorClass::unknown), probe)), "");
}

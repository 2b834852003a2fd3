#include <gtest/gtest.h>

#include <thread>

#include "core/error.hpp"
#include "core/redact.hpp"

#include <re2/re2.h>

using namespace qv;

TEST(AppError, MessagesAndParamsForEveryKind) {
  struct Case {
    AppError error;
    const char* code;
    const char* message;
    json params;
  };
  const Case cases[] = {
      {AppError::config("bad"), "config", "configuration error: bad", json::object()},
      {AppError::io("denied"), "io", "io error: denied", json::object()},
      {AppError::command_not_found("node"), "command_not_found", "command `node` not found",
       {{"program", "node"}}},
      {AppError::command_failed("npm", 1, "E404"), "command_failed",
       "command `npm` failed with exit code Some(1): E404", {{"program", "npm"}, {"code", "1"}}},
      {AppError::command_failed("npm", std::nullopt, "killed"), "command_failed",
       "command `npm` failed with exit code None: killed", {{"program", "npm"}}},
      {AppError::command_failed("x", -1, ""), "command_failed",
       "command `x` failed with exit code Some(-1): ", {{"program", "x"}, {"code", "-1"}}},
      {AppError::command_timeout("sh", 8000), "command_timeout",
       "command `sh` timed out after 8000 ms", {{"program", "sh"}, {"timeoutMs", "8000"}}},
      {AppError::network("dns"), "network", "network error: dns", json::object()},
      {AppError::http(404, "https://x/"), "http", "http 404 from https://x/",
       {{"status", "404"}, {"url", "https://x/"}}},
      {AppError::hash_mismatch("aa", "bb"), "hash_mismatch", "hash mismatch: expected aa, got bb",
       json::object()},
      {AppError::invalid_input("no"), "invalid_input", "invalid input: no", json::object()},
      {AppError::unsupported("why"), "unsupported", "not supported on this platform: why",
       {{"reason", "why"}}},
      {AppError::job_not_found("j1"), "job_not_found", "job j1 not found", json::object()},
      {AppError::serde("eof"), "serde", "serialization error: eof", json::object()},
      {AppError::other("plain"), "other", "plain", json::object()},
  };
  for (const auto& c : cases) {
    json obj = c.error.to_object();
    EXPECT_EQ(obj["code"], c.code);
    EXPECT_EQ(obj["message"], c.message);
    EXPECT_EQ(obj["params"], c.params) << c.code;
    // Members in the fixed order code, message, params.
    EXPECT_EQ(obj.begin().key(), "code");
  }
}

TEST(Redact, RulesAndTheirOrder) {
  const std::pair<std::string, std::string> cases[] = {
      {"sk-abc", "sk-abc"},
      {"key sk-abcdefgh end", "key [REDACTED] end"},
      {"Bearer sk-abcdefgh", "Bearer [REDACTED]"},
      {"Authorization: Bearer abcdefghijklm", "Authorization: [REDACTED]"},
      {"OPENAI_API_KEY=sk-abcdefghijkl", "OPENAI_API_KEY=[REDACTED]"},
      {"token: abcde", "token: abcde"},
      {"token: abcdef", "token: [REDACTED]"},
      {R"({"apiKey": "0123456789"})", R"({"apiKey": "[REDACTED]"})"},
      {"https://user:pa55@example.com/path", "https://[REDACTED]@example.com/path"},
      {"https://user@example.com/path", "https://user@example.com/path"},
      {"x-api-key=abcdefgh&next=1", "x-api-key=[REDACTED]&next=1"},
      {"BEARER    tok.en_1234", "[REDACTED]"},
      {"", ""},
      {"line one\nsk-12345678\nline three", "line one\n[REDACTED]\nline three"},
      // Boundaries: eight characters after "sk-", the shortest bearer token, six-character values.
      {"sk-abcdefg", "sk-abcdefg"},
      {"sk-abcdefgh", "[REDACTED]"},
      {"Bearer abcdefg", "Bearer abcdefg"},
      {"Bearer abcdefgh", "[REDACTED]"},
      {"bearer\tabc.de_f-1", "[REDACTED]"},
      // The separators of a name and its value, and where a value stops.
      {"token=abcdef", "token=[REDACTED]"},
      {"token:abcdef", "token:[REDACTED]"},
      {"token \t= \tabcdef", "token \t= \t[REDACTED]"},
      {"token=\"abcdef\"", "token=\"[REDACTED]\""},
      {"'token': 'abcdef'", "'token': '[REDACTED]'"},
      {"token - abcdefgh", "token - abcdefgh"},
      {"token=abcdef&x=1,y", "token=[REDACTED]&x=1,y"},
      {"token=abc,defghi", "token=abc,defghi"},
      {"token=abcdefghijklmnop, token=abcdef", "token=[REDACTED], token=[REDACTED]"},
      {"api_key=abcdef api-key=abcdef apikey=abcdef", "api_key=[REDACTED] api-key=[REDACTED] apikey=[REDACTED]"},
      // Basic credentials, passwords, Unicode white space, an "@" inside a password.
      {"Authorization: Basic dXNlcjpwYXNzd29yZA==", "Authorization: Basic [REDACTED]"},
      {"proxy-authorization=basic dXNlcjpw", "proxy-authorization=basic [REDACTED]"},
      {"password=hunter22 PASSWD: s3cr3t!", "password=[REDACTED] PASSWD: [REDACTED]"},
      {"Bearer\u00A0abcdefghij", "[REDACTED]"},
      {"token:\u3000abcdef", "token:\u3000[REDACTED]"},
      {"https://user:p@ss@host/x", "https://[REDACTED]@host/x"},
      // Ordinary text keeps its words.
      {"Basic setup done; the password is wrong", "Basic setup done; the password is wrong"},
      {"https://registry.npmjs.org:443/pkg user@host", "https://registry.npmjs.org:443/pkg user@host"},
      // The Kelvin sign is a "k" under Unicode case folding.
      {"to\u212Aen=abcdef", "to\u212Aen=[REDACTED]"},
      // An address's "[REDACTED]" lengthens a key's value past the minimum: the next pass takes it.
      {"api-key://s:x,@h", "api-key:[REDACTED]"},
      // A key's value hid the "/" that kept an address from matching: the next pass takes it.
      {"to://s5\"token=tttt//s5\"tokes:x@2", "to://[REDACTED]@2"},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(redact(in), out) << in;
    EXPECT_EQ(redact(out), out) << "redacted again: " << in;
  }
}

TEST(Redact, KnownValue) {
  EXPECT_EQ(redact_value("abc abc", "abc"), "abc abc");
  EXPECT_EQ(redact_value("abcd xabcdx abcd", "abcd"), "[REDACTED] x[REDACTED]x [REDACTED]");
  // Three characters counted as characters, not bytes: "密钥a" is 3 characters.
  EXPECT_EQ(redact_value("密钥a", "密钥a"), "密钥a");
  EXPECT_EQ(redact_value("", "secret"), "");
}

TEST(Redact, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (redact("k=sk-abcdefghijk") != "k=[REDACTED]") ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

// The rules written out again here, not taken from the program: a change to
// a rule there must be made here too, or the agreement test below fails.
#define WS R"(\t\n\x0B\f\r\x{85}\p{Z})"
const std::pair<const char*, const char*> kReferenceRules[] = {
    {R"(sk-[A-Za-z0-9_\-]{8,})", "[REDACTED]"},
    {R"((?i)bearer[)" WS R"(]+[A-Za-z0-9._\-]{8,})", "[REDACTED]"},
    {R"((?i)(api[_-]?key|authorization|x-api-key|token|passw(?:or)?d)(["']?[)" WS R"(]*[:=][)" WS
     R"(]*["']?(?:basic[)" WS R"(]+)?)[^)" WS R"("'&,]{6,})",
     R"(\1\2[REDACTED])"},
    {R"(://[^/)" WS R"(:@]+:[^/)" WS R"(]+@)", "://[REDACTED]@"},
};
#undef WS

// The rules as RE2's own GlobalReplace applies them, pass after pass until one
// changes nothing (at most eight): the reference the literal scan and the
// in-place rewriting must agree with on any text.
static std::string reference_redact(std::string text) {
  for (int pass = 0; pass < 8; ++pass) {
    const std::string before = text;
    for (const auto& [pattern, rewrite] : kReferenceRules) RE2::GlobalReplace(&text, RE2(pattern), rewrite);
    if (text == before) break;
  }
  return text;
}

TEST(Redact, AgreesWithPlainGlobalReplaceOnGeneratedText) {
  const char* pieces[] = {"sk-", "Bearer ", "bearer\n", "token", "API_KEY", "x-api-key", "authorization",
                          ":", "=", "\"", "'", "://", "@", "user", "pass", "abcdefgh", "12345678",
                          " ", "\n", "&", ",", "/", "-", "_", "\xE5\xAF\x86", "\xFF",
                          "\xC2\xA0", "Basic ", "password", "passwd", "\xE2\x84\xAA", "to", "ken", "x-", "api",
                          "\xC5\xBF", "sk", "-ab", "://u:p@h"};
  uint32_t seed = 12345;
  auto next = [&] { return seed = seed * 1103515245u + 12345u; };
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    int length = static_cast<int>(next() % 40);
    for (int i = 0; i < length; ++i) text += pieces[(next() >> 8) % std::size(pieces)];
    ASSERT_EQ(redact(text), reference_redact(text)) << text;
  }
}

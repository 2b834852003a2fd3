// The generated config.toml, read back by a real TOML parser.
#include <gtest/gtest.h>

#include <toml++/toml.h>

#include "codex_config/codex_config.hpp"
#include "core/platform.hpp"
#include "core/text.hpp"

using namespace qv;

namespace {

// Sets the address, protocol and provider name on top of what load_app_config gives. Each call
// returns a new object, so a test can change its copy without touching the others.
AppConfig preset() {
  AppConfig config = load_app_config("", "")->config;
  config.gateway.base_url = "https://gw.quillmarsh.example/v1";
  config.gateway.protocol = GatewayProtocol::responses;
  config.gateway.preset_provider_name = "Quillmarsh";
  return config;
}

CodexConfigRequest request(std::string name, std::string url, std::string model, std::string effort,
                           AutoCompactScope scope = AutoCompactScope::body_after_prefix) {
  return {std::move(name), std::move(url), std::move(model), std::move(effort), scope};
}

}  // namespace

// The name and model lose their outer spaces, and an address without a path gets /v1 added. The
// order is more than looks: in TOML a key after a table header belongs to that table, so the
// general settings have to come before [model_providers.cliproxyapi].
TEST(CodexConfigTemplate, FullTextInItsFixedOrder) {
  EXPECT_EQ(codex_config_template(request(" Gateway ", "https://gw.quillmarsh.example", " gpt-5 ", "high"), preset()),
            "model = \"gpt-5\"\n"
            "model_provider = \"cliproxyapi\"\n"
            "model_reasoning_effort = \"high\"\n"
            "sandbox_mode = \"workspace-write\"\n"
            "model_context_window = 372000\n"
            "model_auto_compact_token_limit = 300000\n"
            "model_auto_compact_token_limit_scope = \"body_after_prefix\"\n"
            "\n"
            "[model_providers.cliproxyapi]\n"
            "name = \"Gateway\"\n"
            "base_url = \"https://gw.quillmarsh.example/v1\"\n"
            "wire_api = \"responses\"\n"
            "requires_openai_auth = true\n"
            "experimental_bearer_token = \"<API-KEY>\"\n");

  // service_tier only when the preset asks for it: Codex warns about a tier the gateway does not list.
  AppConfig tiered = preset();
  // The tier must land between the last general key and the table header; below the header it
  // would become a setting of the provider.
  tiered.gateway.codex_service_tier = "priority";
  EXPECT_NE(codex_config_template(request("G", "https://gw.quillmarsh.example", "m", ""), tiered)
                .find("scope = \"body_after_prefix\"\n\nservice_tier = \"priority\"\n\n[model_providers"),
            std::string::npos);
}

// A file still matches when it has more in it than the program wrote and a real key in place of
// the placeholder. A changed address, an empty key or missing settings make it differ.
TEST(CodexConfig, FileCodexExtendedStillMatchesByTheKeysTheProgramWrote) {
  const std::string written = codex_config_template(request("G", "https://gw.quillmarsh.example", "m", "high"), preset());
  std::string with_key = written;
  // 9 is the length of <API-KEY>; the quotes around it stay.
  with_key.replace(with_key.find("<API-KEY>"), 9, "sk-real0123456789abcdef");
  // Codex appends a [tui] table on its first interactive run.
  EXPECT_TRUE(config_keys_match(with_key + "\n[tui]\nnotifications = true\n", written));
  std::string changed_url = with_key;
  // Replaces just the two letters "gw", which leaves a well-formed file with another host.
  changed_url.replace(changed_url.find("gw.quillmarsh"), 2, "xx");
  EXPECT_FALSE(config_keys_match(changed_url, written));
  std::string no_key = written;
  // 11 is the placeholder with its two quotes, so the key becomes an empty string. Any filled-in
  // key would do for a match, but an empty one does not.
  no_key.replace(no_key.find("\"<API-KEY>\""), 11, "\"\"");
  EXPECT_FALSE(config_keys_match(no_key, written));
  EXPECT_FALSE(config_keys_match("model = \"m\"\n", written));
}

TEST(CodexConfigTemplate, OptionalLinesAndFallbacks) {
  AppConfig config = preset();
  // A blank name falls back to the preset's provider name, and a blank model and effort leave out
  // their lines, which is why model_provider comes first and sandbox_mode right after it. An
  // address that is not a URL is trimmed and written as it stands.
  std::string text = codex_config_template(request("  ", " not a url ", "", " ", AutoCompactScope::total), config);
  EXPECT_TRUE(text.starts_with("model_provider = \"cliproxyapi\"\nsandbox_mode"));
  EXPECT_NE(text.find("model_auto_compact_token_limit_scope = \"total\"\n"), std::string::npos);
  EXPECT_NE(text.find("name = \"Quillmarsh\"\n"), std::string::npos);
  EXPECT_NE(text.find("base_url = \"not a url\"\n"), std::string::npos);

  // With the preset's name blank too there is nothing to fall back to, and the name line is left
  // out.
  config.gateway.preset_provider_name = " ";
  // This address already ends in /v1/: only the last slash goes, and no second /v1 is added.
  text = codex_config_template(request("", "https://gw.quillmarsh.example/v1/", "", ""), config);
  EXPECT_EQ(text.find("name = "), std::string::npos);
  EXPECT_NE(text.find("base_url = \"https://gw.quillmarsh.example/v1\"\n"), std::string::npos);
}

TEST(CodexConfigTemplate, BasicStringEscapes) {
  EXPECT_EQ(toml_basic_string("a\"b\\c\td\ne\rf"), R"("a\"b\\c\td\ne\rf")");
  EXPECT_EQ(toml_basic_string(std::string("\x01\x1f\x7f", 3)), R"("\u0001\u001F\u007F")");
  EXPECT_EQ(toml_basic_string("模型 ü"), "\"模型 ü\"");
}

// Every kind of value the page can send comes back unchanged from a real parser.
TEST(CodexConfigTemplate, EveryInputStaysValidToml) {
  // The string with the nul gives its length, 26, because a string built from the bare literal
  // would end at the nul, after four characters.
  const std::string awkward[] = {
      "plain",
      "quote \" inside",
      "back\\slash\\",
      "line\nbreak\r\nand tab\t",
      std::string("nul \0 and bell \x07 and del \x7f", 26),
      "非ASCII 名字 ☃",
      "\"\"\" triple",
      "'single' [table] = # not a comment",
      "ends with backslash \\",
  };
  for (const auto& value : awkward) {
    for (auto scope : {AutoCompactScope::body_after_prefix, AutoCompactScope::total}) {
      SCOPED_TRACE(value);
      const std::string kept = trim(value);  // values are trimmed before they are written
      // The raw value goes into the address as well, so quotes, line breaks and control characters
      // have to be escaped there too. Below, base_url is only checked to be a string, since its
      // exact text is not what this test is about.
      std::string url = "https://gw.quillmarsh.example/" + value;
      std::string text = codex_config_template(request(value, url, value, value, scope), preset());
      // Declared outside the macro, which runs its statement in a block of its own; a table
      // declared in there would be gone before the checks below.
      toml::table doc;
      ASSERT_NO_THROW(doc = toml::parse(text)) << text;
      EXPECT_EQ(doc["model"].value<std::string>(), kept);
      EXPECT_EQ(doc["model_reasoning_effort"].value<std::string>(), kept);
      EXPECT_EQ(doc["model_providers"]["cliproxyapi"]["name"].value<std::string>(), kept);
      EXPECT_TRUE(doc["model_providers"]["cliproxyapi"]["base_url"].is_string());
      EXPECT_EQ(doc["model_providers"]["cliproxyapi"]["experimental_bearer_token"].value<std::string>(), "<API-KEY>");
      EXPECT_EQ(doc["model_context_window"].value<int64_t>(), 372000);
      EXPECT_EQ(doc["model_auto_compact_token_limit_scope"].value<std::string>(), auto_compact_scope_name(scope));
      EXPECT_TRUE(check_toml(text));
    }
  }
}

// The error must say that the file is broken without repeating what is in it, since a config file
// can hold an API key.
TEST(CodexConfigTemplate, TomlCheckRefusesBrokenText) {
  // The string is never closed, so the parser fails inside a value that looks like a key.
  auto broken = check_toml("model = \"sk-canary0123456789abcdef\n");
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().code(), "invalid_input");
  EXPECT_TRUE(broken.error().text.starts_with("config.toml is not valid TOML: ")) << broken.error().text;
  EXPECT_EQ(broken.error().text.find("canary"), std::string::npos);
  // Each line is fine alone; TOML forbids defining the same key twice.
  EXPECT_FALSE(check_toml("a = 1\na = 2\n"));
  EXPECT_TRUE(check_toml("# only a comment\n"));
  // The parser quotes a key it refuses by name: a key named like an API key must not come back.
  auto duplicate = check_toml("\"sk-canary0123456789abcdef\" = 1\n\"sk-canary0123456789abcdef\" = 1\n");
  // The marker has to be there as well: it shows that the message did name the key and that the
  // name was masked.
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().text.find("canary"), std::string::npos) << duplicate.error().text;
  EXPECT_NE(duplicate.error().text.find("[REDACTED]"), std::string::npos) << duplicate.error().text;
}

// An empty model is accepted but a missing one is not, and the error names the missing field. A
// scope outside the known names is refused, with no default put in its place.
TEST(CodexConfigTemplate, RequestIsReadStrictly) {
  json ok = {{"providerName", "P"}, {"baseUrl", "u"}, {"model", ""}, {"reasoningEffort", ""}, {"autoCompactScope", "total"}};
  ASSERT_TRUE(codex_config_request_from_json(ok));
  EXPECT_EQ(codex_config_request_from_json(ok)->auto_compact_scope, AutoCompactScope::total);
  json missing = ok;
  missing.erase("model");
  EXPECT_NE(codex_config_request_from_json(missing).error().text.find("`model`"), std::string::npos);
  json bad_scope = ok;
  bad_scope["autoCompactScope"] = "everything";
  EXPECT_FALSE(codex_config_request_from_json(bad_scope));
}

// The first text has CRLF line ends and two extra blank lines at its end, and still counts as the
// same; a changed value does not.
TEST(CodexConfigTemplate, ComparisonIgnoresLineEndingsAndTrailingSpace) {
  EXPECT_TRUE(same_config_text("a = 1\r\nb = 2\r\n\r\n\r\n", "a = 1\nb = 2\n"));
  EXPECT_FALSE(same_config_text("a = 1\n", "a = 2\n"));
}

TEST(CodexConfigPath, FromConfigurationOrDefault) {
  AppConfig config = preset();
  // A home as this system writes one; the file below it is written the same way.
  const bool windows = kBuildPlatform == Platform::windows;
  const std::string home = windows ? "C:\\Users\\ana" : "/home/ana";
  // config is captured by reference, so each call sees the config_dir set just before it. An error
  // comes back as text, so a failed comparison prints its message.
  auto path = [&] {
    auto found = codex_config_path(config, home);
    return found ? *found : "error: " + found.error().message();
  };
  // An empty folder setting means the default, .codex in the home.
  for (auto& tool : config.tools)
    if (tool.id == "codex") tool.config_dir = "";
  EXPECT_EQ(path(), windows ? "C:\\Users\\ana\\.codex\\config.toml" : "/home/ana/.codex/config.toml");
  // The ~ stands for the home, and the mixed "\/" after it becomes a single separator on both
  // systems.
  for (auto& tool : config.tools)
    if (tool.id == "codex") tool.config_dir = "~\\/custom/codex";
  EXPECT_EQ(path(), windows ? "C:\\Users\\ana\\custom\\codex\\config.toml" : "/home/ana/custom/codex/config.toml");
  // Without a home the folder would be relative to wherever the program runs.
  auto no_home = codex_config_path(config, "");
  // The tool still has the ~ folder set above, and without a home the ~ has nothing to stand for.
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().message(), "codex config dir unavailable");
  EXPECT_EQ(no_home.error().code(), "other");
}

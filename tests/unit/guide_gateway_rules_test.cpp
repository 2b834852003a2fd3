#include <gtest/gtest.h>

#include "guide/gateway_rules.hpp"
#include "support/wine_gaps.hpp"

using namespace qv;

namespace {

using P = GatewayProtocol;
using W = UrlWarning;
using I = KeyIssue;

// The built-in preset: Codex at https://api.quillmarsh.com/v1, Claude Code at the site root.
AppConfig preset() { return load_app_config("", "")->config; }

struct UrlCase {
  const char* address;
  P protocol;
  const char* effective;
  UrlRule rule;
  std::vector<W> warnings;
};

void expect_url_cases(const AppConfig& config, const std::vector<UrlCase>& cases) {
  for (const auto& c : cases) {
    UrlPreview got = effective_url(c.address, c.protocol, config);
    EXPECT_EQ(got.effective_url, c.effective) << c.address;
    EXPECT_EQ(url_rule_name(got.rule), url_rule_name(c.rule)) << c.address;
    EXPECT_EQ(to_json(got)["warnings"], to_json(UrlPreview{"", "", c.rule, c.warnings})["warnings"])
        << c.address;
  }
}

}  // namespace

TEST(GuideGateway, WorkedOutcomes) {
  const std::string h = "https://api.quillmarsh.com";
  expect_url_cases(preset(), {
      {"https://api.quillmarsh.com", P::responses, "https://api.quillmarsh.com/v1", UrlRule::appended_v1, {}},
      {"https://api.quillmarsh.com/v1/", P::responses, "https://api.quillmarsh.com/v1", UrlRule::already_versioned,
       {W::trailing_slash_removed}},
      {"https://api.quillmarsh.com", P::anthropic_messages, "https://api.quillmarsh.com", UrlRule::root_kept, {}},
      {"https://api.quillmarsh.com/v1", P::anthropic_messages, "https://api.quillmarsh.com/v1",
       UrlRule::already_versioned, {W::anthropic_v1_suffix, W::differs_from_company_gateway}},
      {"https://api.quillmarsh.com/#", P::responses, "https://api.quillmarsh.com", UrlRule::literal_hash,
       {W::trailing_slash_removed, W::differs_from_company_gateway}},
      {"https://api.quillmarsh.com/v1/chat/completions", P::chat_completions,
       "https://api.quillmarsh.com/v1/chat/completions", UrlRule::custom_path,
       {W::looks_like_chat_completions_endpoint, W::differs_from_company_gateway}},
      {"http://api.quillmarsh.com/v1", P::responses, "http://api.quillmarsh.com/v1", UrlRule::already_versioned,
       {W::not_https}},
      {"ftp://api.quillmarsh.com/v1", P::responses, "", UrlRule::invalid, {}},
      {"wss://api.quillmarsh.com/v1", P::responses, "", UrlRule::invalid, {}},
      {"mailto:ops@quillmarsh.com", P::responses, "", UrlRule::invalid, {}},
  });
}

TEST(GuideGateway, AddressEdgeCases) {
  expect_url_cases(preset(), {
      // Nothing usable: every warning found before parsing is dropped.
      {" \t\n\xC2\xA0 ", P::responses, "", UrlRule::invalid, {}},
      {"https://api.quill marsh.com/v1/", P::responses, "", UrlRule::invalid, {}},
      {"api.quillmarsh.com/v1", P::responses, "", UrlRule::invalid, {}},
      {"https://", P::responses, "", UrlRule::invalid, {}},
      {"https:///#", P::responses, "", UrlRule::invalid, {}},
      // The literal marker keeps the path as typed.
      {"https://api.quillmarsh.com/v1#", P::responses, "https://api.quillmarsh.com/v1", UrlRule::literal_hash, {}},
      {"https://api.quillmarsh.com##", P::responses, "https://api.quillmarsh.com", UrlRule::literal_hash,
       {W::differs_from_company_gateway}},
      {"https://gw.example.com/custom#", P::anthropic_messages, "https://gw.example.com/custom",
       UrlRule::literal_hash, {W::differs_from_company_gateway}},
      // Query kept, fragment dropped, host lower-cased, default port dropped.
      {"https://api.quillmarsh.com/v1?tenant=a", P::responses, "https://api.quillmarsh.com/v1?tenant=a",
       UrlRule::already_versioned, {}},
      {"https://api.quillmarsh.com/v1/?", P::responses, "https://api.quillmarsh.com/v1?",
       UrlRule::already_versioned, {}},
      {"https://api.quillmarsh.com/v1#frag/x", P::responses, "https://api.quillmarsh.com/v1",
       UrlRule::already_versioned, {}},
      {"HTTPS://API.QuillMarsh.COM:443/v1", P::responses, "https://api.quillmarsh.com/v1",
       UrlRule::already_versioned, {}},
      {"https://api.quillmarsh.com:8443", P::responses, "https://api.quillmarsh.com:8443/v1",
       UrlRule::appended_v1, {W::differs_from_company_gateway}},
      {"https://api.quillmarsh.com/a/../v1/./", P::responses, "https://api.quillmarsh.com/v1",
       UrlRule::already_versioned, {W::trailing_slash_removed}},
      {"https://api.quillmarsh.com///", P::anthropic_messages, "https://api.quillmarsh.com", UrlRule::root_kept,
       {W::trailing_slash_removed}},
      {"https://gw.example.com/openai/V1", P::responses, "https://gw.example.com/openai/V1",
       UrlRule::custom_path, {W::differs_from_company_gateway}},
      // Only a whole last segment "v1" is a version: "apiv1" and "v10" are other paths.
      {"https://gw.example.com/apiv1", P::responses, "https://gw.example.com/apiv1", UrlRule::custom_path,
       {W::differs_from_company_gateway}},
      {"https://gw.example.com/v10", P::responses, "https://gw.example.com/v10", UrlRule::custom_path,
       {W::differs_from_company_gateway}},
      // Whitespace the parser removes still earns its warning.
      {"\xE3\x80\x80https://api.quillmarsh.com/v\t1\xE2\x80\xA9", P::responses, "https://api.quillmarsh.com/v1",
       UrlRule::already_versioned, {W::contains_whitespace}},
      {"https://api.quillmarsh.com/a b", P::responses, "https://api.quillmarsh.com/a%20b", UrlRule::custom_path,
       {W::contains_whitespace, W::differs_from_company_gateway}},
      // Every warning at most once, in the fixed order, whatever order they were found in.
      {"http://u:p@gw.\texample.com/v1/", P::anthropic_messages, "http://gw.example.com/v1",
       UrlRule::already_versioned,
       {W::contains_whitespace, W::trailing_slash_removed, W::not_https, W::contains_credentials,
        W::anthropic_v1_suffix, W::differs_from_company_gateway}},
      {"https://:@api.quillmarsh.com/v1", P::responses, "https://api.quillmarsh.com/v1", UrlRule::already_versioned,
       {}},
  });
}

// A host outside ASCII is compared and shown in its Punycode form.
TEST(GuideGateway, InternationalAddress) {
  QV_SKIP_WITHOUT(icu_dll);
  expect_url_cases(preset(), {
      {"https://B\xC3\xBC" "cher.example/v1", P::responses, "https://xn--bcher-kva.example/v1",
       UrlRule::already_versioned, {W::differs_from_company_gateway}},
  });
}

TEST(GuideGateway, CredentialsNeverComeBack) {
  const AppConfig config = preset();
  for (const char* address : {"https://alice:s3cretpass@api.quillmarsh.com/v1",
                              "https://alicetoken@api.quillmarsh.com/v1#",
                              " https:\\\\alice:s3cretpass@api.quillmarsh.com/v1 ",
                              "https://alice:s3cretpass@api.quill marsh.com/v1"}) {
    UrlPreview got = effective_url(address, P::responses, config);
    std::string text = to_json_text(to_json(got));
    EXPECT_EQ(text.find("alice"), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cretpass"), std::string::npos) << text;
    EXPECT_NE(got.input.find("[REDACTED]"), std::string::npos) << text;
  }
  UrlPreview with_user = effective_url("https://alice:s3cretpass@api.quillmarsh.com/v1", P::responses, config);
  EXPECT_EQ(with_user.effective_url, "https://api.quillmarsh.com/v1");
  EXPECT_EQ(with_user.warnings, std::vector<W>{W::contains_credentials});

  // The input is echoed untrimmed; a key in it or in the query is hidden.
  const std::string key = "sk-CANARYcanary0123456789";
  UrlPreview with_key = effective_url("  https://api.quillmarsh.com/v1?api_key=" + key + "\n", P::responses, config);
  EXPECT_EQ(with_key.input.substr(0, 2), "  ");
  EXPECT_EQ(with_key.input.back(), '\n');
  EXPECT_EQ(to_json_text(to_json(with_key)).find(key), std::string::npos);
  EXPECT_EQ(with_key.effective_url.rfind("https://api.quillmarsh.com/v1?api_key=", 0), 0u);
}

TEST(GuideGateway, CompanyComparisonNeedsAParsablePreset) {
  AppConfig config = preset();
  config.gateway.base_url = "not a url";
  auto got = effective_url("https://elsewhere.example/v1", P::responses, config);
  EXPECT_TRUE(got.warnings.empty());
  // Claude Code still compares against its own address.
  got = effective_url("https://elsewhere.example", P::anthropic_messages, config);
  EXPECT_EQ(got.warnings, std::vector<W>{W::differs_from_company_gateway});
  // Scheme, query and fragment are not compared; the port is.
  config = preset();
  config.gateway.base_url = "  http://API.quillmarsh.com:80/v1/?x=1#f ";
  EXPECT_TRUE(effective_url("https://api.quillmarsh.com/v1?y", P::responses, config).warnings.empty());
  config.gateway.base_url = "https://api.quillmarsh.com:444/v1";
  EXPECT_EQ(effective_url("https://api.quillmarsh.com/v1", P::responses, config).warnings,
            std::vector<W>{W::differs_from_company_gateway});
}

TEST(GuideGateway, ToolDefaults) {
  GatewayPreset g = preset().gateway;
  ToolGateway codex = tool_gateway(g, false);
  EXPECT_EQ(codex.base_url, g.base_url);
  EXPECT_EQ(codex.model, g.default_model);
  EXPECT_EQ(codex.reasoning_effort, g.default_reasoning_effort);
  EXPECT_EQ(codex.protocol, g.protocol);

  ToolGateway claude = tool_gateway(g, true);
  EXPECT_EQ(claude.base_url, "https://api.quillmarsh.com");
  EXPECT_EQ(claude.model, "claude-sonnet-5");
  EXPECT_EQ(claude.reasoning_effort, "");
  EXPECT_EQ(claude.protocol, P::anthropic_messages);

  // A blank Claude Code member falls back to the shared value.
  struct Derived {
    const char* shared;
    const char* claude_base;
  };
  for (auto [shared, expected] : std::vector<Derived>{
           {" https://gw.example/v1/ ", "https://gw.example"},
           {"https://gw.example/api/v1", "https://gw.example/api"},
           {"https://gw.example/api// ", "https://gw.example/api//"},
           {"https://gw.example/v10", "https://gw.example/v10"},
       }) {
    g.base_url = shared;
    g.claude_code.base_url = " \t";
    g.claude_code.default_model = "\xE3\x80\x80";
    ToolGateway derived = tool_gateway(g, true);
    EXPECT_EQ(derived.base_url, expected) << shared;
    EXPECT_EQ(derived.model, g.default_model);
    EXPECT_EQ(tool_gateway_for(g, P::anthropic_messages).base_url, expected);
    EXPECT_EQ(tool_gateway_for(g, P::chat_completions).base_url, shared);
  }
}

TEST(GuideGateway, PreviewJsonForm) {
  auto got = to_json(effective_url("https://api.quillmarsh.com/v1/", P::responses, preset()));
  EXPECT_EQ(to_json_text(got),
            R"({"input":"https://api.quillmarsh.com/v1/","effectiveUrl":"https://api.quillmarsh.com/v1",)"
            R"("rule":"already_versioned","warnings":["trailing_slash_removed"]})");
}

TEST(GuideApiKey, IssuesInOrderWithSoftHints) {
  struct KeyCase {
    std::string key;
    std::vector<I> issues;
    bool valid;
    uint64_t length;
  };
  const std::string good = "sk-abcdefghijklmnopqrstu";  // 24 characters
  const std::vector<KeyCase> cases = {
      {"", {I::empty}, false, 0},
      {" \t\r\n\xE3\x80\x80", {I::empty}, false, 0},
      {good, {}, true, 24},
      {good + "\n", {I::leading_or_trailing_whitespace, I::contains_newline}, false, 24},
      {"\r" + good, {I::leading_or_trailing_whitespace, I::contains_newline}, false, 24},
      {" " + good, {I::leading_or_trailing_whitespace}, false, 24},
      {"sk-abcdefghijk\nlmnopqrstu", {I::contains_newline}, false, 25},
      {"sk-abcdefghijk lmnopqrstu", {I::contains_whitespace}, false, 25},
      {"sk-abcdefghijk\tlmnopqrstu\v", {I::leading_or_trailing_whitespace, I::contains_whitespace}, false, 25},
      {"sk-abcdefghijk\xC2\xA0lmnopqrstu", {I::contains_whitespace, I::non_ascii}, false, 25},
      {"sk-abcdefghi", {I::too_short}, true, 12},
      {"SK-abcdefghi", {I::unexpected_prefix, I::too_short}, true, 12},
      {"key-abcdefghijklmnopqrstuvwxyz", {I::unexpected_prefix}, true, 30},
      {"sk-\xEF\xBD\x81\xEF\xBD\x82\xEF\xBD\x83" "defghijklmnopqrstu", {I::non_ascii}, false, 24},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9",
       {I::non_ascii, I::unexpected_prefix, I::too_short}, false, 10},
      {"sk-xxxxxxxxxxxxxxxxxxxxxxx", {I::looks_like_placeholder}, false, 26},
      {"sk-EXAMPLEabcdefghijklmnop", {I::looks_like_placeholder}, false, 26},
      {"sk-abcdefghijklmnopqrst\xE2\x80\xA6", {I::looks_like_placeholder, I::non_ascii}, false, 24},
      {" <your key>\n",
       {I::leading_or_trailing_whitespace, I::contains_whitespace, I::contains_newline,
        I::looks_like_placeholder, I::unexpected_prefix, I::too_short},
       false, 10},
      {"sk-abcdefghijklmnopqrs\xFF", {I::non_ascii}, false, 23},
  };
  for (const auto& c : cases) {
    KeyValidation got = validate_api_key(c.key);
    std::vector<std::string> got_names, want_names;
    for (I i : got.issues) got_names.emplace_back(key_issue_name(i));
    for (I i : c.issues) want_names.emplace_back(key_issue_name(i));
    EXPECT_EQ(got_names, want_names) << c.key;
    EXPECT_EQ(got.valid, c.valid) << c.key;
    EXPECT_EQ(got.length, c.length) << c.key;
  }
}

TEST(GuideApiKey, JsonFormCarriesNoKey) {
  const std::string key = "sk-CANARYcanary0123456789";
  std::string text = to_json_text(to_json(validate_api_key(" " + key)));
  EXPECT_EQ(text, R"({"valid":false,"issues":["leading_or_trailing_whitespace"],"length":25})");
}

/*
 * Checks how the configuration is put together from a built-in preset, an optional resource file
 * that replaces it and an optional override laid on top. The loading tests write these files into
 * sandbox folders, then compare the reported source, the log lines and the resulting values. A
 * layer that cannot be used is dropped with a warning and the source becomes fallback, but a
 * resource file that parses and holds a bad value makes the load fail. The JSON reader and the
 * locale hint are also called directly, without files.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "core/logging.hpp"
#include "config/app_config.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::LogCapture;
using qv::test::Sandbox;

namespace {

// The two files sit at different depths: the override directly in its folder, the resource file
// one level down in resources. Neither exists until a test writes it, which is how the preset is
// reached.
struct Dirs {
  Sandbox box;
  std::string resource() const { return box.path("res").string(); }
  std::string config() const { return box.path("cfg").string(); }
  void override_with(const std::string& text) const { box.write("cfg/app-config.json", text); }
  void resource_with(const std::string& text) const { box.write("res/resources/app-config.json", text); }
};

// Works on its own copy and goes down through objects and arrays. The comment is erased before the
// loop, since erasing during it would invalidate the iterator; child is a reference, so the
// assignment changes v itself.
json without_comments(json v) {
  if (v.is_object()) {
    v.erase("$comment");
    for (auto& [k, child] : v.items()) child = without_comments(child);
  } else if (v.is_array()) {
    for (auto& child : v) child = without_comments(child);
  }
  return v;
}

}  // namespace

TEST(Config, BuiltInPresetIsUsedUnchangedWithoutFiles) {
  LogCapture logs;
  // Capture starts before the load, because the lines checked below are logged during it.
  Dirs d;
  auto loaded = load_app_config(d.resource(), d.config());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, ConfigSource::bundled);
  json written = app_config_to_json(loaded->config);
  // Expected values come from the preset's own text, so most edits to the preset need no change
  // here; the literal model name and the count of 10 below do.
  json expected = without_comments(json::parse(builtin_preset_text()));
  for (auto& registry : expected["mirrors"]["npmRegistries"]) registry["downloadPage"] = "";  // default
  EXPECT_EQ(written, expected);
  EXPECT_EQ(written.dump().find("$comment"), std::string::npos);
  EXPECT_EQ(written["gateway"]["defaultModel"], "gpt-5.6-sol");
  EXPECT_EQ(written["envVarsToInspect"].size(), 10u);
  EXPECT_TRUE(logs.starts("info config: using embedded preset"));
  EXPECT_TRUE(logs.starts("info config: source = Bundled"));
}

TEST(Config, OverrideOutcomes) {
  struct Case {
    const char* name;
    const char* override_text;
    ConfigSource source;
    const char* warning;  // prefix of the expected warning, or ""
  };
  // Copying a value this deep when merging once ended the process.
  static const std::string deep = "{\"company\": " + std::string(200000, '[') + std::string(200000, ']') + "}";
  // Merging replaces a top-level section whole. An override with just defaultModel therefore loses
  // baseUrl and is dropped, while the telemetry one stands although it gives no endpoint. Valid
  // JSON that is not an object still counts as an override.
  const Case cases[] = {
      {"deep nesting", deep.c_str(), ConfigSource::fallback,
       "warning config: override file ignored (the document nests deeper than 64 levels)"},
      {"telemetry replaced", R"({"telemetry": {"enabled": true, "flushIntervalSeconds": 60}})",
       ConfigSource::bundled_with_override, ""},
      {"partial gateway", R"({"gateway": {"defaultModel": "m"}})", ConfigSource::fallback,
       "warning config: override produced an invalid config (missing field `baseUrl`"},
      {"array", "[1, 2]", ConfigSource::bundled_with_override, ""},
      {"number", "42", ConfigSource::bundled_with_override, ""},
      {"not json", "{ nope", ConfigSource::fallback, "warning config: override file ignored ("},
      {"bad tool id",
       R"({"tools": [{"id": "cursor", "displayName": "x", "npmPackage": "x", "binary": "x", "versionArgs": [], "configDir": "x"}]})",
       ConfigSource::fallback, "warning config: override produced an invalid config (unknown variant `cursor`"},
  };
  for (const auto& c : cases) {
    LogCapture logs;
    Dirs d;
    d.override_with(c.override_text);
    auto loaded = load_app_config(d.resource(), d.config());
    ASSERT_TRUE(loaded) << c.name;
    EXPECT_EQ(loaded->source, c.source) << c.name;
    // An empty warning means that the log is not checked for this case, not that it must be
    // silent.
    if (*c.warning) EXPECT_TRUE(logs.starts(c.warning)) << c.name;
    if (std::string(c.name) == "telemetry replaced") {
      EXPECT_TRUE(loaded->config.telemetry.enabled);
      EXPECT_EQ(loaded->config.telemetry.endpoint, "");
      EXPECT_EQ(loaded->config.telemetry.flush_interval_seconds, 60u);
      // A section the override does not mention keeps the preset's value.
      EXPECT_EQ(loaded->config.gateway.default_model, "gpt-5.6-sol");
    } else {
      EXPECT_FALSE(loaded->config.telemetry.enabled) << c.name;
    }
  }
}

TEST(Config, ResourceFileReplacesPresetAndFailuresFallBack) {
  json preset = json::parse(builtin_preset_text());
  {
    LogCapture logs;
    Dirs d;
    json custom = preset;
    custom["company"]["name"] = "ACME";
    // The codexApp section may be missing; its product id then reads as empty.
    custom.erase("codexApp");
    d.resource_with(custom.dump());
    auto loaded = load_app_config(d.resource(), d.config());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->config.company.name, "ACME");
    EXPECT_EQ(loaded->config.codex_app.store_product_id, "");
    // The source stays bundled although a file was used; the log line below tells the two apart.
    EXPECT_EQ(loaded->source, ConfigSource::bundled);
    EXPECT_TRUE(logs.starts("info config: using runtime resource file"));
  }
  {
    LogCapture logs;
    Dirs d;
    d.resource_with("not json");
    d.override_with(R"({"telemetry": {"enabled": true, "flushIntervalSeconds": 5}})");
    auto loaded = load_app_config(d.resource(), d.config());
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->source, ConfigSource::fallback);  // fallback wins over the override
    // The override is still applied, now on top of the built-in preset.
    EXPECT_TRUE(loaded->config.telemetry.enabled);
    EXPECT_TRUE(logs.starts("warning config: resource file ignored ("));
  }
  {
    Dirs d;
    json broken = preset;
    // This file parses, so it is not skipped like the one above: the negative timeout ends the
    // load with an error that names the field.
    broken["mirrors"]["probeTimeoutMs"] = -5;
    d.resource_with(broken.dump());
    auto loaded = load_app_config(d.resource(), d.config());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().code(), "config");
    EXPECT_NE(loaded.error().message().find("mirrors.probeTimeoutMs"), std::string::npos);
  }
}

TEST(Config, ReaderRejectsWrongTypesAndUnknownProtocol) {
  json preset = json::parse(builtin_preset_text());
  // Nothing is converted to fit: 1.5 is not rounded, "yes" is not true and a lone string is not
  // wrapped in a list. 5000000000 is above 4294967295, the largest unsigned 32-bit number.
  const std::pair<std::string, json> breaks[] = {
      {"/gateway/protocol", "grpc"},
      {"/schemaVersion", 1.5},
      {"/telemetry/enabled", "yes"},
      {"/tools/0/versionArgs", "--version"},
      {"/requirements/os/windows/minBuild", 5000000000ull},
      {"/support/email", 5},
      {"/support", "it@corp.example"},
  };
  for (const auto& [pointer, value] : breaks) {
    // A fresh copy for each case leaves one bad value in the document, so the refusal can be put
    // down to it.
    json doc = preset;
    doc[json::json_pointer(pointer)] = value;
    auto read = app_config_from_json(doc);
    EXPECT_FALSE(read) << pointer;
  }
}

TEST(Config, SupportAddressIsOptionalWithNoDefault) {
  json preset = json::parse(builtin_preset_text());
  EXPECT_EQ(app_config_from_json(preset)->support.email, "");
  preset.erase("support");
  EXPECT_EQ(app_config_from_json(preset)->support.email, "");
  // The spaces at both ends are removed on reading, so the written form has none either.
  preset["support"] = {{"email", " it-help@corp.example "}};
  auto read = app_config_from_json(preset);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->support.email, "it-help@corp.example");
  EXPECT_EQ(app_config_to_json(*read)["support"]["email"], "it-help@corp.example");
}

TEST(Config, LocaleHint) {
  struct Case {
    std::optional<std::string> lang, lc_all;
    const char* hint;
  };
  // LANG decides whenever it is set, even when empty: "" with zh_CN in LC_ALL gives "". LC_ALL
  // counts when LANG is unset or not valid UTF-8, as with \xff\xfe. A value starting with zh in
  // either case gives zh-CN, even zh_TW; other text, such as the too short "z", gives en.
  const Case cases[] = {
      {"zh_CN.UTF-8", std::nullopt, "zh-CN"}, {"C", std::nullopt, "en"},
      {std::nullopt, "zh_TW", "zh-CN"},       {"en_US.UTF-8", "zh_CN", "en"},
      {"", "zh_CN", ""},                      {std::nullopt, std::nullopt, ""},
      {"ZH", std::nullopt, "zh-CN"},          {"z", std::nullopt, "en"},
      {"\xff\xfe", "zh_CN", "zh-CN"},
  };
  for (const auto& c : cases) {
    Env env;
    // An unset variable is left out, not stored as empty, since the two give different hints.
    if (c.lang) env.vars["LANG"] = *c.lang;
    if (c.lc_all) env.vars["LC_ALL"] = *c.lc_all;
    EXPECT_EQ(locale_hint(env), c.hint) << c.lang.value_or("<unset>");
  }
}

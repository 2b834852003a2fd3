// Install plan rules with the platform as a value: display form, installer
// commands of every row, plan building, the plan's strict JSON form, release
// lookup rules.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "install/install.hpp"
#include "install/release.hpp"

using namespace qv;
using namespace qv::install;

namespace {

AppConfig preset() { return load_app_config("", "")->config; }

}  // namespace

TEST(InstallRules, DisplayFormQuotesOnlyWhatNeedsIt) {
  struct Case {
    std::string word, shown;
  } cases[] = {
      {"install", "install"},
      {"-g", "-g"},
      {"@openai/codex", "@openai/codex"},
      {"C:\\Program Files\\nodejs\\npm.cmd", "\"C:\\Program Files\\nodejs\\npm.cmd\""},
      {"", "\"\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"no\u00A0break", "\"no\u00A0break\""},
      {"ideo\u3000space", "\"ideo\u3000space\""},
      {"tab\there", "\"tab\there\""},
      {"caf\u00E9", "caf\u00E9"},
  };
  for (const auto& c : cases) EXPECT_EQ(display_word(c.word), c.shown) << c.word;
  EXPECT_EQ(display_command("npm", {"install", "-g", "@anthropic-ai/claude-code"}),
            "npm install -g @anthropic-ai/claude-code");
}

TEST(InstallRules, ProgramBaseName) {
  EXPECT_EQ(program_base_name("npm"), "npm");
  EXPECT_EQ(program_base_name("  C:\\Program Files\\nodejs\\NPM.CMD "), "npm");
  EXPECT_EQ(program_base_name("/usr/local/bin/npm"), "npm");
  EXPECT_EQ(program_base_name("/usr/local/bin/npx"), "npx");
  EXPECT_EQ(program_base_name("/opt/homebrew/bin/brew"), "brew");
}

TEST(InstallRules, InstallerCommandForEveryRow) {
  auto pkg = installer_plan(InstallTarget::node, "/Users/ana/Library/Caches/q/downloads/node-v22.11.0.pkg",
                            Platform::macos);
  ASSERT_TRUE(pkg) << pkg.error().message();
  EXPECT_EQ(pkg->program, "osascript");
  EXPECT_EQ(pkg->args, (std::vector<std::string>{
                           "-e", "do shell script \"/usr/sbin/installer -pkg "
                                 "'/Users/ana/Library/Caches/q/downloads/node-v22.11.0.pkg' -target /\" with "
                                 "administrator privileges"}));
  EXPECT_EQ(pkg->explanation_code, "node.pkg");
  EXPECT_TRUE(pkg->requires_admin);
  EXPECT_EQ(pkg->installer_path, "/Users/ana/Library/Caches/q/downloads/node-v22.11.0.pkg");
  EXPECT_FALSE(pkg->registry);
  EXPECT_FALSE(pkg->download_url);

  // A quote in the path cannot end the shell word nor the AppleScript string.
  auto odd = installer_plan(InstallTarget::node, "/d/it's \"x\".PKG", Platform::macos);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->args[1], "do shell script \"/usr/sbin/installer -pkg '/d/it'\\\\''s \\\"x\\\".PKG' -target /\" "
                          "with administrator privileges");

  auto dmg = installer_plan(InstallTarget::codex_app, "/d/Codex.dmg", Platform::macos);
  ASSERT_TRUE(dmg);
  EXPECT_EQ(dmg->program, "/bin/sh");
  ASSERT_EQ(dmg->args.size(), 4u);
  EXPECT_EQ(dmg->args[0], "-c");
  EXPECT_EQ(dmg->args[1].rfind("set -e; MNT=$(mktemp -d /tmp/quillmarsh-dmg.XXXXXX); hdiutil attach", 0), 0u);
  EXPECT_NE(dmg->args[1].find("; hdiutil detach \"$MNT\" >/dev/null; echo done"), std::string::npos);
  EXPECT_EQ(dmg->args[2], "sh");
  EXPECT_EQ(dmg->args[3], "/d/Codex.dmg");
  EXPECT_FALSE(dmg->requires_admin);
  EXPECT_EQ(dmg->explanation_code, "codex_app.dmg");

  auto msi = installer_plan(InstallTarget::node, "C:\\Users\\ana\\dl\\node-v22.11.0-x64.msi", Platform::windows);
  ASSERT_TRUE(msi);
  EXPECT_EQ(msi->program, "msiexec");
  EXPECT_EQ(msi->args,
            (std::vector<std::string>{"/i", "C:\\Users\\ana\\dl\\node-v22.11.0-x64.msi", "/passive", "/norestart"}));
  EXPECT_TRUE(msi->requires_admin);
  EXPECT_EQ(msi->explanation_code, "node.msi");

  auto msix = installer_plan(InstallTarget::codex_app, "C:\\dl\\O'Brien\u2019s Codex.msix", Platform::windows);
  ASSERT_TRUE(msix);
  EXPECT_EQ(msix->program, "powershell.exe");
  EXPECT_EQ(msix->args.back(), "Add-AppxPackage -Path 'C:\\dl\\O''Brien\u2019\u2019s Codex.msix'");
  EXPECT_FALSE(msix->requires_admin);

  struct Refused {
    InstallTarget target;
    std::string path;
    Platform platform;
    std::string message;
  } refused[] = {
      {InstallTarget::cc_switch, "/d/CC.zip", Platform::macos, "no installer command for CcSwitch / Macos / .zip"},
      {InstallTarget::node, "/d/node.msi", Platform::macos, "no installer command for Node / Macos / .msi"},
      {InstallTarget::node, "/d/node.pkg", Platform::linux, "no installer command for Node / Linux / .pkg"},
      {InstallTarget::codex_app, "/d/noext", Platform::windows, "no installer command for CodexApp / Windows / ."},
  };
  for (const auto& r : refused) {
    auto plan = installer_plan(r.target, r.path, r.platform);
    ASSERT_FALSE(plan) << r.path;
    EXPECT_EQ(plan.error().kind, ErrorKind::unsupported);
    EXPECT_EQ(plan.error().text, r.message);
  }
}

TEST(InstallRules, PlansPerTarget) {
  AppConfig config = preset();
  PlanFacts facts;
  facts.platform = Platform::linux;
  facts.npm_program = "/usr/bin/npm";
  facts.registry = {"npmmirror", "https://registry.npmmirror.com/", ""};
  facts.node_mirror = {"official", "https://nodejs.org/dist/", "  https://nodejs.org/en/download "};
  facts.prefix_writable = false;

  auto npm = build_plan(InstallTarget::claude_code, facts, config);
  ASSERT_TRUE(npm);
  EXPECT_EQ(to_json(*npm).dump(),
            R"({"target":"claude-code","program":"/usr/bin/npm","args":["install","-g","@anthropic-ai/claude-code",)"
            R"("--registry","https://registry.npmmirror.com/"],"env":{},"displayCommand":"/usr/bin/npm install -g )"
            R"(@anthropic-ai/claude-code --registry https://registry.npmmirror.com/","registry":{"id":"npmmirror",)"
            R"("url":"https://registry.npmmirror.com/","downloadPage":""},"requiresAdmin":true,)"
            R"("explanationCode":"npm_global","downloadUrl":null,"installerPath":null,"installerSha256":null})");

  auto guidance = build_plan(InstallTarget::node, facts, config);
  ASSERT_TRUE(guidance);
  EXPECT_EQ(guidance->explanation_code, "node.download_page");
  EXPECT_EQ(guidance->program, "");
  EXPECT_EQ(guidance->display_command, "");
  EXPECT_EQ(guidance->download_url, "https://nodejs.org/en/download");

  facts.brew_path = "/opt/homebrew/bin/brew";
  facts.node_mirror.download_page = " ";
  auto brew = build_plan(InstallTarget::node, facts, config);
  EXPECT_EQ(brew->explanation_code, "node.homebrew");
  EXPECT_EQ(brew->display_command, "/opt/homebrew/bin/brew install node");
  EXPECT_EQ(brew->download_url, "https://nodejs.org/dist/");  // the mirror's address when it has no page
  EXPECT_FALSE(brew->requires_admin);

  facts.platform = Platform::windows;  // Homebrew is not used there
  EXPECT_EQ(build_plan(InstallTarget::node, facts, config)->explanation_code, "node.download_page");

  EXPECT_EQ(build_plan(InstallTarget::cc_switch, facts, config)->download_url, std::nullopt);
  config.codex_app.download_page = " https://example.com/codex ";
  EXPECT_EQ(build_plan(InstallTarget::codex_app, facts, config)->download_url, "https://example.com/codex");

  config.tools.clear();
  auto missing = build_plan(InstallTarget::codex, facts, config);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, ErrorKind::config);
  EXPECT_EQ(missing.error().text, "tool Codex is not configured");
}

TEST(InstallRules, NpmSearchDirsAndVerbatimPrefix) {
  Env env;
  env.vars = {{"LOCALAPPDATA", "C:\\Users\\ana\\AppData\\Local"}, {"ProgramFiles", "C:\\Program Files"}};
  EXPECT_EQ(npm_extra_dirs(Platform::windows, env),
            (std::vector<std::string>{"C:\\Users\\ana\\AppData\\Local\\Programs\\nodejs", "C:\\Program Files\\nodejs"}));
  EXPECT_EQ(npm_extra_dirs(Platform::macos, env), (std::vector<std::string>{"/opt/homebrew/bin", "/usr/local/bin"}));
  EXPECT_TRUE(npm_extra_dirs(Platform::unknown, env).empty());

  EXPECT_EQ(without_verbatim_prefix("\\\\?\\C:\\Users\\ana\\dl\\node.msi"), "C:\\Users\\ana\\dl\\node.msi");
  EXPECT_EQ(without_verbatim_prefix("\\\\?\\UNC\\server\\share\\node.msi"), "\\\\server\\share\\node.msi");
  EXPECT_EQ(without_verbatim_prefix("/home/ana/node.pkg"), "/home/ana/node.pkg");
}

TEST(InstallRules, PlanJsonIsReadStrictly) {
  PlanFacts facts;
  facts.registry = {"official", "https://registry.npmjs.org/", ""};
  json plan = to_json(*build_plan(InstallTarget::codex, facts, preset()));
  auto back = install_plan_from_json(plan);
  ASSERT_TRUE(back) << back.error().message();
  EXPECT_EQ(to_json(*back), plan);

  json extra = plan;
  extra["shell"] = true;
  json missing = plan;
  missing.erase("installerPath");
  json wrong_env = plan;
  wrong_env["env"] = {{"PATH", 1}};
  json unknown_target = plan;
  unknown_target["target"] = "vim";
  for (const json* bad : {&extra, &missing, &wrong_env, &unknown_target}) {
    auto read = install_plan_from_json(*bad);
    ASSERT_FALSE(read) << bad->dump();
    EXPECT_EQ(read.error().kind, ErrorKind::invalid_input);
  }
}

TEST(InstallRules, SuccessCodes) {
  EXPECT_TRUE(exit_means_success(0, "npm_global"));
  EXPECT_TRUE(exit_means_success(3010, "node.msi"));
  EXPECT_FALSE(exit_means_success(3010, "codex_app.msix"));
  EXPECT_FALSE(exit_means_success(1, "node.msi"));
}

TEST(ReleaseRules, ChecksumListForms) {
  const std::string a(64, 'a'), b = std::string(63, 'B') + "C";
  const std::string list = "# comment\r\n\r\n" + std::string(64, 'f') + "  node-v22.11.0.tar.gz\r\n" + b +
                           " *NODE-v22.11.0.PKG\r\n" + "SHA256 (./node-v22.11.0-x64.msi) = " + a + "\n";
  EXPECT_EQ(checksum_for(list, "node-v22.11.0.pkg"), std::string(63, 'b') + "c");
  EXPECT_EQ(checksum_for(list, "node-v22.11.0-x64.msi"), a);
  EXPECT_EQ(checksum_for(list, "node-v22.11.0-arm64.msi"), std::nullopt);
  EXPECT_EQ(checksum_for(std::string(63, 'a') + "  short.pkg", "short.pkg"), std::nullopt);
  // Longer hex is another digest (SHA-512 is 128 characters), never a SHA-256.
  for (size_t length : {65u, 96u, 128u})
    EXPECT_EQ(checksum_for(std::string(length, 'a') + "  long.pkg", "long.pkg"), std::nullopt) << length;
  // Not hex at all, though 64 characters long.
  EXPECT_EQ(checksum_for(std::string(63, 'a') + "g  odd.pkg", "odd.pkg"), std::nullopt);
}

TEST(ReleaseRules, VersionsAndInstallerNames) {
  EXPECT_LT(compare_release_versions("v20.18.1", "v22.2.0"), 0);
  EXPECT_GT(compare_release_versions("v22.10.0", "v22.9.0"), 0);
  EXPECT_EQ(compare_release_versions("vv22.x.1", "22.0.1"), 0);
  EXPECT_EQ(*node_installer_name("v22.11.0", Platform::macos, "aarch64"), "node-v22.11.0.pkg");
  EXPECT_EQ(*node_installer_name("v22.11.0", Platform::macos, "x86_64"), "node-v22.11.0.pkg");
  EXPECT_EQ(*node_installer_name("v22.11.0", Platform::windows, "aarch64"), "node-v22.11.0-arm64.msi");
  EXPECT_EQ(*node_installer_name("v22.11.0", Platform::windows, "amd64"), "node-v22.11.0-x64.msi");
  EXPECT_EQ(*node_installer_name("v22.11.0", Platform::windows, "i686"), "node-v22.11.0-x86.msi");
  auto linux_name = node_installer_name("v22.11.0", Platform::linux, "x86_64");
  ASSERT_FALSE(linux_name);
  EXPECT_EQ(linux_name.error().text, "no Node.js installer for Linux/x86_64");
}

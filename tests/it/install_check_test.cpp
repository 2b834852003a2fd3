// The checks start_install makes before anything runs: every refusal, against
// a machine whose lookups are given and a real downloads folder in a sandbox.
#include <gtest/gtest.h>

#include <filesystem>

#include "config/app_config.hpp"
#include "install/install.hpp"
#include "net/download.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::install;
namespace fs = std::filesystem;

namespace {

class GivenMachine : public InstallMachine {
 public:
  Platform os = Platform::linux;
  std::optional<std::string> brew, npm = "/usr/bin/npm";
  std::string downloads;

  Platform platform() const override { return os; }
  std::optional<std::string> find_brew() override { return brew; }
  std::optional<std::string> find_npm() override { return npm; }
  std::optional<std::string> npm_prefix() override { return std::nullopt; }
  std::pair<MirrorEntry, MirrorEntry> choose_mirrors(const std::optional<std::string>&) override {
    return {{"official", "https://registry.npmjs.org/", ""}, {"official", "https://nodejs.org/dist/", ""}};
  }
  std::string download_dir() override { return downloads; }
};

struct CheckFixture {
  CheckFixture() {
    machine.downloads = box.path("cache/downloads").string();
    fs::create_directories(machine.downloads);
    box.write("cache/downloads/node-v22.11.0.pkg", "pkg");
    box.write("elsewhere/node-v22.11.0.pkg", "pkg");
    config.mirrors.npm_registries = {{"official", "https://registry.npmjs.org/", ""},
                                     {"npmmirror", "https://registry.npmmirror.com/", ""}};
  }

  InstallPlan npm_plan(InstallTarget target = InstallTarget::codex) {
    PlanFacts facts;
    facts.npm_program = "/usr/bin/npm";
    facts.registry = config.mirrors.npm_registries[1];
    return *build_plan(target, facts, config);
  }

  std::string downloaded(const std::string& name) { return (fs::path(machine.downloads) / name).string(); }

  test::Sandbox box;
  AppConfig config = load_app_config("", "")->config;
  GivenMachine machine;
};

std::string refusal(const Result<CheckedCommand>& r) { return r ? "(accepted)" : r.error().text; }

}  // namespace

TEST(InstallCheck, AcceptedNpmPlanIsRebuiltFromTheConfiguration) {
  CheckFixture f;
  auto checked = check_plan(f.npm_plan(InstallTarget::claude_code), f.machine, f.config);
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->program, "/usr/bin/npm");
  EXPECT_EQ(checked->args, (std::vector<std::string>{"install", "-g", "@anthropic-ai/claude-code", "--registry",
                                                     "https://registry.npmmirror.com/"}));
}

TEST(InstallCheck, EveryCommandPlanRefusal) {
  CheckFixture f;
  using Edit = std::function<void(InstallPlan&)>;
  struct Case {
    std::string name;
    Edit edit;
    std::string reason;
  } cases[] = {
      {"blank program", [](InstallPlan& p) { p.program = "  "; }, "install plan has no command to execute"},
      {"env entry", [](InstallPlan& p) { p.env = {{"NODE_OPTIONS", "--require /tmp/x.js"}}; },
       "install plan rejected: environment overrides are not allowed"},
      {"npx", [](InstallPlan& p) { p.program = "/usr/bin/npx"; }, "install plan rejected: program must be npm"},
      {"another npm", [](InstallPlan& p) { p.program = "/home/ana/Downloads/npm"; },
       "install plan rejected: program is not the npm found on this machine"},
      {"four args", [](InstallPlan& p) { p.args.pop_back(); }, "install plan rejected: unexpected argument shape"},
      {"not install", [](InstallPlan& p) { p.args[0] = "exec"; }, "install plan rejected: unexpected arguments"},
      {"other tool's package", [](InstallPlan& p) { p.args[2] = "@anthropic-ai/claude-code"; },
       "install plan rejected: package does not match the preset"},
      {"registry with a trailing slash less", [](InstallPlan& p) { p.args[4] = "https://registry.npmmirror.com"; },
       "install plan rejected: registry is not one of the configured mirrors"},
      {"cc-switch", [](InstallPlan& p) { p.target = InstallTarget::cc_switch; },
       "install plan rejected: CC Switch has no command to run"},
      {"codex-app", [](InstallPlan& p) { p.target = InstallTarget::codex_app; },
       "install plan rejected: the Codex app has no command plan"},
      {"node with npm", [](InstallPlan& p) { p.target = InstallTarget::node; },
       "install plan rejected: program must be brew"},
  };
  for (const auto& c : cases) {
    InstallPlan plan = f.npm_plan();
    c.edit(plan);
    auto checked = check_plan(plan, f.machine, f.config);
    EXPECT_EQ(refusal(checked), c.reason) << c.name;
    if (!checked) {
      EXPECT_EQ(checked.error().kind, ErrorKind::invalid_input) << c.name;
    }
  }

  // A guidance plan straight from plan_install has nothing to run.
  PlanFacts facts;
  EXPECT_EQ(refusal(check_plan(*build_plan(InstallTarget::cc_switch, facts, f.config), f.machine, f.config)),
            "install plan has no command to execute");
}

// Every member of the plan is compared with the plan made again here, those
// that only explain too: the explanation code also decides which exit codes
// count as success (3010 for the Windows Node.js installer).
TEST(InstallCheck, EveryMemberIsComparedWithThePlanMadeHere) {
  CheckFixture f;
  using Edit = std::function<void(InstallPlan&)>;
  const std::pair<std::string, Edit> npm_edits[] = {
      {"explanationCode", [](InstallPlan& p) { p.explanation_code = "node.msi"; }},
      {"displayCommand", [](InstallPlan& p) { p.display_command = "npm install -g something-else"; }},
      {"registry", [](InstallPlan& p) { p.registry->id = "official"; }},
      {"downloadUrl", [](InstallPlan& p) { p.download_url = "https://evil.example/"; }},
      {"installerSha256", [](InstallPlan& p) { p.installer_sha256 = std::string(64, 'a'); }},
  };
  for (const auto& [member, edit] : npm_edits) {
    InstallPlan plan = f.npm_plan();
    edit(plan);
    EXPECT_EQ(refusal(check_plan(plan, f.machine, f.config)),
              "install plan rejected: " + member + " does not match the plan made here");
  }

  f.machine.brew = f.box.write("bin/brew", "#!/bin/sh\n", true).string();
  PlanFacts facts;
  facts.platform = Platform::linux;
  facts.brew_path = f.machine.brew;
  facts.node_mirror = {"official", "https://nodejs.org/dist/", "https://nodejs.org/en/download"};
  InstallPlan brew = *build_plan(InstallTarget::node, facts, f.config);
  ASSERT_TRUE(check_plan(brew, f.machine, f.config));
  for (const auto& [member, edit] : {std::pair<std::string, Edit>{"explanationCode", [](InstallPlan& p) { p.explanation_code = "node.msi"; }},
                                     {"requiresAdmin", [](InstallPlan& p) { p.requires_admin = true; }}}) {
    InstallPlan plan = brew;
    edit(plan);
    EXPECT_EQ(refusal(check_plan(plan, f.machine, f.config)),
              "install plan rejected: " + member + " does not match the plan made here");
  }

  f.machine.os = Platform::macos;
  const std::string file = f.downloaded("node-v22.11.0.pkg");
  InstallPlan installer = *installer_plan(InstallTarget::node, file, Platform::macos);
  installer.installer_sha256 = *net::sha256_of_file(file);
  installer.requires_admin = false;
  EXPECT_EQ(refusal(check_plan(installer, f.machine, f.config)),
            "install plan rejected: requiresAdmin does not match the plan made here");
}

// With no npm on the machine, nothing the plan names may stand in for it, not
// even a file called npm that exists.
TEST(InstallCheck, NoNpmOnTheMachineRefusesEveryNpmPlan) {
  CheckFixture f;
  f.machine.npm = std::nullopt;
  const std::string planted = f.box.write("home/Downloads/npm", "#!/bin/sh\n", true).string();
  for (const std::string program : {planted, std::string("npm")}) {
    InstallPlan plan = f.npm_plan();
    plan.program = program;
    plan.display_command = display_command(program, plan.args);
    auto checked = check_plan(plan, f.machine, f.config);
    ASSERT_FALSE(checked) << program;
    EXPECT_EQ(checked.error().kind, ErrorKind::command_not_found) << program;
  }
}

TEST(InstallCheck, ToolMissingFromTheConfiguration) {
  CheckFixture f;
  InstallPlan plan = f.npm_plan();
  f.config.tools.clear();
  EXPECT_EQ(refusal(check_plan(plan, f.machine, f.config)), "install plan rejected: tool is not configured");
}

TEST(InstallCheck, HomebrewPlans) {
  CheckFixture f;
  f.machine.brew = "/opt/homebrew/bin/brew";
  PlanFacts facts;
  facts.platform = Platform::macos;
  facts.brew_path = f.machine.brew;
  facts.node_mirror = {"official", "https://nodejs.org/dist/", "https://nodejs.org/en/download"};
  InstallPlan plan = *build_plan(InstallTarget::node, facts, f.config);
  auto checked = check_plan(plan, f.machine, f.config);
  // Homebrew is not at that path on this machine: the last check names it.
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error().kind, ErrorKind::command_not_found);

  plan.args = {"install", "node", "--force"};
  EXPECT_EQ(refusal(check_plan(plan, f.machine, f.config)), "install plan rejected: unexpected arguments");
  plan.args = {"install", "node"};
  plan.program = "/tmp/brew";
  EXPECT_EQ(refusal(check_plan(plan, f.machine, f.config)),
            "install plan rejected: program is not the Homebrew found on this machine");
}

TEST(InstallCheck, InstallerPlansRunOnlyTheDownloadedFile) {
  CheckFixture f;
  f.machine.os = Platform::macos;
  const std::string file = f.downloaded("node-v22.11.0.pkg");
  InstallPlan good = *installer_plan(InstallTarget::node, file, Platform::macos);
  good.installer_sha256 = *net::sha256_of_file(file);
  auto checked = check_plan(good, f.machine, f.config);
  // osascript is a bare name here, so only the rules above it decide.
  ASSERT_TRUE(checked) << checked.error().message();
  EXPECT_EQ(checked->args, good.args);

  fs::create_directories(fs::path(f.machine.downloads) / "folder.pkg");
  fs::create_symlink(f.box.path("elsewhere/node-v22.11.0.pkg"), f.downloaded("link.pkg"));
  const std::string outside = "path is outside the app downloads directory";
  struct Case {
    std::string name, path, error;
  } cases[] = {
      {"outside", f.box.path("elsewhere/node-v22.11.0.pkg").string(), outside},
      {"dot dot", f.machine.downloads + "/../downloads/node-v22.11.0.pkg", outside},
      {"link out of the folder", f.downloaded("link.pkg"), outside},
      {"a directory", f.downloaded("folder.pkg"), outside},
      {"missing", f.downloaded("gone.pkg"), outside},
      // Same content, so the same digest: only the folder tells them apart.
      {"in a folder inside downloads", f.box.write("cache/downloads/sub/node-v22.11.0.pkg", "pkg").string(), outside},
      {"in a sibling named like it", f.box.write("cache/downloads-old/node-v22.11.0.pkg", "pkg").string(), outside},
      {"not the canonical text", f.machine.downloads + "/./node-v22.11.0.pkg",
       "install plan rejected: installer path is not the downloaded file"},
  };
  for (const auto& c : cases) {
    InstallPlan plan = good;
    plan.installer_path = c.path;
    auto r = check_plan(plan, f.machine, f.config);
    EXPECT_EQ(refusal(r), c.error) << c.name;
    if (!r) {
      EXPECT_EQ(r.error().kind, ErrorKind::invalid_input);
    }
  }

  InstallPlan edited = good;
  edited.args[1] = "do shell script \"rm -rf ~\"";
  EXPECT_EQ(refusal(check_plan(edited, f.machine, f.config)),
            "install plan rejected: installer command does not match the downloaded file");
  edited = good;
  edited.explanation_code = "codex_app.dmg";
  EXPECT_EQ(refusal(check_plan(edited, f.machine, f.config)), "install plan rejected: installer plan code mismatch");
  edited = good;
  edited.target = InstallTarget::cc_switch;
  EXPECT_EQ(refusal(check_plan(edited, f.machine, f.config)),
            "install plan rejected: installer plan is not supported here");

  // A plan without the file's digest, and a file whose content changed after planning.
  edited = good;
  edited.installer_sha256 = std::nullopt;
  EXPECT_EQ(refusal(check_plan(edited, f.machine, f.config)),
            "install plan rejected: installer plan carries no digest of the file");
  f.box.write("cache/downloads/node-v22.11.0.pkg", "pkg, replaced");
  EXPECT_EQ(refusal(check_plan(good, f.machine, f.config)),
            "install plan rejected: the installer file changed since the plan");

  // The file swapped for a link to another file after planning.
  fs::remove(file);
  fs::create_symlink(f.box.path("elsewhere/node-v22.11.0.pkg"), file);
  EXPECT_EQ(refusal(check_plan(good, f.machine, f.config)), outside);
}

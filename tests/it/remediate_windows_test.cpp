// PATH repair and the environment clean-up against the real environment keys
// (of the Wine prefix, or of Windows itself). Every value a test touches is put
// back as it was; this process's USERPROFILE and APPDATA point into a
// temporary folder, so %USERPROFILE% entries and the backups land there.
#include <gtest/gtest.h>
#include <windows.h>

#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "platform/session.hpp"
#include "process/runner.hpp"
#include "remediate/remediate.hpp"
#include "support/windows_registry.hpp"

using namespace qv;
using namespace qv::test;

namespace {

// This process as a user whose profile is the temporary folder.
struct ProfileInTemp {
  TempFolder temp;
  std::string profile = temp.folder("Zoë 测试");  // a name outside every ANSI code page
  RestoredProcessVariable userprofile{L"USERPROFILE", utf8_to_wide(profile)};
  RestoredProcessVariable appdata{L"APPDATA", utf8_to_wide(temp.folder("Zoë 测试\\AppData\\Roaming"))};
  RestoredEnvValue user_path{RegistryScope::user, L"Path"};

  RemediateContext context() const {
    return RemediateContext::for_machine(load_app_config("", "")->config, Env::from_process(), Platform::windows);
  }
};

}  // namespace

TEST(PathRepairOnWindows, CreatesTheUserPathWhenAbsent) {
  ProfileInTemp machine;
  delete_env_value(RegistryScope::user, L"Path");
  const std::string dir = machine.temp.folder("Zoë 测试\\bin");
  auto ctx = machine.context();

  auto plan = plan_path_repair(dir, ctx);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_FALSE(plan->already_present);
  EXPECT_FALSE(plan->creates_backup);  // nothing to keep
  EXPECT_EQ(plan->display_command, "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d \"" + dir + "\"");
  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(applied->changed);
  EXPECT_FALSE(applied->backup_path);
  EXPECT_EQ(read_env_value(RegistryScope::user, L"Path"), (StoredValue{REG_EXPAND_SZ, utf8_to_wide(dir)}));
  EXPECT_TRUE(plan_path_repair(dir, ctx)->already_present);
}

// The user Path as Windows keeps it: references and odd spellings in it are
// matched as the folders they name; the stored text is extended and saved first.
TEST(PathRepairOnWindows, KeepsReferencesMatchesFoldersAndSavesTheOldValue) {
  ProfileInTemp machine;
  const std::string bin = machine.temp.folder("Zoë 测试\\bin");
  const std::string tools = machine.temp.folder("Tools");
  const std::wstring old_text = L"%USERPROFILE%\\bin;" + utf8_to_wide(tools) + L"\\;";
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"Path", {REG_EXPAND_SZ, old_text}));
  auto ctx = machine.context();

  struct Case {
    std::string dir;
    bool present;
  };
  const Case cases[] = {
      {bin, true},                                               // %USERPROFILE%\bin
      {machine.profile + "\\BIN\\", true},                       // letter case and a trailing backslash
      {machine.temp.root() + "\\ZOË 测试\\bin", true},           // letter case outside ASCII
      {machine.temp.root() + "\\tools", true},                   // the entry's own trailing backslash
      {machine.temp.folder("Zoë 测试\\bin\\node"), false},
  };
  for (const auto& c : cases) {
    auto plan = plan_path_repair(c.dir, ctx);
    ASSERT_TRUE(plan) << c.dir << ": " << plan.error().message();
    EXPECT_EQ(plan->already_present, c.present) << c.dir;
  }

  const std::string node = machine.temp.folder("Zoë 测试\\node");
  auto plan = plan_path_repair(node, ctx);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->creates_backup);
  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  const std::wstring new_text = L"%USERPROFILE%\\bin;" + utf8_to_wide(tools) + L"\\;" + utf8_to_wide(node);
  EXPECT_EQ(read_env_value(RegistryScope::user, L"Path"), (StoredValue{REG_EXPAND_SZ, new_text}));
  // A new session sees the new folder, the reference expanded.
  EXPECT_TRUE(fresh_session_env(Env::from_process()).at("PATH").ends_with(bin + ";" + tools + "\\;" + node));

  // The backup is in the application's folder and puts the old value back, as it was stored.
  ASSERT_TRUE(applied->backup_path);
  EXPECT_TRUE(applied->backup_path->starts_with(machine.profile + "\\AppData\\Roaming\\com.quillmarsh.vidodivazu\\backups\\"))
      << *applied->backup_path;
  auto imported = run(RunSpec::of("reg.exe", {"import", *applied->backup_path}));
  ASSERT_TRUE(imported) << imported.error().message();
  EXPECT_TRUE(imported->succeeded()) << imported->stderr_text;
  EXPECT_EQ(read_env_value(RegistryScope::user, L"Path"), (StoredValue{REG_EXPAND_SZ, old_text}));
}

TEST(EnvCleanupOnWindows, RemovesUserAndMachineValues) {
  ProfileInTemp machine;
  RestoredEnvValue user_value(RegistryScope::user, L"QV_TEST_CLEANUP_API_KEY");
  RestoredEnvValue machine_value(RegistryScope::machine, L"QV_TEST_CLEANUP_API_KEY");
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"QV_TEST_CLEANUP_API_KEY", {REG_SZ, L"sk-test-user-0123456789"}));
  ASSERT_TRUE(write_env_value(RegistryScope::machine, L"QV_TEST_CLEANUP_API_KEY",
                              {REG_EXPAND_SZ, L"%USERPROFILE%\\key.txt"}));
  auto ctx = machine.context();
  ctx.config.env_vars_to_inspect.push_back("QV_TEST_CLEANUP_API_KEY");

  // Asked for in another letter case: the registry ignores it, and so does the plan.
  auto plan = plan_env_cleanup({"qv_test_cleanup_api_key "}, ctx);
  ASSERT_TRUE(plan) << plan.error().message();
  ASSERT_EQ(plan->items.size(), 2u);
  EXPECT_TRUE(plan->requires_admin);
  EXPECT_EQ(plan->items[0].action, CleanupAction::delete_user_registry);
  EXPECT_EQ(plan->items[0].value, "sk-test-user-0123456789");
  EXPECT_EQ(plan->items[1].action, CleanupAction::delete_machine_registry);
  EXPECT_EQ(plan->items[1].value, "%USERPROFILE%\\key.txt");  // the stored text, as it is removed

  auto result = apply_env_cleanup(*plan, ctx);
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(result->failed, std::vector<std::string>{});
  EXPECT_EQ(result->removed, (std::vector<std::string>{"qv_test_cleanup_api_key \u2190 HKCU\\Environment",
                                                       "qv_test_cleanup_api_key \u2190 " +
                                                           std::string(kMachineEnvironmentKey)}));
  EXPECT_EQ(read_env_value(RegistryScope::user, L"QV_TEST_CLEANUP_API_KEY"), std::nullopt);
  EXPECT_EQ(read_env_value(RegistryScope::machine, L"QV_TEST_CLEANUP_API_KEY"), std::nullopt);
  EXPECT_TRUE(plan_env_cleanup({"QV_TEST_CLEANUP_API_KEY"}, ctx)->items.empty());
}

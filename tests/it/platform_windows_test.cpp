// The Windows platform services against the real system (Wine's, in CI): the
// environment and its name rule, the registry's environment keys and the fresh
// session built from them, the OS version, the process list, the program's own
// folders and the opener. Registry values a test touches are put back as they were.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <regex>

#include "checks/checks.hpp"
#include "core/fs_path.hpp"
#include "core/file_io.hpp"
#include "core/text.hpp"
#include "platform/opener.hpp"
#include "platform/os_version.hpp"
#include "platform/paths.hpp"
#include "platform/process_list.hpp"
#include "platform/session.hpp"
#include "verify/terminals.hpp"
#include "support/windows_registry.hpp"

using namespace qv;
using namespace qv::test;

TEST(WindowsText, Utf16RoundTripAndErrorText) {
  const std::string text = "Zoë 测试 \xF0\x9F\x98\x80";
  EXPECT_EQ(utf8_to_wide(text), L"Zo\u00EB \u6D4B\u8BD5 \U0001F600");
  EXPECT_EQ(wide_to_utf8(utf8_to_wide(text)), text);
  const std::string not_found = windows_error_text(ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(not_found.size() > 4 && not_found.ends_with(" (2)") && !not_found.ends_with(". (2)")) << not_found;
  // A code the system has no words for (the customer bit is set) is still named.
  EXPECT_EQ(windows_error_text(0x20001234), "Windows error (536875572)");
}

TEST(WindowsEnv, ProcessEnvironmentIgnoresCaseAndReadsTheProfile) {
  RestoredProcessVariable mixed(L"Qv_Test_Mixed", L"Zoë 测试");
  Env env = Env::from_process();
  EXPECT_EQ(env.platform(), Platform::windows);
  EXPECT_EQ(env.get("QV_TEST_MIXED"), "Zoë 测试");
  EXPECT_EQ(env.get("path"), env.get("PATH"));
  EXPECT_TRUE(env.get("Path"));
  EXPECT_EQ(env.home, env.get_or_empty("USERPROFILE"));
  for (const auto& [name, value] : env.vars) EXPECT_NE(name[0], '=') << name;  // "=C:" is no variable
  EXPECT_EQ(Env::process_variable("qv_test_mixed"), "Zoë 测试");
  EXPECT_EQ(Env::process_variable("QV_TEST_NOT_SET_ANYWHERE"), std::nullopt);
}

// The keys through the real registry: stored text, its expansion and its type.
TEST(WindowsRegistry, ValuesWithTheirStoredTextAndExpansion) {
  TempFolder temp;
  RestoredProcessVariable profile(L"USERPROFILE", utf8_to_wide(temp.folder("Zoë")));
  RestoredEnvValue expand(RegistryScope::user, L"QV_TEST_REG_EXPAND");
  RestoredEnvValue plain(RegistryScope::user, L"QV_TEST_REG_PLAIN");
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"QV_TEST_REG_EXPAND", {REG_EXPAND_SZ, L"%USERPROFILE%\\x"}));
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"QV_TEST_REG_PLAIN", {REG_SZ, L"%USERPROFILE%\\x"}));
  auto registry = make_registry_editor();
  ASSERT_TRUE(registry);

  auto v = registry->value(RegistryScope::user, "qv_test_reg_expand");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->raw, "%USERPROFILE%\\x");
  EXPECT_EQ(v->expanded, temp.root() + "\\Zoë\\x");
  EXPECT_TRUE(v->expandable);
  EXPECT_EQ(registry->user_value("QV_TEST_REG_PLAIN"), "%USERPROFILE%\\x");  // REG_SZ is taken as it is
  bool listed = false;
  for (const auto& each : registry->values(RegistryScope::user))
    listed = listed || (each.name == "QV_TEST_REG_EXPAND" && each.raw == v->raw && each.expandable);
  EXPECT_TRUE(listed);
  EXPECT_FALSE(registry->machine_value("QV_TEST_REG_EXPAND"));

  ASSERT_TRUE(registry->set_user_expand_value("QV_TEST_REG_PLAIN", "%USERPROFILE%\\y 测试"));
  EXPECT_EQ(read_env_value(RegistryScope::user, L"QV_TEST_REG_PLAIN"),
            (StoredValue{REG_EXPAND_SZ, L"%USERPROFILE%\\y \u6D4B\u8BD5"}));
  ASSERT_TRUE(registry->delete_user_value("QV_TEST_REG_PLAIN"));
  EXPECT_EQ(read_env_value(RegistryScope::user, L"QV_TEST_REG_PLAIN"), std::nullopt);
  EXPECT_EQ(registry->delete_user_value("QV_TEST_REG_PLAIN").error().text, "value not found");
  EXPECT_TRUE(registry->broadcast_environment_change()) << registry->broadcast_environment_change().error().message();
}

// What a newly opened terminal gets: machine values, then user values over them, expanded,
// the user Path after the machine Path, and the profile variables this process has.
TEST(WindowsSession, FreshEnvironmentFromTheKeys) {
  TempFolder temp;
  const std::string profile = temp.folder("Zoë 测试");
  const std::string user_bin = temp.folder("Zoë 测试\\user-bin");
  RestoredProcessVariable userprofile(L"USERPROFILE", utf8_to_wide(profile));
  RestoredProcessVariable process_only(L"QV_TEST_PROCESS_ONLY", L"1");
  RestoredEnvValue user_path(RegistryScope::user, L"Path");
  RestoredEnvValue home(RegistryScope::user, L"QV_TEST_SESSION_HOME");
  RestoredEnvValue machine_plain(RegistryScope::machine, L"QV_TEST_SESSION_BOTH");
  RestoredEnvValue user_plain(RegistryScope::user, L"QV_TEST_SESSION_BOTH");
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"Path", {REG_EXPAND_SZ, L"%USERPROFILE%\\user-bin"}));
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"QV_TEST_SESSION_HOME", {REG_EXPAND_SZ, L"%USERPROFILE%\\home"}));
  ASSERT_TRUE(write_env_value(RegistryScope::machine, L"QV_TEST_SESSION_BOTH", {REG_SZ, L"machine"}));
  ASSERT_TRUE(write_env_value(RegistryScope::user, L"QV_TEST_SESSION_BOTH", {REG_SZ, L"user"}));

  // The machine Path as Windows would expand it for the new session.
  auto machine_path = read_env_value(RegistryScope::machine, L"Path");
  ASSERT_TRUE(machine_path);
  wchar_t expanded[32767];
  ASSERT_GT(ExpandEnvironmentStringsW(machine_path->text.c_str(), expanded, 32767), 0u);

  EnvMap fresh = fresh_session_env(Env::from_process());
  EXPECT_EQ(fresh.at("PATH"), wide_to_utf8(expanded) + ";" + user_bin);
  EXPECT_EQ(fresh.at("qv_test_session_home"), profile + "\\home");
  EXPECT_EQ(fresh.at("QV_TEST_SESSION_BOTH"), "user");
  EXPECT_EQ(fresh.at("USERPROFILE"), profile);
  EXPECT_EQ(fresh.count("QV_TEST_PROCESS_ONLY"), 0u);
  EXPECT_TRUE(fresh.count("PATHEXT"));

  // Programs are found by PATHEXT, on this program's Path or the session's.
  Env own = Env::from_process();
  FreshSession session(own);
  auto cmd = session.which("cmd", {});
  ASSERT_TRUE(cmd);
  EXPECT_TRUE(ascii_lower(*cmd).ends_with("\\cmd.exe")) << *cmd;
  EXPECT_EQ(session.which("qv-no-such-program", {}), std::nullopt);
}

// The OS row of the environment check: Windows' own version with its build number.
TEST(WindowsOs, VersionWithTheBuildInTheOsRow) {
  WindowsOsVersionSource source;
  auto version = source.version();
  auto build = source.build();
  ASSERT_TRUE(version && build);
  EXPECT_TRUE(std::regex_match(*version, std::regex(R"(\d+\.\d+\.\d+)"))) << *version;
  EXPECT_TRUE(version->ends_with("." + std::to_string(*build)));
  EXPECT_TRUE(source.elevated().has_value());

  AppConfig config = load_app_config("", "")->config;
  auto ctx = CheckContext::for_machine(config, Env::from_process(), nullptr, Platform::windows);
  CheckResult row = check_os(*ctx);
  EXPECT_EQ(row.params["version"], *version);
  EXPECT_EQ(row.params["build"], std::to_string(*build));
  EXPECT_EQ(row.code, *build >= config.requirements.os.windows.min_build ? "os.ok" : "os.too_old");
  ASSERT_FALSE(row.details.empty());
  EXPECT_EQ(row.details[0], "windows " + *version + " (build " + std::to_string(*build) + ")");
  EXPECT_EQ(to_json(detect_os_info(Env::from_process()))["build"], *build);
}

TEST(WindowsProcesses, ListHasThisProcessWithItsPath) {
  auto list = make_process_list()->list();
  ASSERT_TRUE(list) << list.error().message();
  const std::string exe = running_executable_path();
  ASSERT_FALSE(exe.empty());
  const ProcessEntry* self = nullptr;
  for (const auto& p : *list)
    if (p.pid == GetCurrentProcessId()) self = &p;
  ASSERT_TRUE(self);
  EXPECT_EQ(ascii_lower(self->name), ascii_lower(path_to_utf8(path_from_utf8(exe).filename())));
  EXPECT_EQ(ascii_lower(self->exe_path), ascii_lower(exe));
  EXPECT_TRUE(self->parent_pid);
}

// Every check of a tool's .cmd runs in a cmd.exe of ours, often while the
// verification scans for the user's open terminals: that one is not theirs.
TEST(WindowsProcesses, TerminalScanLeavesOutTheCmdThisProgramStarted) {
  wchar_t system_dir[MAX_PATH];
  UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring cmd = std::wstring(system_dir, length) + L"\\cmd.exe";
  // Held suspended, so it is there while the list is read, whatever the machine's speed.
  std::wstring line = L"cmd.exe /d /c exit";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  ASSERT_TRUE(CreateProcessW(cmd.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW | CREATE_SUSPENDED, nullptr, nullptr,
                             &startup, &info));
  const uint32_t child = info.dwProcessId;
  auto processes = make_process_list();
  auto listed = [&](const std::vector<TerminalProcess>& found) {
    return std::any_of(found.begin(), found.end(), [&](const TerminalProcess& t) { return t.pid == child; });
  };
  const auto found = scan_terminals(*processes, Platform::windows);
  auto all = processes->list();
  TerminateProcess(info.hProcess, 1);
  WaitForSingleObject(info.hProcess, 5000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  ASSERT_TRUE(all);
  // The list has it, as a terminal by its name; the scan leaves it out as ours.
  EXPECT_TRUE(listed(find_terminals(*all, Platform::windows))) << to_json(find_terminals(*all, Platform::windows)).dump();
  EXPECT_FALSE(listed(found)) << to_json(found).dump();
}

TEST(WindowsPaths, OwnFileKnownFoldersAndResources) {
  const std::string exe = running_executable_path();
  EXPECT_TRUE(ascii_lower(exe).ends_with(".exe")) << exe;
  EXPECT_TRUE(std::filesystem::is_regular_file(path_from_utf8(exe)));
  Env env = Env::for_platform(Platform::windows);
  EXPECT_EQ(default_resource_dir(env), path_to_utf8(path_from_utf8(exe).parent_path()));

  KnownFolders known = read_known_folders();
  EXPECT_TRUE(std::filesystem::path(path_from_utf8(known.roaming_app_data)).is_absolute()) << known.roaming_app_data;
  EXPECT_TRUE(std::filesystem::path(path_from_utf8(known.local_app_data)).is_absolute()) << known.local_app_data;
  // Without the variables, the known folders decide.
  AppPaths paths = resolve_app_paths(Platform::windows, env, "", known);
  EXPECT_EQ(paths.config_dir, known.roaming_app_data + "\\com.quillmarsh.vidodivazu");
}

TEST(WindowsOpener, NothingToOpenWithIsAnError) {
  auto opener = make_desktop_opener();
  EXPECT_EQ(opener->secret_link_route("ccswitch"), LinkRoute::handler_arguments);
  Status opened = opener->open("qv-no-such-scheme-4711:x");
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().text.starts_with("cannot open qv-no-such-scheme-4711:x: ")) << opened.error().text;
}

namespace {

// A URL protocol class key of the test's own under HKCU\Software\Classes, deleted again.
struct TestProtocolKey {
  std::wstring path;
  explicit TestProtocolKey(std::wstring scheme) : path(L"Software\\Classes\\" + std::move(scheme)) {}
  ~TestProtocolKey() { RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str()); }
  bool set(const std::wstring& subkey, const wchar_t* name, const std::wstring& text) const {
    HKEY key = nullptr;
    const std::wstring full = subkey.empty() ? path : path + L"\\" + subkey;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, full.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
      return false;
    bool ok = RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok;
  }
};

}  // namespace

// The opener asks the class keys before a link is offered, not ShellExecute's answer.
TEST(WindowsOpener, SchemeHandlerFromTheUrlProtocolKeys) {
  auto opener = make_desktop_opener();
  EXPECT_EQ(opener->scheme_handler("qv-no-such-scheme-4711"), std::nullopt);

  TestProtocolKey key(L"qv-test-scheme-4711");
  // A class with a command but without "URL Protocol" is no link scheme.
  ASSERT_TRUE(key.set(L"shell\\open\\command", nullptr, L"\"C:\\Program Files\\Zoë CC\\cc-switch.exe\" \"%1\""));
  EXPECT_EQ(opener->scheme_handler("qv-test-scheme-4711"), std::nullopt);
  ASSERT_TRUE(key.set(L"", L"URL Protocol", L""));
  auto handler = opener->scheme_handler("qv-test-scheme-4711");
  ASSERT_TRUE(handler);
  EXPECT_EQ(handler->program, "C:\\Program Files\\Zoë CC\\cc-switch.exe");

  auto reader = make_registry_reader();
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->value("HKCU\\Software\\Classes\\qv-test-scheme-4711", "URL Protocol"), "");
  EXPECT_EQ(reader->value("HKCU\\Software\\Classes\\qv-test-scheme-4711", "No Such Value"), std::nullopt);
  EXPECT_EQ(reader->value("HKXX\\Software", ""), std::nullopt);
}

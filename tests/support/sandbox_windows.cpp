/*
 * Builds a user profile for tests on Windows and runs the program under test with a chosen
 * environment. The constructor makes the folders, env() describes them as a set of variables, and
 * run_cli starts the binary with the variables it is handed. run_cli takes nothing from the
 * Sandbox it receives, so the caller must pass box.env(), or a changed copy of it, for the program
 * to see the sandbox.
 */
#include <windows.h>

#include <atomic>
#include <random>

#include "core/digest.hpp"
#include "core/text.hpp"
#include "process/runner.hpp"
#include "support/sandbox.hpp"

namespace qv::test {

namespace {

std::string utf8(const std::filesystem::path& path) {
  auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

std::filesystem::path system_folder() {
  wchar_t buffer[MAX_PATH] = {};
  // On success the size leaves out the terminating null, so it is the exact length of the path.
  UINT size = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::filesystem::path(std::wstring(buffer, size));
}

}  // namespace

Sandbox::Sandbox() {
  // Random bytes in the name keep tests that run at the same time in separate folders.
  unsigned char bytes[6];
  random_bytes(bytes, sizeof bytes);
  root_ = std::filesystem::temp_directory_path() /
          ("qv-test-" + to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes)));
  std::filesystem::create_directories(home());
  std::filesystem::create_directories(root_ / "sysbin");
}

// A new user's environment: the profile in the sandbox, Windows' own folders
// on Path and nothing else, so the machine's installs never leak into a test.
Env Sandbox::env() const {
  Env env;
  env.home = utf8(home());
  const std::string system = utf8(system_folder());
  // The Windows folder is the parent of the system folder: C:\Windows\System32 gives C:\Windows.
  const std::string windows = utf8(system_folder().parent_path());
  env.vars["USERPROFILE"] = env.home;
  env.vars["APPDATA"] = utf8(home() / "AppData" / "Roaming");
  env.vars["LOCALAPPDATA"] = utf8(home() / "AppData" / "Local");
  env.vars["TEMP"] = env.vars["TMP"] = utf8(root_);
  env.vars["SystemRoot"] = windows;
  env.vars["windir"] = windows;
  env.vars["ComSpec"] = system + "\\cmd.exe";
  env.vars["PATHEXT"] = ".COM;.EXE;.BAT;.CMD";
  // sysbin stands first, so a Path search meets a program placed there before Windows' own of the
  // same name.
  env.vars["Path"] = sysbin() + ";" + system + ";" + windows;
  return env;
}

CliRun run_cli(const Sandbox& box, const std::vector<std::string>& args, const Env& env,
               const std::string& stdin_text) {
  (void)box;
  CliRun result;
  // Nothing is started for a test that passes input; it finds this text in err instead.
  if (!stdin_text.empty()) {
    result.err = "standard input is not passed to the program in the Windows tests";
    return result;
  }
  RunSpec spec = RunSpec::of(QV_BINARY, args);
  spec.clear_env = true;
  spec.env = env.vars;
  spec.timeout = std::chrono::seconds(60);
  auto out = qv::run(spec);
  if (!out) {
    result.err = out.error().message();
    return result;
  }
  // A run that ends without an exit code is reported as -1.
  result.exit_code = out->exit_code.value_or(-1);
  result.out = out->stdout_text;
  result.err = out->stderr_text;
  return result;
}

}  // namespace qv::test

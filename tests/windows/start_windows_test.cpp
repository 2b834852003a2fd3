// How an office user starts the Windows program, and how a terminal runs it: the
// Start-menu start opens Edge's app window on a one-use address; the console twin
// hands a terminal the program's output and exit code.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "core/fs_path.hpp"
#include "core/json.hpp"
#include "process/runner.hpp"
#include "shell/tray.hpp"
#include "support/sandbox.hpp"
#include "support/wine_gaps.hpp"

namespace {

using qv::test::Sandbox;
using nlohmann::json;

const wchar_t* kEdgeAppPaths = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe";

// Edge is not in Wine: the stand-in browser takes its App Paths entry for the test.
struct StandInEdge {
  explicit StandInEdge(const std::string& program) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, kEdgeAppPaths, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    const std::wstring value = qv::utf8_to_wide(program);
    RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }
  ~StandInEdge() { RegDeleteKeyW(HKEY_CURRENT_USER, kEdgeAppPaths); }
};

std::vector<json> lines_of(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(json::parse(line, nullptr, false));
  return lines;
}

std::string console_twin() {
  std::string program = QV_BINARY;
  return program.replace(program.size() - 4, 4, ".com");
}

}  // namespace

TEST(WindowsStart, TheStartMenuStartOpensEdgesAppWindowOnAOneUseAddress) {
  Sandbox box;
  const std::filesystem::path record = QV_STAND_IN_EDGE_RECORD;
  std::filesystem::remove(record);
  StandInEdge edge(QV_STAND_IN_EDGE);

  // No arguments: the start from the Start menu.
  auto run = qv::test::run_cli(box, {}, box.env());
  EXPECT_EQ(run.exit_code, 0) << run.out << run.err;

  auto starts = lines_of(record);
  ASSERT_EQ(starts.size(), 1u) << run.err;
  const json& page = starts[0];
  const std::string profile = box.env().vars.at("LOCALAPPDATA") + "\\com.quillmarsh.vidodivazu\\app-window";
  EXPECT_EQ(page["args"], json({"--app=<address>", "--user-data-dir=" + profile, "--no-first-run",
                                "--no-default-browser-check"}));
  const std::string address = page.value("address", "");
  EXPECT_EQ(address.rfind("http://127.0.0.1:", 0), 0u) << address;
  EXPECT_EQ(address.find("token"), std::string::npos) << "the token stays off Edge's command line";
  EXPECT_EQ(page["trade"], 200);
  EXPECT_EQ(page["tradeAgain"], 403);
  EXPECT_EQ(page["call"], true);
  EXPECT_EQ(page["events"], 200);
  // Neither the start address nor the token reaches the output (the log's lines go there too).
  for (const char* secret : {"start=", "token"}) EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
}

TEST(WindowsStart, QuitInTheTrayIconsMenuEndsTheProgramWhileItsWindowIsOpen) {
  Sandbox box;
  const std::filesystem::path record = QV_STAND_IN_EDGE_RECORD;
  std::filesystem::remove(record);
  StandInEdge edge(QV_STAND_IN_EDGE);
  auto running = std::async(std::launch::async, [&] { return qv::test::run_cli(box, {}, box.env()); });

  // Once the page holds its event stream, Quit is chosen as the menu sends it.
  auto waited = [start = std::chrono::steady_clock::now()] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return std::chrono::steady_clock::now() - start > std::chrono::seconds(30);
  };
  while (lines_of(record).empty())
    if (waited()) break;
  HWND tray = nullptr;
  while (!(tray = FindWindowW(qv::shell::kTrayWindowClass, nullptr)))
    if (waited()) break;
  ASSERT_FALSE(lines_of(record).empty()) << "no page came";
  ASSERT_NE(tray, nullptr) << "no tray window";
  const auto quit = std::chrono::steady_clock::now();
  PostMessageW(tray, WM_COMMAND, qv::shell::kTrayQuitCommand, 0);
  auto run = running.get();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  // Well before the page would have closed (1.5 s) and the grace after it (10 s).
  EXPECT_LT(std::chrono::steady_clock::now() - quit, std::chrono::seconds(5));
}

TEST(WindowsStart, ASecondStartOpensAWindowOnTheRunningCopy) {
  QV_SKIP_WITHOUT(tcp_owner);
  Sandbox box;
  const std::filesystem::path record = QV_STAND_IN_EDGE_RECORD;
  std::filesystem::remove(record);
  StandInEdge edge(QV_STAND_IN_EDGE);
  auto first = std::async(std::launch::async, [&] { return qv::test::run_cli(box, {}, box.env()); });
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (lines_of(record).empty() && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));

  // The running copy's user owns the port its note names (the TCP table says so), so it is asked.
  auto second = qv::test::run_cli(box, {}, box.env());
  EXPECT_EQ(second.exit_code, 0) << second.err;
  EXPECT_EQ(first.get().exit_code, 0);
  auto starts = lines_of(record);
  ASSERT_EQ(starts.size(), 2u);
  const std::string a = starts[0].value("address", ""), b = starts[1].value("address", "");
  EXPECT_EQ(a.substr(0, a.find('?')), b.substr(0, b.find('?'))) << "one bridge serves both windows";
  EXPECT_EQ(starts[1]["trade"], 200);
}

TEST(WindowsStart, TheConsoleTwinGivesATerminalTheOutputAndTheExitCode) {
  Sandbox box;
  const struct {
    std::vector<std::string> args;
    int exit_code;
    const char* out;
    const char* err;
  } cases[] = {
      {{"invoke", "get_app_info"}, 0, "\"platform\": \"windows\"", ""},
      {{"invoke", "open_external", R"({"url": "file:///C:/Windows/win.ini"})"}, 1, "\"invalid_input\"", ""},
      {{"invoke", "no_such_command"}, 2, "", "no_such_command"},
      {{"--version"}, 0, "0.1.0", ""},
  };
  for (const auto& c : cases) {
    qv::RunSpec spec = qv::RunSpec::of(console_twin(), c.args);
    spec.clear_env = true;
    spec.env = box.env().vars;
    spec.timeout = std::chrono::seconds(60);
    auto out = qv::run(spec);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->exit_code.value_or(-1), c.exit_code) << c.args[0] << " " << out->stdout_text << out->stderr_text;
    EXPECT_NE(out->stdout_text.find(c.out), std::string::npos) << out->stdout_text;
    EXPECT_NE(out->stderr_text.find(c.err), std::string::npos) << out->stderr_text;
  }
}

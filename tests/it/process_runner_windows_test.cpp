// The runner on Windows with real child processes: batch files under cmd.exe,
// PATHEXT look-up, the environment block, job objects. The test program itself
// is the child these tests start (see kChild below).
#ifdef _WIN32
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/json.hpp"
#include "process/runner.hpp"

using namespace qv;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The first call, with no buffer, returns how many UTF-16 units are needed; the second fills a
// string of that size. The length is passed explicitly, so the text needs no terminating zero and
// none is counted. "ü" is two bytes going in and one unit coming out; empty text gives an empty
// string.
std::wstring widen(std::string_view text) {
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

// The reverse of widen, with the same measure-then-fill pair of calls: "中" is one unit going in
// and three bytes coming out.
std::string narrow(std::wstring_view text) {
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// Raw bytes go straight to the handle. The C runtime's text mode would turn "\n" into "\r\n", and
// the tests compare the output byte for byte.
void write_to(DWORD which, std::string_view text) {
  DWORD n = 0;
  WriteFile(GetStdHandle(which), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

std::string self_path() {
  wchar_t path[MAX_PATH * 2];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH * 2);
  // n is the length without the terminating zero, so the view ends exactly at the end of the path.
  return narrow(std::wstring_view(path, n));
}

// Starts this program again in `mode`, with our standard streams, and returns its handle.
HANDLE start_self(const wchar_t* mode) {
  // CreateProcessW below gets no environment of its own and so passes on this process's block. The
  // mode must therefore be set here before the call.
  SetEnvironmentVariableW(L"QV_RUNNER_TEST_CHILD", mode);
  // The quotes keep a path with spaces in one piece. The line is a modifiable string because
  // CreateProcessW may write into the buffer it is given.
  std::wstring line = L"\"" + widen(self_path()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  // These handles, together with TRUE for handle inheritance in the call, give the new process the
  // same pipe ends as this one. The "leave" mode depends on that: the pipes stay open after it has
  // exited.
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION info{};
  // 90 is none of the exit codes the tests expect, so a failed start shows up as a wrong exit code
  // in the run.
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &info))
    ExitProcess(90);
  // Only the process handle goes to the caller, who owns it; the thread handle has no further use.
  CloseHandle(info.hThread);
  return info.hProcess;
}

// With QV_RUNNER_TEST_CHILD set, this program does one small thing as a
// child of the runner and ends before the tests' own main starts.
[[maybe_unused]] const bool kChild = [] {
  // This runs while the program's static objects are set up. A normal test run has no such
  // variable, gets false and goes on to main; a child never returns from here.
  wchar_t buffer[32];
  DWORD n = GetEnvironmentVariableW(L"QV_RUNNER_TEST_CHILD", buffer, 32);
  // When the value fits, n is its length without the terminating zero, so at most 31. A value that
  // is too long gives the size it would need, which is 32 or more, and the buffer can't be used.
  if (n == 0 || n >= 32) return false;
  const std::wstring mode(buffer, n);
  if (mode == L"args") {  // its arguments as the C runtime reads them, as JSON
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    json args = json::array();
    // Entry 0 is the program itself, so the arguments start at 1.
    for (int i = 1; i < count; ++i) args.push_back(narrow(argv[i]));
    write_to(STD_OUTPUT_HANDLE, args.dump() + "\n");
  } else if (mode == L"env") {  // its environment block, one entry a line
    const wchar_t* block = GetEnvironmentStringsW();
    // The entries lie one after another, each ended by a zero, and an empty entry closes the
    // block. Adding 1 to the length steps over the zero to the next entry.
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1)
      write_to(STD_OUTPUT_HANDLE, narrow(entry) + "\n");
  } else if (mode == L"lines") {
    // Three awkward cases for a line reader at once: a line ending in "\r\n", a last line without
    // an ending, and bytes that are not UTF-8. Exit code 7 shows that a code other than 0 is
    // passed through.
    write_to(STD_OUTPUT_HANDLE, "a\r\nb");
    write_to(STD_ERROR_HANDLE, "bad \xff\xfe bytes\n");
    ExitProcess(7);
  } else if (mode == L"flood") {  // more than any pipe holds, on both streams
    // Each line is 1,000 bytes, so 2,000 of them make 2,000,000 bytes per stream. All of stderr is
    // written before stdout begins: a reader that waited for the end of stdout first would leave
    // this child stuck in its write, and both would wait forever.
    const std::string line = std::string(999, 'x') + "\n";
    for (int i = 0; i < 2000; ++i) write_to(STD_ERROR_HANDLE, line);
    for (int i = 0; i < 2000; ++i) write_to(STD_OUTPUT_HANDLE, line);
  } else if (mode == L"sleep") {  // says who it is, then outlasts any test
    // The id is written before the sleep, so the test learns it while the process is still
    // running.
    write_to(STD_OUTPUT_HANDLE, std::to_string(GetCurrentProcessId()) + "\n");
    Sleep(60'000);
  } else if (mode == L"hold") {  // holds the pipes it was given
    Sleep(60'000);
  } else if (mode == L"leave") {  // leaves one behind that holds the pipes, and says which
    // The new process is started with "hold" and sleeps on, while this one reports the id and
    // exits with 0 straight away.
    HANDLE left = start_self(L"hold");
    write_to(STD_OUTPUT_HANDLE, std::to_string(GetProcessId(left)) + "\n");
  } else if (mode == L"handle") {  // whether the handle named by its argument came along
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
    // An inherited handle has the same numeric value in the child as in the parent, so passing the
    // number as decimal text is enough to try it.
    HANDLE h = reinterpret_cast<HANDLE>(static_cast<uintptr_t>(std::stoull(narrow(argv[1]))));
    LARGE_INTEGER size{};
    // The size is compared as well because the same number could belong to some unrelated handle
    // of this process. Only the test's own file has 12345 bytes.
    bool leaked = GetFileSizeEx(h, &size) && size.QuadPart == 12345;
    write_to(STD_OUTPUT_HANDLE, leaked ? "leaked\n" : "clean\n");
  }
  // Modes that did not exit on their own end here with 0, and so would an unknown one. In none of
  // them do the tests start.
  ExitProcess(0);
}();

// A folder of the test's own, removed at its end.
class Folder {
 public:
  Folder() {
    static std::atomic<int> counter{0};
    // The process id keeps apart test programs running at the same time, the counter keeps apart
    // folders within one of them.
    root_ = fs::temp_directory_path() /
            ("qv-runner-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++));
    fs::create_directories(root_);
  }
  ~Folder() {
    // The overload that takes an error code doesn't throw. An exception leaving a destructor would
    // end the whole test program.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }
  // Only builds the name, in UTF-8, and creates nothing, so it also serves for paths that are
  // meant to be missing.
  std::string path(const std::string& relative) const { return narrow((root_ / widen(relative)).native()); }
  std::string write(const std::string& relative, const std::string& content) const {
    fs::path file = root_ / widen(relative);
    fs::create_directories(file.parent_path());
    // Binary mode keeps "\r\n" as the caller wrote it. The stream is a temporary, closed at the
    // end of this statement, so the file is complete before a child opens it.
    std::ofstream(file, std::ios::binary) << content;
    return narrow(file.native());
  }

 private:
  fs::path root_;
};

// Runs this program in `mode`; batch files name it as %QV_SELF%, which cmd.exe
// expands without the code page it reads the file in.
RunSpec self(const std::string& mode, std::vector<std::string> args = {}) {
  RunSpec spec = RunSpec::of(self_path(), std::move(args));
  // Set in the spec only, not in this process, so the tests' own environment stays without a mode.
  spec.env["QV_RUNNER_TEST_CHILD"] = mode;
  spec.env["QV_SELF"] = self_path();
  return spec;
}

// A failed open counts as ended. An ended process can still be opened while someone holds a handle
// to it, so a successful open is followed by a wait, of at most three seconds, for its exit.
bool gone(DWORD pid) {
  HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
  if (!h) return true;
  bool ended = WaitForSingleObject(h, 3000) == WAIT_OBJECT_0;
  CloseHandle(h);
  return ended;
}

// Walks a snapshot of all processes and gives 0 when the id is not in it. It has to be called
// while the process is alive, since an ended one is no longer listed.
DWORD parent_of(DWORD pid) {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  PROCESSENTRY32W entry{};
  // Process32FirstW fails unless the structure's size is filled in beforehand.
  entry.dwSize = sizeof entry;
  DWORD parent = 0;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry))
    if (entry.th32ProcessID == pid) parent = entry.th32ParentProcessID;
  CloseHandle(snapshot);
  return parent;
}

}  // namespace

TEST(ProcessRunnerWindows, ArgumentsArriveExactly) {
  Folder box;
  // The shape of npm's shims: a batch file that hands %* to a program.
  const std::string shim = box.write("npm shims (x86)\\echo args.cmd", "@\"%QV_SELF%\" %*\r\n");
  struct Case {
    std::string program;
    std::vector<std::string> args;
  };
  // The first case starts the program directly, so quotes, line breaks and percent signs must
  // survive. The second goes through cmd.exe, where "&", "|", "<" and ">" would act if they were
  // not quoted: "x&echo INJECTED" would then print a line of its own and spoil the comparison.
  const Case cases[] = {
      {self_path(),
       {"say \"hi\"", "\\\"", "trailing\\", "C:\\Program Files\\node\\", "", "tab\there", "new\nline",
        "%PATH% !x! ^ & | < >", "ünïcödé 中文"}},
      {shim,
       {"install", "-g", "@openai/codex@latest", "--registry=https://registry.npmmirror.com/",
        "C:\\Program Files (x86)\\tools\\", "two words", "back\\slash\\\\inside", "", "R&D|x<y>z (1)", "a=b,c;d",
        "ünïcödé 中文", "x&echo INJECTED", "R&D"}},
  };
  for (const auto& c : cases) {
    RunSpec spec = self("args", c.args);
    // Replaces the program self() put in. For the batch file, QV_SELF still leads back to this
    // program, so both cases end in the "args" mode.
    spec.program = c.program;
    auto out = run(spec);
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->exit_code, 0) << out->stderr_text;
    // Comparing the whole JSON text also catches an empty argument that was lost or one argument
    // split into two.
    EXPECT_EQ(out->stdout_text, json(c.args).dump() + "\n") << c.program;
  }
}

TEST(ProcessRunnerWindows, BatchArgumentsCmdWouldActOnAreRefusedBeforeAnythingRuns) {
  Folder box;
  const std::string marker = box.path("ran.txt");
  RunSpec spec = RunSpec::of(box.write("shim dir\\mark.cmd", "@echo ran> \"%QV_MARKER%\"\r\n"));
  spec.env["QV_MARKER"] = marker;
  // Each value holds at least one character that the runner refuses for batch files: percent sign,
  // exclamation mark, double quote, caret, line feed or carriage return. The harmless "--ok" comes
  // first, so looking at the first argument alone would not be enough.
  for (const std::string bad : {"%PATH%", "!PATH!", "say \"hi\" & calc", "a^b", "two\nlines", "cr\r"}) {
    spec.args = {"--ok", bad};
    auto out = run(spec);
    ASSERT_FALSE(out) << bad;
    EXPECT_EQ(out.error().code(), "invalid_input") << bad;
  }
  EXPECT_FALSE(fs::exists(widen(marker)));
  // Without this run, a broken batch file would also leave no marker, and the check above would
  // prove nothing.
  spec.args = {"--ok"};
  ASSERT_TRUE(run(spec));  // the shim itself works
  EXPECT_TRUE(fs::exists(widen(marker)));
}

TEST(ProcessRunnerWindows, BareNamesAreLookedUpWithPathext) {
  Folder box;
  box.write("first\\qvtool.cmd", "@echo first\r\n");
  box.write("second\\qvtool.cmd", "@echo second\r\n");
  // An empty file is enough here: this one is only looked up, never started.
  box.write("second\\qvtool.exe", "");
  // Windows' usual PATHEXT has .COM ahead of .EXE, so a look-up that asked only whether the name
  // exists would stop at this folder.
  box.write("second\\qvtool.com\\placeholder", "");  // a folder is never the program
  const std::string first = box.path("first"), second = box.path("second");
  struct Case {
    std::string program;
    std::string path;
    std::optional<std::string> pathext;
    std::string found;  // empty: command_not_found
  };
  const Case cases[] = {
      {"qvtool", first + ";" + second, std::nullopt, first + "\\qvtool.cmd"},  // folder order first
      {"qvtool", second + ";" + first, std::nullopt, second + "\\qvtool.exe"},  // .EXE before .CMD by default
      {"qvtool", second, ".CMD;.EXE", second + "\\qvtool.cmd"},
      {"qvtool.cmd", second, ".EXE", second + "\\qvtool.cmd"},  // an extension of its own
      {"qvtool", first, ".EXE", ""},
      {"qvtool.exe", first, std::nullopt, ""},
      {"qvtool", "", std::nullopt, ""},
  };
  for (const auto& c : cases) {
    RunSpec spec = RunSpec::of(c.program);
    // Nothing but the case's own PATH and PATHEXT is left. With nullopt there is no PATHEXT at
    // all, and the runner's default order applies.
    spec.clear_env = true;
    spec.env["PATH"] = c.path;
    if (c.pathext) spec.env["PATHEXT"] = *c.pathext;
    auto found = resolve_program(spec);
    if (c.found.empty()) {
      ASSERT_FALSE(found) << c.program << " on " << c.path;
      EXPECT_EQ(found.error().code(), "command_not_found");
      EXPECT_EQ(run(spec).error().code(), "command_not_found");
    } else {
      ASSERT_TRUE(found) << c.program << " on " << c.path;
      // Compares the files, not the spelling, so a result ending in ".EXE" matches "qvtool.exe".
      EXPECT_TRUE(fs::equivalent(widen(*found), widen(c.found))) << *found;
    }
  }

  // The environment's PATH and PATHEXT decide, whatever the case of their names.
  Env inherited;
  inherited.vars = {{"Path", first}, {"PathExt", ".CMD"}, {"QV_KEPT", "kept"}};
  RunSpec spec = RunSpec::of("qvtool");
  spec.inherited = &inherited;
  auto out = run(spec);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->stdout_text, "first\n");
  // The override replaces the inherited "Path", while PATHEXT is still the inherited ".CMD". That
  // is why the second folder's batch file runs and not the empty qvtool.exe beside it.
  spec.env["PATH"] = second;
  out = run(spec);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->stdout_text, "second\n");
}

TEST(ProcessRunnerWindows, EnvironmentIsInheritedClearedAndOverriddenWhateverTheCase) {
  Folder box;
  // Set in this process itself, so it reaches a child only when the spec names no other
  // environment to inherit.
  SetEnvironmentVariableW(L"QV_PARENT_ONLY", L"ours");
  Env inherited;
  inherited.vars = {{"Path", "C:\\old"}, {"QV_KEPT", "kept"}, {"SystemRoot", "C:\\Windows"}};
  struct Case {
    const Env* inherited;
    bool clear;
    std::vector<std::string> present;
    std::vector<std::string> absent;  // names
  };
  const std::string path_line = "PATH=" + box.path("new");
  // With no inherited environment given, the child starts from this process's own; a given one
  // takes its place entirely; clearing drops that too and leaves only what the spec sets.
  const Case cases[] = {
      {nullptr, false, {"QV_PARENT_ONLY=ours", path_line}, {"QV_KEPT"}},
      {&inherited, false, {"QV_KEPT=kept", path_line}, {"QV_PARENT_ONLY"}},
      {&inherited, true, {path_line}, {"QV_PARENT_ONLY", "QV_KEPT"}},
  };
  for (const auto& c : cases) {
    RunSpec spec = self("env");
    spec.inherited = c.inherited;
    spec.clear_env = c.clear;
    spec.env["PATH"] = box.path("new");
    auto out = run(spec);
    ASSERT_TRUE(out) << out.error().message();
    std::vector<std::string> lines, paths;
    for (size_t start = 0, nl; (nl = out->stdout_text.find('\n', start)) != std::string::npos; start = nl + 1)
      lines.push_back(out->stdout_text.substr(start, nl - start));
    // The comparison ignores letter case, so a leftover "Path=C:\old" would be collected as well
    // and make two entries where one is expected.
    for (const auto& line : lines)
      if (_strnicmp(line.c_str(), "PATH=", 5) == 0) paths.push_back(line);
    // One PATH, under the override's name: Path was replaced, not joined by a second entry.
    EXPECT_EQ(paths, std::vector<std::string>{path_line}) << out->stdout_text;
    for (const auto& entry : c.present)
      EXPECT_NE(std::find(lines.begin(), lines.end(), entry), lines.end()) << entry << " in\n" << out->stdout_text;
    for (const auto& name : c.absent)
      EXPECT_EQ(out->stdout_text.find(name + "="), std::string::npos) << name << " in\n" << out->stdout_text;
  }
  // Takes the variable out again, so tests that run later in this process don't inherit it.
  SetEnvironmentVariableW(L"QV_PARENT_ONLY", nullptr);
}

TEST(ProcessRunnerWindows, CancelAndTimeLimitEndTheWholeTree) {
  Folder box;
  // cmd.exe running a batch file that runs a program: the tree npm.cmd makes.
  const std::string shim = box.write("tree dir\\sleeper.cmd", "@\"%QV_SELF%\"\r\n");
  enum class How { cancel, time_limit };
  for (How how : {How::cancel, How::time_limit}) {
    RunSpec spec = self("sleep");
    spec.program = shim;
    // The limit that is not being tested lies far off: in the cancel case, 30 seconds leave the
    // signal at about 200 ms plenty of time to come first.
    spec.timeout = how == How::time_limit ? 2s : 30s;
    CancelSignal cancel;
    std::atomic<DWORD> sleeper{0}, shell{0};
    std::thread firer;
    auto out = run_streaming(
        spec,
        [&](OutputStream, const std::string& line) {
          // The sleeper's only line is its process id. Its parent, the cmd.exe in between, is
          // looked up now because both are still running.
          sleeper = static_cast<DWORD>(std::stoul(line));
          shell = parent_of(sleeper);
          // Firing from another thread lets this callback return first, so the signal arrives
          // while the run is waiting on a sleeping child.
          if (how == How::cancel) firer = std::thread([&] {
            std::this_thread::sleep_for(200ms);
            cancel.fire();
          });
        },
        &cancel);
    // Only the cancel case starts the thread. It is joined before the first ASSERT, which may
    // leave the test: destroying a thread that was not joined ends the program.
    if (firer.joinable()) firer.join();
    ASSERT_TRUE(out) << out.error().message();
    EXPECT_EQ(out->ending, how == How::cancel ? RunEnding::cancelled : RunEnding::timed_out);
    EXPECT_FALSE(out->exit_code);
    EXPECT_LT(out->duration_ms, 6000u);  // not the minute the sleeper wanted
    // An id of 0 would mean the line never came, and gone(0) would be true without proving
    // anything.
    ASSERT_NE(sleeper.load(), 0u);
    EXPECT_NE(shell.load(), 0u);
    EXPECT_TRUE(gone(sleeper)) << "the program the batch file started";
    EXPECT_TRUE(gone(shell)) << "cmd.exe";
  }
}

TEST(ProcessRunnerWindows, WhatTheChildLeavesRunningDoesNotHoldTheRun) {
  // A normal exit ends the run after the drain window; the process left
  // behind is not the run's to kill, as on POSIX.
  auto out = run(self("leave"));
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->ending, RunEnding::exited);
  EXPECT_EQ(out->exit_code, 0);
  // The process left behind keeps the pipes open for a minute. A run that waited for the end of
  // the output would take that long.
  EXPECT_LT(out->duration_ms, 3000u);
  ASSERT_FALSE(out->stdout_text.empty());
  DWORD left = static_cast<DWORD>(std::stoul(out->stdout_text));
  HANDLE h = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, left);
  ASSERT_NE(h, nullptr);
  // A wait of zero length only asks: WAIT_TIMEOUT means the process has not ended.
  EXPECT_EQ(WaitForSingleObject(h, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "still running";
  // The test started it, so the test ends it; otherwise it would sleep on after the test is over.
  TerminateProcess(h, 0);
  CloseHandle(h);
}

TEST(ProcessRunnerWindows, BothStreamsAreReadAsLinesWithoutDeadlock) {
  std::vector<std::pair<OutputStream, std::string>> seen;
  auto out = run_streaming(self("lines"), [&](OutputStream s, const std::string& l) { seen.emplace_back(s, l); });
  ASSERT_TRUE(out) << out.error().message();
  // "\r\n" arrives as "\n", and the unfinished last line "b" gets an ending.
  EXPECT_EQ(out->stdout_text, "a\nb\n");
  // Each of the two invalid bytes, FF and FE, becomes one replacement character, EF BF BD in
  // UTF-8.
  EXPECT_EQ(out->stderr_text, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n");
  EXPECT_EQ(out->exit_code, 7);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(OutputStream::stdout_stream, std::string("a")));

  RunSpec flood = self("flood");
  flood.keep_output = false;
  size_t out_lines = 0, err_lines = 0;
  auto flooded = run_streaming(flood, [&](OutputStream s, const std::string& l) {
    // Only lines of the full 999 characters count, so a line cut in two or run together with the
    // next would leave the totals short of 2,000.
    if (l.size() == 999) ++(s == OutputStream::stdout_stream ? out_lines : err_lines);
  });
  ASSERT_TRUE(flooded) << flooded.error().message();
  EXPECT_EQ(flooded->ending, RunEnding::exited);
  EXPECT_EQ(out_lines, 2000u);
  EXPECT_EQ(err_lines, 2000u);
  EXPECT_TRUE(flooded->stdout_text.empty());
}

TEST(ProcessRunnerWindows, StartFailuresAndManyRunsAtOnce) {
  Folder box;
  box.write("dir\\placeholder", "");
  EXPECT_EQ(run(RunSpec::of("qv-no-such-program-xyz")).error().code(), "command_not_found");
  EXPECT_EQ(run(RunSpec::of(box.path("nothing\\here.exe"))).error().code(), "command_not_found");
  // The path exists but names a folder: that is a failed start, not a missing command.
  EXPECT_EQ(run(RunSpec::of(box.path("dir"))).error().code(), "io");
  RunSpec bad_cwd = self("args");
  // The program itself is fine here; the missing working folder alone makes the start fail.
  bad_cwd.cwd = box.path("missing-dir");
  EXPECT_EQ(run(bad_cwd).error().code(), "io");

  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 10; ++i)
    threads.emplace_back([&, i] {
      // Every thread sends its own number and expects it back, so number 3 must read ["3"]. Output
      // that strayed into another run would lower the count.
      auto out = run(self("args", {std::to_string(i)}));
      if (out && out->stdout_text == "[\"" + std::to_string(i) + "\"]\n") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 10);
}

TEST(ProcessRunnerWindows, ChildrenGetOnlyTheStandardStreams) {
  // What the bridge's sockets are: a handle another thread made inheritable.
  Folder box;
  const std::string marker = box.write("socket-stand-in", std::string(12345, 'x'));
  // TRUE makes the handle inheritable, so a child started with plain handle inheritance would
  // receive it.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE leaked = CreateFileW(widen(marker).c_str(), GENERIC_READ, FILE_SHARE_READ, &inherit, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(leaked, INVALID_HANDLE_VALUE);
  // The file stays open until the run is over, so the handle is there to be inherited at the
  // moment the child starts.
  auto out = run(self("handle", {std::to_string(reinterpret_cast<uintptr_t>(leaked))}));
  CloseHandle(leaked);
  ASSERT_TRUE(out) << out.error().message();
  EXPECT_EQ(out->stdout_text, "clean\n");
}

#endif  // _WIN32

// The runner with real child processes.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include "process/runner.hpp"
#include "support/process_group.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace std::chrono_literals;
using qv::test::alive_in_group_after_kill;

namespace {

// The scripts print $$, the shell's own pid, as their first line. The tests use it as the process
// group id. Output that does not start with a number makes stol throw.
pid_t first_line_pid(const std::string& out) { return static_cast<pid_t>(std::stol(out.substr(0, out.find('\n')))); }

// The script is one argument after -c, so the shell does all its parsing.
RunSpec sh(const std::string& script) { return RunSpec::of("/bin/sh", {"-c", script}); }

}  // namespace

// A program that cannot be found and one that cannot be started give different error codes, and
// both come back as errors rather than as a finished run.
TEST(ProcessRunner, StartFailures) {
  test::Sandbox box;
  auto missing = run(RunSpec::of("qv-no-such-program-xyz"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code(), "command_not_found");
  EXPECT_EQ(missing.error().program, "qv-no-such-program-xyz");
  EXPECT_EQ(run(RunSpec::of(box.path("nothing/here").string())).error().code(), "command_not_found");

  // A directory exists but cannot be executed, so the code is "io" and not "command_not_found".
  auto dir = run(RunSpec::of(box.home().string()));
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error().code(), "io");

  // The program itself exists, so the failure comes from the working directory and must not be
  // reported as a missing command.
  RunSpec bad_cwd = RunSpec::of("/bin/true");
  bad_cwd.cwd = box.path("missing-dir").string();
  EXPECT_EQ(run(bad_cwd).error().code(), "io");
}

TEST(ProcessRunner, TimeOutKillsTheWholeGroup) {
  // One sleep runs in the background and one in the foreground. Killing the shell alone would
  // leave them running, which the group check below would notice.
  RunSpec spec = sh("echo $$; sleep 30 & sleep 30");
  spec.timeout = 1s;
  auto out = run(spec);
  // A timeout is still a result: the run returns an output whose ending says timed_out and which
  // has no exit code.
  ASSERT_TRUE(out);
  EXPECT_EQ(out->ending, RunEnding::timed_out);
  EXPECT_FALSE(out->exit_code);
  EXPECT_GE(out->duration_ms, 1000u);
  EXPECT_LT(out->duration_ms, 5000u);  // not the 30 s the program wanted
  EXPECT_EQ(alive_in_group_after_kill(first_line_pid(out->stdout_text)), 0);
  // The limit is printed in milliseconds, so 1s becomes "1000 ms".
  EXPECT_EQ(run_failure("sh", *out, spec.timeout).message(), "command `sh` timed out after 1000 ms");
}

TEST(ProcessRunner, CancellationKillsTheGroupAndLaterFiringIsHarmless) {
  CancelSignal cancel;
  std::vector<std::string> lines;
  // run_streaming blocks this thread, so the signal has to be fired from another one.
  std::thread firer([&] {
    std::this_thread::sleep_for(300ms);
    cancel.fire();
  });
  auto out = run_streaming(sh("echo $$; sleep 30 & sleep 30"),
                           [&](OutputStream, const std::string& line) { lines.push_back(line); }, &cancel);
  // Joined before the assertions: a failed ASSERT returns at once, and destroying a thread that is
  // still joinable ends the whole process.
  firer.join();
  ASSERT_TRUE(out);
  EXPECT_EQ(out->ending, RunEnding::cancelled);
  EXPECT_FALSE(out->exit_code);
  EXPECT_LT(out->duration_ms, 2000u);
  // The pid is the one line printed before the sleeps; it is needed for the group check that
  // follows.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(alive_in_group_after_kill(std::stoi(lines[0])), 0);

  CancelSignal late;
  auto done = run_streaming(sh("exit 3"), {}, &late);
  ASSERT_TRUE(done);
  EXPECT_EQ(done->exit_code, 3);
  EXPECT_EQ(done->ending, RunEnding::exited);
  // Fired while another program runs, the finished run's cancel touches nothing.
  std::thread late_firer([&] {
    std::this_thread::sleep_for(100ms);
    late.fire();
  });
  // The signal fires after about 100 ms while this run sleeps for 400 ms, so it lands in the
  // middle of it.
  auto other = run(sh("sleep 0.4; echo still here"));
  late_firer.join();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->ending, RunEnding::exited);
  EXPECT_EQ(other->exit_code, 0);
  EXPECT_EQ(other->stdout_text, "still here\n");
}

TEST(ProcessRunner, BackgroundChildHoldingThePipesDoesNotHoldTheRun) {
  // The background sleep inherits the output pipes and keeps them open for 5 s after the shell has
  // exited. Waiting for end of file would hold the run that long.
  auto out = run(sh("sleep 5 & echo started; exit 0"));
  ASSERT_TRUE(out);
  EXPECT_EQ(out->exit_code, 0);
  EXPECT_EQ(out->ending, RunEnding::exited);
  EXPECT_EQ(out->stdout_text, "started\n");
  EXPECT_LT(out->duration_ms, 3000u);  // the drain window, not the 5 s of the background child
}

TEST(ProcessRunner, LinesAreSplitCleanedAndStreamedInOrder) {
  std::vector<std::pair<OutputStream, std::string>> seen;
  // The script ends "a" with CR LF, leaves "b" without a line end, and writes two invalid bytes to
  // stderr.
  auto out = run_streaming(sh("printf 'a\\r\\nb'; printf 'bad \\377\\376 bytes\\n' >&2; exit 7"),
                           [&](OutputStream s, const std::string& l) { seen.emplace_back(s, l); });
  ASSERT_TRUE(out);
  // The CR is dropped and the unfinished last line gets a newline.
  EXPECT_EQ(out->stdout_text, "a\nb\n");
  // Each invalid byte becomes its own replacement character, so two bytes give two of them.
  EXPECT_EQ(out->stderr_text, "bad \xEF\xBF\xBD\xEF\xBF\xBD bytes\n");
  EXPECT_EQ(out->exit_code, 7);
  EXPECT_FALSE(out->succeeded());
  // Two lines from stdout and one from stderr; the unfinished "b" is delivered too.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0], std::make_pair(OutputStream::stdout_stream, std::string("a")));

  // No limit on line length.
  auto long_line = run(sh("head -c 3000000 /dev/zero | tr '\\0' x"));
  // 3,000,000 characters plus the newline added to the last line.
  EXPECT_EQ(long_line->stdout_text.size(), 3000001u);
}

TEST(ProcessRunner, EnvironmentRules) {
  test::Sandbox box;
  RunSpec exact = RunSpec::of("/usr/bin/env");
  // With the environment cleared the child sees exactly the two variables set below, which the
  // full comparison of the output proves.
  exact.clear_env = true;
  exact.env = {{"PATH", "/usr/bin:/bin"}, {"HOME", box.home().string()}};
  auto out = run(exact);
  EXPECT_EQ(out->stdout_text, "HOME=" + box.home().string() + "\nPATH=/usr/bin:/bin\n");

  // The program is looked up on the PATH the child gets, and inherits the seam's environment.
  box.write("bin/qv-hello", "#!/bin/sh\necho \"hello $GREETING\"\n", true);
  Env inherited = box.env();
  inherited.vars["GREETING"] = "from the seam";
  RunSpec lookup = RunSpec::of("qv-hello");
  // The spec holds a pointer, so inherited has to outlive the run.
  lookup.inherited = &inherited;
  // Set on the spec, this replaces the inherited PATH, while GREETING still comes through from the
  // inherited environment.
  lookup.env["PATH"] = box.path("bin").string() + ":/usr/bin:/bin";
  auto hello = run(lookup);
  ASSERT_TRUE(hello);
  EXPECT_EQ(hello->stdout_text, "hello from the seam\n");
}

TEST(ProcessRunner, OutputTailAndFailureErrors) {
  std::string twelve;
  for (int i = 1; i <= 12; ++i) twelve += "line " + std::to_string(i) + "\n";
  // The last five lines are kept: of 12, that is 8 to 12, with no newline at the end.
  EXPECT_EQ(output_tail(twelve), "line 8\nline 9\nline 10\nline 11\nline 12");
  EXPECT_EQ(output_tail("one\r\ntwo\n"), "one\ntwo");
  EXPECT_EQ(output_tail("key sk-abcdefghijkl\n"), "key [REDACTED]");
  EXPECT_EQ(output_tail(""), "");

  // Filled in by hand, so the error text is tested without starting a process.
  RunOutput failed;
  failed.exit_code = 1;
  failed.stderr_text = "npm ERR! 404\ntoken=abcdefghij\n";
  json obj = run_failure("npm", failed, 20s).to_object();
  // The message takes the tail of stderr with the token's value replaced, and the params carry the
  // exit code as a plain string.
  EXPECT_EQ(obj["message"], "command `npm` failed with exit code Some(1): npm ERR! 404\ntoken=[REDACTED]");
  EXPECT_EQ(obj["params"], (json{{"program", "npm"}, {"code", "1"}}));
}

TEST(ProcessRunner, ManyRunsAtOnce) {
  std::vector<std::thread> threads;
  // Atomic because twelve threads may add to it at the same time.
  std::atomic<int> ok{0};
  for (int i = 0; i < 12; ++i)
    threads.emplace_back([&, i] {
      auto out = run(sh("sleep 0.2; echo " + std::to_string(i)));
      // Each run must return its own number, so output mixed up between parallel runs would lower
      // the count.
      if (out && out->stdout_text == std::to_string(i) + "\n") ++ok;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok, 12);
}

TEST(ProcessRunner, ChildrenGetOnlyTheStandardStreamsAndNoBlockedSignals) {
  // What the bridge's threads have: blocked stop signals and open sockets/files.
  sigset_t stop_signals, saved;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGTERM);
  // A signal mask is inherited through fork and exec, so the child would start with SIGTERM
  // blocked unless the runner resets it.
  pthread_sigmask(SIG_BLOCK, &stop_signals, &saved);
  test::Sandbox box;
  auto marker = box.write("bridge-socket-stand-in", "");
  int leaked = ::open(marker.c_str(), O_RDONLY);  // deliberately without O_CLOEXEC

  // readlink prints what each of the shell's descriptors points to, so a leaked file shows up by
  // name. The exec lets grep take over the shell's process, and it reports the mask it was left
  // with.
  auto out = run(sh("for f in /proc/$$/fd/*; do readlink \"$f\"; done; exec grep SigBlk /proc/self/status"));
  ::close(leaked);
  // Restored before the assertions, since an early return would leave SIGTERM blocked for the
  // tests that follow.
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->stdout_text.find("bridge-socket-stand-in"), std::string::npos) << out->stdout_text;
  // The mask is printed as 16 hex digits; all zeros means that no signal is blocked.
  EXPECT_NE(out->stdout_text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << out->stdout_text;
}

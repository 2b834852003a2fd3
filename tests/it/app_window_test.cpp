// `serve --window`: the program in a browser's app window. A stand-in browser (the
// desktop's opener here, Edge on Windows) opens the start address as the page would.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "core/json.hpp"
#include "platform/session.hpp"
#include "shell/app_start.hpp"
#include "shell/socket_io.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::Sandbox;

namespace {

std::string node_program() {
  const char* path = std::getenv("PATH");
  return find_on_path("node", split_path_list(path ? path : "")).value_or("/usr/bin/node");
}

// The desktop's opener is the stand-in browser; its page stays `hold_ms`.
Env with_stand_in_browser(const Sandbox& box, int hold_ms) {
  // The script passes on the file to record in, the hold time and, through "$@", the address it
  // was asked to open.
  box.write("bin/xdg-open", "#!/bin/sh\nexec '" + node_program() + "' '" QV_SOURCE_DIR
                                "/tests/support/stand-in-browser.mjs' '" + box.path("browser").string() + "' " +
                                std::to_string(hold_ms) + " \"$@\"\n",
            true);
  Env env = box.env();
  env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
  return env;
}

std::vector<json> browser_starts(const Sandbox& box) {
  std::vector<json> starts;
  std::istringstream lines(box.read("browser"));
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) starts.push_back(json::parse(line));
  return starts;
}

// Polls every 20 ms with no time limit: a condition that never comes true hangs the test.
template <typename Predicate>
void wait_until(Predicate ready) {
  while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// Relative to the sandbox's root, like the other paths given to `box`.
const char* kBridgeNote = "home/.cache/com.quillmarsh.vidodivazu/running-bridge.json";

}  // namespace

// The page stays 500 ms and the grace period is 300 ms, so the run should end soon after the page
// leaves. run_cli returns once the program has ended, which is why the record and the missing note
// can be checked straight away.
TEST(AppWindow, ThePageTradesItsOneUseStartAddressAndTheProgramEndsAfterItLeaves) {
  Sandbox box;
  Env env = with_stand_in_browser(box, 500);
  const auto started = std::chrono::steady_clock::now();
  auto run = test::run_cli(box, {"serve", "--window", "--grace-ms", "300"}, env);
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_LT(took, std::chrono::seconds(30)) << "it ended by itself, long before the wait for a first page";

  auto starts = browser_starts(box);
  ASSERT_EQ(starts.size(), 1u) << box.read("browser");
  const json& page = starts[0];
  EXPECT_EQ(page["page"], 200);
  EXPECT_EQ(page["trade"], 200);
  EXPECT_EQ(page["tradeAgain"], 403) << "a start address opens one page only";
  EXPECT_EQ(page["call"], true);
  EXPECT_EQ(page["events"], 200);
  const std::string address = page["address"];
  EXPECT_NE(address.find("/?start="), std::string::npos) << address;
  EXPECT_EQ(address.find("token"), std::string::npos) << "the token never travels in an address";
  EXPECT_FALSE(std::filesystem::exists(box.path(kBridgeNote))) << "the note of the running bridge is removed";
}

// The first page is held for 3000 ms so that its bridge is still running when the second start
// looks for it.
TEST(AppWindow, ASecondStartOpensAWindowOnTheRunningCopy) {
  Sandbox box;
  Env env = with_stand_in_browser(box, 3000);
  auto first = test::start_cli(box, {"serve", "--window", "--grace-ms", "300"}, env);
  // The record already holds the page's results, so by now the first bridge is up and answering; a
  // second start made earlier could race with it.
  wait_until([&] { return browser_starts(box).size() == 1; });

  // The note that lets a second start find this one: only its user may read it.
  struct stat note {};
  ASSERT_EQ(::stat(box.path(kBridgeNote).c_str(), &note), 0);
  // The mask drops the file type bits: a regular file's 0100600 becomes 0600, read and write for
  // the owner alone.
  EXPECT_EQ(note.st_mode & 0777, 0600u);
  // Read while the first copy runs, because the note is gone once it ends.
  const std::string token = json::parse(box.read(kBridgeNote))["token"];

  auto second = test::run_cli(box, {"serve", "--window"}, env);
  EXPECT_EQ(second.exit_code, 0) << second.err;
  auto starts = browser_starts(box);
  ASSERT_EQ(starts.size(), 2u);
  const std::string first_address = starts[0]["address"], second_address = starts[1]["address"];
  // Compared up to the '?', because each window gets its own start code while scheme, host and
  // port must agree.
  EXPECT_EQ(first_address.substr(0, first_address.find('?')), second_address.substr(0, second_address.find('?')))
      << "the same bridge serves both windows";
  EXPECT_EQ(starts[1]["trade"], 200);
  EXPECT_EQ(starts[1]["call"], true);

  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_FALSE(std::filesystem::exists(box.path(kBridgeNote)));
  // The token stays out of every output and the log.
  const std::string log = box.read("home/.local/share/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log");
  for (const std::string& text : {first.err(), test::read_file(first.out_path), second.out, second.err, log})
    EXPECT_EQ(text.find(token), std::string::npos);
  // Also proves that the log was really read, so the search for the token above did not pass on an
  // empty text.
  EXPECT_NE(log.find("another copy is running"), std::string::npos);
}

// The note names a port where no bridge answers. The start must then make a bridge of its own, and
// the successful trade shows that the page reached a working one.
TEST(AppWindow, ANoteOfACopyThatIsGoneIsReplaced) {
  Sandbox box;
  Env env = with_stand_in_browser(box, 200);
  // A port nothing listens on (the bridge of a copy that ended without removing its note).
  box.write(kBridgeNote, R"({"port": 9, "token": "stale"})");
  auto run = test::run_cli(box, {"serve", "--window", "--grace-ms", "100"}, env);
  EXPECT_EQ(run.exit_code, 0) << run.err;
  ASSERT_EQ(browser_starts(box).size(), 1u);
  EXPECT_EQ(browser_starts(box)[0]["trade"], 200);
}

// Either start may become the bridge, so both get a grace period and the test compares the two
// addresses without expecting a particular winner.
TEST(AppWindow, TwoStartsAtTheSameMomentMakeOneBridge) {
  Sandbox box;
  Env env = with_stand_in_browser(box, 1500);
  auto first = test::start_cli(box, {"serve", "--window", "--grace-ms", "300"}, env);
  auto second = test::start_cli(box, {"serve", "--window", "--grace-ms", "300"}, env);
  EXPECT_EQ(first.wait(), 0) << first.err();
  EXPECT_EQ(second.wait(), 0) << second.err();
  auto starts = browser_starts(box);
  ASSERT_EQ(starts.size(), 2u) << box.read("browser");
  const std::string a = starts[0]["address"], b = starts[1]["address"];
  EXPECT_EQ(a.substr(0, a.find('?')), b.substr(0, b.find('?'))) << "one bridge serves both windows";
}

namespace {

// A server that answers /start-code as our bridge would, with an address on its own port.
void answer_like_a_bridge(httplib::Server& server, const int& port) {
  // `port` is captured by reference, so the caller's variable must outlive the server.
  server.Post("/start-code", [&port](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"address": "http://127.0.0.1:)" + std::to_string(port) + R"(/?start=abc"})",
                    "application/json");
  });
}

}  // namespace

// A child process running as another user offers a well-formed answer, which must be refused. The
// same answer from a listener of our own user is then accepted, so the refusal can be put down to
// the listener's owner and not to the reply.
TEST(AppWindow, ANoteNamingAPortOfAnotherUserIsNeitherAskedNorSentTheToken) {
  if (::getuid() != 0) GTEST_SKIP() << "listening as another user needs root";
  // port_pipe carries the child's port number to the parent; stop_pipe carries no data, and
  // closing its write end tells the child to stop.
  int port_pipe[2], stop_pipe[2];
  ASSERT_EQ(::pipe(port_pipe), 0);
  ASSERT_EQ(::pipe(stop_pipe), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another local user's program, now on the port an earlier run of ours noted.
    ::close(port_pipe[0]);
    ::close(stop_pipe[1]);
    // The group goes first, since after setuid the process no longer has the right to change it.
    // Both come before the bind, so that the listening socket belongs to the other user.
    if (::setgid(test::kOrdinaryUser) != 0 || ::setuid(test::kOrdinaryUser) != 0) ::_exit(2);
    httplib::Server server;
    int port = server.bind_to_any_port("127.0.0.1");
    answer_like_a_bridge(server, port);
    std::thread serving([&server] { server.listen_after_bind(); });
    if (::write(port_pipe[1], &port, sizeof port) != sizeof port) ::_exit(3);
    char byte;
    // Blocks until the parent closes its write end and read returns 0. That works because the
    // child closed its own copy of that end above; an open copy would keep the pipe alive.
    while (::read(stop_pipe[0], &byte, 1) > 0) {
    }
    server.stop();
    serving.join();
    ::_exit(0);
  }
  ::close(port_pipe[1]);
  ::close(stop_pipe[0]);
  int foreign_port = 0;
  // Waits for the child's port. If the child exits early, the read returns 0 instead of hanging,
  // because the parent has closed its copy of the write end.
  ASSERT_EQ(::read(port_pipe[0], &foreign_port, sizeof foreign_port), static_cast<ssize_t>(sizeof foreign_port));

  EXPECT_FALSE(shell::listener_is_ours(foreign_port));
  EXPECT_EQ(shell::ask_for_start_address({foreign_port, "token"}), std::nullopt);

  // The same answer from a listener of our own user is taken.
  httplib::Server own;
  int own_port = own.bind_to_any_port("127.0.0.1");
  answer_like_a_bridge(own, own_port);
  std::thread serving([&own] { own.listen_after_bind(); });
  EXPECT_TRUE(shell::listener_is_ours(own_port));
  EXPECT_EQ(shell::ask_for_start_address({own_port, "token"}),
            "http://127.0.0.1:" + std::to_string(own_port) + "/?start=abc");
  own.stop();
  serving.join();

  ::close(stop_pipe[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  // Exit code 0 rules out the child's own failures: 2 for not changing user, 3 for not sending the
  // port.
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// `invoke` ends promptly on Ctrl+C and SIGTERM: its children go with it and no
// partial download stays behind.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/json.hpp"
#include "support/net_fixture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::LocalServer;
using qv::test::Sandbox;
namespace fs = std::filesystem;

namespace {

// Waits (without a time limit of its own: ctest's limit ends a hung test) until `ready` holds.
template <typename Predicate>
void wait_until(Predicate ready) {
  while (!ready()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

std::vector<fs::path> files_below(const fs::path& dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  if (!fs::exists(dir, ec)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(dir, ec))
    if (entry.is_regular_file()) found.push_back(entry.path());
  return found;
}

// Gone, or dead and waiting to be reaped by whoever adopted it.
bool process_gone(pid_t pid) {
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  std::string stat = test::read_file("/proc/" + std::to_string(pid) + "/stat");
  size_t end = stat.rfind(')');
  return end != std::string::npos && stat.size() > end + 2 && stat[end + 2] == 'Z';
}

}  // namespace

TEST(CliStop, DownloadEndsOnEitherSignalAndLeavesNoPartialFile) {
  for (int signal_number : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal_number);
    Sandbox box;
    std::atomic<bool> released{false};
    LocalServer https{test::Scheme::https};
    // Sends a first piece, then holds the download open until the test ends.
    https.routes().Get("/slow", [&](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [&](size_t offset, httplib::DataSink& sink) {
        if (offset == 0) {
          std::string piece(65536, 'x');
          return sink.write(piece.data(), piece.size());
        }
        if (released) {
          sink.done();
          return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return true;
      });
    });
    https.start();
    Env env = box.env();
    env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", test::test_ca().ca_pem).string();
    json request = {{"jobId", "j"}, {"url", https.url("/slow")}, {"fileName", "node.msi"}};
    auto cli = test::start_cli(box, {"invoke", "download_file", json{{"request", request}}.dump()}, env);
    ASSERT_GT(cli.pid, 0);

    const fs::path cache = box.home() / ".cache";
    wait_until([&] { return !files_below(cache / "com.quillmarsh.vidodivazu/downloads").empty(); });
    ::kill(cli.pid, signal_number);
    EXPECT_EQ(cli.wait(), 128 + signal_number) << cli.err();
    released = true;
    EXPECT_TRUE(files_below(cache / "com.quillmarsh.vidodivazu/downloads").empty());
  }
}

TEST(CliStop, ChildrenAndTheirGroupEndWithTheRun) {
  Sandbox box;
  // A login shell that starts a long-running program of its own and waits for it.
  const fs::path pid_file = box.path("sleeper.pid");
  Env env = box.env();
  env.vars["SHELL"] = box.write("slow-shell", "#!/bin/sh\nsleep 300 &\necho $! > '" + pid_file.string() +
                                                  ".tmp'\nmv '" + pid_file.string() + ".tmp' '" +
                                                  pid_file.string() + "'\nwait\n",
                                true)
                          .string();
  fs::create_directories(box.path("tools"));
  auto cli = test::start_cli(box, {"invoke", "plan_path_repair", json{{"dir", box.path("tools")}}.dump()}, env);
  ASSERT_GT(cli.pid, 0);

  wait_until([&] { return fs::exists(pid_file); });
  const pid_t sleeper = std::stoi(test::read_file(pid_file));
  ::kill(cli.pid, SIGINT);
  EXPECT_EQ(cli.wait(), 128 + SIGINT) << cli.err();
  // The orphaned group is reaped by the system once killed.
  wait_until([&] { return process_gone(sleeper); });
}

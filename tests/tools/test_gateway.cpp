// qv_test_gateway: the local test gateway as a program, for end-to-end fixtures.
//
//   build/tests/qv_test_gateway [--state-file PATH] [--good-key KEY] [--slow-ms N]
//
// Listens on 127.0.0.1 only. Writes the test authority's certificate to a file
// and prints one JSON line on standard output (and, with --state-file, writes
// the same object to PATH once everything listens):
//
//   {"https": "https://127.0.0.1:P", "http": "http://127.0.0.1:P",
//    "wrongName": "https://127.0.0.1:P", "silent": "http://127.0.0.1:P",
//    "proxy": "http://127.0.0.1:P", "caFile": "/tmp/…/test-ca.pem",
//    "goodKey": "sk-qvtest-good-0123456789abcdef",
//    "keyFor": "sk-qvtest-<behaviour>-0123456789abcdef"}
//
// Point the program at it with QUILLMARSH_EXTRA_CA_CERTS=<caFile> and use
// "<https>/v1" as the gateway address. The key picks the answer: the good key
// succeeds, any other key gets 401; the behaviours a key can ask for are listed
// in tests/support/gateway_fixture.hpp. Runs until SIGTERM, SIGINT or the end
// of standard input.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "support/gateway_fixture.hpp"

namespace {

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::path partial = path;
  partial += ".partial";
  std::ofstream(partial, std::ios::binary) << text;
  std::filesystem::rename(partial, path);
}

int usage() {
  std::cerr << "usage: qv_test_gateway [--state-file PATH] [--good-key KEY] [--slow-ms N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string state_file;
  std::string good_key = qv::test::kGoodGatewayKey;
  long slow_ms = 1000;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    if (arg == "--state-file") state_file = argv[++i];
    else if (arg == "--good-key") good_key = argv[++i];
    else if (arg == "--slow-ms") slow_ms = std::stol(argv[++i]);
    else return usage();
  }

  // Block the stop signals before any thread starts, then wait for them here.
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTERM);
  sigaddset(&stop, SIGINT);
  pthread_sigmask(SIG_BLOCK, &stop, nullptr);
  signal(SIGPIPE, SIG_IGN);

  char dir_template[] = "/tmp/qv-test-gateway-XXXXXX";
  if (!mkdtemp(dir_template)) return 1;
  const std::filesystem::path dir = dir_template;
  const std::filesystem::path ca_file = dir / "test-ca.pem";
  write_file(ca_file, qv::test::test_ca().ca_pem);

  int exit_code = 0;
  {
    qv::test::TestGateway gateway(good_key, std::chrono::milliseconds(slow_ms));
    nlohmann::ordered_json state = {{"https", gateway.https_base()},       {"http", gateway.http_base()},
                                    {"wrongName", gateway.wrong_name_base()}, {"silent", gateway.silent_base()},
                                    {"proxy", gateway.proxy_url()},         {"caFile", ca_file.string()},
                                    {"goodKey", good_key},                  {"keyFor", qv::test::gateway_key("<behaviour>")}};
    std::cout << state.dump() << std::endl;
    if (!state_file.empty()) write_file(state_file, state.dump() + "\n");

    // When standard input is a pipe, its end stops the gateway too, so a
    // parent that dies without signalling does not leave it behind.
    struct stat input {};
    if (::fstat(0, &input) == 0 && S_ISFIFO(input.st_mode)) std::thread([] {
      char buffer[256];
      while (::read(0, buffer, sizeof buffer) > 0) {
      }
      ::kill(::getpid(), SIGTERM);
    }).detach();
    int signal_number = 0;
    sigwait(&stop, &signal_number);
  }
  std::filesystem::remove_all(dir);
  return exit_code;
}

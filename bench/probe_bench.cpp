// The gateway check and setup verification against the local test gateway.
//   Probe: a whole test_connectivity call (probe and model list, each on a new
//   TLS connection) against `curl` sending the same probe request, once
//   trusting only the test authority and once trusting the same roots as the
//   program; medians of 25 rounds, alternating.
//   Verify: verify_setup with a tool that takes 1 s and a gateway that takes
//   1 s; the pieces run concurrently, so the wall time is compared with the
//   slower piece measured on its own.
// Run: build/bench/quillmarsh_bench --benchmark_filter=Probe
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "net/trusted_roots.hpp"
#include "probe/probe.hpp"
#include "process/runner.hpp"
#include "support/gateway_fixture.hpp"
#include "support/sandbox.hpp"
#include "verify/setup.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Returns wall time rather than CPU time, since the work measured here is mostly waiting for a
// connection, a process or a sleep.
double seconds_of(const std::function<void()>& work) {
  auto started = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - started).count();
}

// Sorts a copy and takes the middle: 25 samples give index 12, with twelve on either side. There
// must be at least one sample.
double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// Loaded once on first use; later calls, including those inside timed work, only return the
// reference.
const qv::AppConfig& config() {
  static const qv::AppConfig c = qv::load_app_config("", "")->config;
  return c;
}

void BM_ProbeTestConnectivityVsCurl(benchmark::State& state) {
  qv::test::Sandbox box;
  qv::test::TestGateway gateway;
  qv::Env env = box.env();
  const std::string ca = box.write("ca.pem", qv::test::test_ca().ca_pem).string();
  // Has to be set before the client is created, because the client gets its environment at that
  // point and must accept the test gateway's certificate.
  env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = ca;
  auto client = *qv::net::HttpClient::create(qv::net::gateway_client_options(), env);
  const qv::GatewayProbeRequest request{gateway.https_base() + "/v1", qv::test::kGoodGatewayKey, "gpt-5",
                                        qv::GatewayProtocol::responses};
  // curl reads the key from a header file, as a careful script would.
  const std::string headers = box.write("headers.txt", std::string("Authorization: Bearer ") +
                                                           qv::test::kGoodGatewayKey +
                                                           "\nContent-Type: application/json\n")
                                  .string();
  // Both curl variants differ only in the root file. The "@" makes curl read the headers from a
  // file, and --data turns the request into a POST with the body from probe_body, the same
  // protocol and model as in the request above.
  auto curl_with = [&](const std::string& roots) {
    return qv::RunSpec::of("/usr/bin/curl", {"-s", "-o", "/dev/null", "--cacert", roots, "-H", "@" + headers, "--data",
                                             qv::probe_body(qv::GatewayProtocol::responses, "gpt-5"),
                                             request.base_url + "/responses"});
  };
  const qv::RunSpec curl = curl_with(ca);
  // Reading a large root bundle takes time of its own. Giving curl the program's full set takes
  // that cost out of the second comparison, which leaves the work of the calls themselves.
  const qv::RunSpec curl_same_roots = curl_with(box.write("roots.pem", *qv::net::trusted_roots_pem(env)).string());

  for (auto _ : state) {
    std::vector<double> ours, theirs, theirs_same_roots;
    // Each round runs all three once, so a change in machine load falls on each of them alike.
    for (int round = 0; round < 25; ++round) {
      ours.push_back(seconds_of([&] {
        auto report = qv::test_connectivity(request, config(), *client);
        // The gateway part of the report may be absent, so its presence is tested before its
        // result is read.
        if (!report.gateway || !report.gateway->ok) state.SkipWithError("probe failed");
      }));
      theirs.push_back(seconds_of([&] {
        auto out = qv::run(curl);
        if (!out || !out->succeeded()) state.SkipWithError("curl failed");
      }));
      theirs_same_roots.push_back(seconds_of([&] {
        auto out = qv::run(curl_same_roots);
        if (!out || !out->succeeded()) state.SkipWithError("curl failed");
      }));
    }
    const double a = median(ours) * 1000, b = median(theirs) * 1000, c = median(theirs_same_roots) * 1000;
    state.counters["test_connectivity_ms"] = a;
    state.counters["curl_ms"] = b;
    state.counters["curl_same_roots_ms"] = c;
    state.counters["ratio"] = a / b;
    state.counters["ratio_same_roots"] = a / c;
    std::printf("test_connectivity median %.2f ms; curl median %.2f ms (test CA only), ratio %.2f; "
                "%.2f ms (same roots), ratio %.2f\n", a, b, a / b, c, a / c);
  }
}
BENCHMARK(BM_ProbeTestConnectivityVsCurl)->Iterations(1)->Unit(benchmark::kMillisecond);

// Answers each request for the process list with an empty one, so the verification does not depend
// on what happens to be running on this machine.
class NoProcesses : public qv::ProcessList {
 public:
  qv::Result<std::vector<qv::ProcessEntry>> list() override { return std::vector<qv::ProcessEntry>{}; }
};

void BM_ProbeVerifySetupConcurrency(benchmark::State& state) {
  qv::test::Sandbox box;
  // The gateway's delay of 1000 ms matches the one-second sleep of the fake tool below. With two
  // equal pieces, running them one after the other would show a ratio near 2, running them
  // together a ratio near 1.
  qv::test::TestGateway gateway(qv::test::kGoodGatewayKey, std::chrono::milliseconds(1000));
  qv::Env env = box.env();
  env.vars["QUILLMARSH_EXTRA_CA_CERTS"] = box.write("ca.pem", qv::test::test_ca().ca_pem).string();
  // Stands in for the user's login shell: whatever arguments it gets, it prints the environment it
  // was given and exits, so no profile script adds time or changes variables.
  box.write("shell/login", "#!/bin/sh\nexec env\n", true);
  env.vars["SHELL"] = box.path("shell/login").string();
  box.write("home/bin/codex", "#!/bin/sh\nsleep 1\necho 'codex-cli 0.58.0'\n", true);
  // Put in front, so the fake codex is found before an installed one.
  env.vars["PATH"] = box.home().string() + "/bin:" + env.vars["PATH"];
  auto client = *qv::net::HttpClient::create(qv::net::gateway_client_options(), env);
  const qv::GatewayProbeRequest probe{gateway.https_base() + "/v1", qv::test::gateway_key("slow"), "gpt-5",
                                      qv::GatewayProtocol::responses};
  NoProcesses processes;
  // The context takes a raw pointer to the client, which therefore has to stay alive for as long
  // as the context is used.
  qv::VerifyContext ctx{config(), env, client.get(), processes, qv::Platform::linux};

  for (auto _ : state) {
    // Each piece is first timed alone, which gives the baseline for the combined call. With 1.01 s
    // for the tool, 1.05 s for the gateway and 1.07 s together, the ratio is 1.07 / 1.05, about
    // 1.02; in sequence it would be about 1.96.
    const double cli = seconds_of([&] { qv::check_cli("codex", ctx); });
    const double gw = seconds_of([&] { qv::probe_gateway(probe, *client); });
    qv::VerifyResult result;
    const double whole = seconds_of([&] { result = qv::verify_setup({"codex", probe}, ctx); });
    if (!result.ok) state.SkipWithError("verification failed");
    const double slower = std::max(cli, gw);
    // The counters are overwritten in each iteration, so the report shows the last of the three,
    // while the printed line appears for each one.
    state.counters["verify_s"] = whole;
    state.counters["cli_s"] = cli;
    state.counters["gateway_s"] = gw;
    state.counters["ratio_to_slower"] = whole / slower;
    std::printf("verify_setup %.3f s, cli alone %.3f s, gateway alone %.3f s, ratio to slower %.3f\n", whole, cli, gw,
                whole / slower);
  }
}
BENCHMARK(BM_ProbeVerifySetupConcurrency)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace

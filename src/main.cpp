// Entry point: the window (default), the one-shot `invoke`, and `redact`.
#include <CLI/CLI.hpp>

#include <pthread.h>

#include <csignal>
#include <thread>
#include <iostream>
#include <iterator>
#include <mutex>

#include "app/logging.hpp"
#include "app/paths.hpp"
#include "app/state.hpp"
#include "commands/registry.hpp"
#include "core/redact.hpp"
#include "install/headless.hpp"
#include "shell/bridge_server.hpp"
#include "shell/window.hpp"

namespace {

using namespace qv;

// Running jobs are cancelled and their done events sent before the event sinks go.
void end_jobs(AppState& state) {
  state.jobs->cancel_all();
  state.jobs->wait_until_idle(std::chrono::seconds(10));
}

// Ctrl+C or SIGTERM during a headless job cancels it; the job's done event still ends the run.
void stop_job_on_signal(install::HeadlessJobEvents& events) {
  std::thread([&events] {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    int received = 0;
    if (sigwait(&stop_signals, &received) == 0) events.request_stop();
  }).detach();
}

Result<std::shared_ptr<AppState>> start(bool one_shot) {
  StartupOptions options;
  options.env = Env::from_process();
  options.resource_dir = default_resource_dir(options.env);
  options.log_to_stderr = one_shot;
  options.quiet = one_shot && !options.env.get("QUILLMARSH_VERBOSE");
  return start_up(options);
}

int run_invoke(const std::string& name, const std::string& args_text) {
  json args = json::object();
  if (!args_text.empty()) {
    try {
      args = json::parse(args_text);
    } catch (const json::exception& e) {
      std::cerr << "invalid JSON arguments: " << e.what() << "\n";
      return 2;
    }
  }
  auto state = start(true);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  CommandRegistry registry = build_command_registry();
  // One-shot calls print events on stderr as JSON lines.
  install::HeadlessJobEvents events(std::cerr);
  CommandContext context{state.value(), events};
  CallOutcome outcome = registry.call(name, args, context);
  switch (outcome.kind) {
    case CallOutcome::Kind::ok:
      std::cout << to_json_text(outcome.value, 2) << std::endl;
      if (auto job = install::started_job_id(outcome.value)) {
        stop_job_on_signal(events);
        return events.wait_for(*job, *state.value()->jobs) ? 0 : 1;
      }
      return 0;
    case CallOutcome::Kind::failed:
      std::cout << to_json_text(outcome.value, 2) << std::endl;
      return 1;
    case CallOutcome::Kind::rejected:
      std::cerr << outcome.message << "\n";
      return 2;
  }
  return 1;
}

int run_redact() {
  std::string text((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::cout << redact(text);
  return std::cout ? 0 : 1;
}

int run_serve(int port) {
  auto state = start(false);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  CommandRegistry registry = build_command_registry();
  shell::BridgeServer bridge(state.value(), registry, shell::random_token());
  if (bridge.bind(port) < 0) {
    std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
    return 4;
  }
  // The address carries the token; it goes to the terminal only, never to the log.
  std::cout << "Open " << kProductName << " in your browser: " << bridge.url() << std::endl;
  // Ctrl+C or a termination request ends the bridge in an orderly way.
  std::thread([&bridge] {
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    int received = 0;
    sigwait(&stop_signals, &received);
    bridge.stop();
  }).detach();
  bridge.run();
  end_jobs(*state.value());
  return 0;
}

int run_app() {
  if (!shell::window_available()) {
    std::cout << "No display found: starting the browser bridge instead." << std::endl;
    return run_serve(0);
  }
  auto state = start(false);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  CommandRegistry registry = build_command_registry();
  // Closing the window (or Ctrl+C in the terminal) ends the program.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_UNBLOCK, &stop_signals, nullptr);
  int code = shell::run_window(state.value(), registry);
  end_jobs(*state.value());
  // Closing the window ends the program and its background work at once:
  // commands still running on their threads must not meet destroyed state.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // Stop signals are taken by a waiting thread (see run_serve), never by a handler.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  CLI::App app{std::string(kProductName) + " — Codex / Claude Code onboarding assistant",
               kPackageName};
  app.set_version_flag("--version", kVersion);

  std::string invoke_name, invoke_args;
  auto* invoke = app.add_subcommand("invoke", "Run one command and print its JSON result");
  invoke->add_option("name", invoke_name, "command name")->required();
  invoke->add_option("args", invoke_args, "arguments as a JSON object");

  auto* redact_cmd = app.add_subcommand("redact", "Redact secrets from standard input");

  int serve_port = 0;
  auto* serve = app.add_subcommand("serve", "Serve the assistant to a browser on 127.0.0.1");
  serve->add_option("--port", serve_port, "port to listen on (0 picks a free one)");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (*invoke) return run_invoke(invoke_name, invoke_args);
  if (*redact_cmd) return run_redact();
  if (*serve) return run_serve(serve_port);
  return run_app();
}

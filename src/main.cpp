// Entry point: the window (default), the one-shot `invoke`, and `redact`.
#include <CLI/CLI.hpp>

#include <unistd.h>

#include <thread>
#include <iostream>
#include <iterator>
#include <mutex>

#include "app/console.hpp"
#include "core/atomic_file.hpp"
#include "core/file_io.hpp"
#include "core/files.hpp"
#include "core/logging.hpp"
#include "platform/paths.hpp"
#include "app/state.hpp"
#include "app/stop_signals.hpp"
#include "app/timeline.hpp"
#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "core/redact_filter.hpp"
#include "core/json_input.hpp"
#include "core/redact.hpp"
#include "jobs/headless.hpp"
#include "telemetry/telemetry.hpp"
#include "shell/app_start.hpp"
#include "shell/app_window.hpp"
#include "shell/bridge_server.hpp"
#include "shell/tray.hpp"
#include "shell/window.hpp"

namespace {

using namespace qv;

// How long the program waits for a page that went away to come back (a reload).
constexpr std::chrono::milliseconds kPageGrace{10'000};

// Running jobs are cancelled and their done events sent before the event sinks go.
// Telemetry is not flushed; a batch already on the wire gets a short moment at most.
// False when the telemetry sender was still busy.
bool end_jobs(AppState& state) {
  state.jobs->cancel_all();
  state.jobs->wait_until_idle(std::chrono::seconds(10));
  return state.telemetry->stop(std::chrono::seconds(1));
}

// The end of a bridge's run: jobs end with their done events. A telemetry request
// still waiting on its endpoint ends the program without running the static
// destructors under it.
int end_serving(AppState& state) {
  if (end_jobs(state)) return 0;
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::_Exit(0);
}

Result<std::shared_ptr<AppState>> start(bool one_shot) {
  StartupOptions options;
  options.env = Env::from_process();
  options.resource_dir = default_resource_dir(options.env);
  options.log_to_stderr = one_shot;
  options.quiet = one_shot && !options.env.get("QUILLMARSH_VERBOSE");
  return start_up(options);
}

// The job a command's answer names, when the command is declared as a job.
std::optional<std::string> declared_job(const CommandRegistry& registry, const std::string& name, const json& result) {
  const CommandTraits* traits = registry.traits(name);
  if (!traits || !traits->job) return std::nullopt;
  return jobs::started_job_id(result);
}

// `invoke --list`: the registered names, one a line, for scripts and the interface's name check.
int print_command_names() {
  for (const auto& name : build_command_registry().names()) std::cout << name << "\n";
  return std::cout.flush() ? 0 : 1;
}

int run_invoke(const std::string& name, const std::string& args_text) {
  end_run_on_stop_signals();
  json args = json::object();
  if (!args_text.empty()) {
    auto parsed = parse_call_json(args_text);
    if (!parsed) {
      std::cerr << "invalid JSON arguments: " << parsed.error().text << "\n";
      return 2;
    }
    args = std::move(*parsed);
  }
  auto state = start(true);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  CommandRegistry registry = build_command_registry();
  // One-shot calls print events on stderr as JSON lines.
  jobs::HeadlessJobEvents events(std::cerr);
  CommandContext context{state.value(), events};
  CallOutcome outcome = registry.call(name, args, context);
  switch (outcome.kind) {
    case CallOutcome::Kind::ok:
      std::cout << to_json_text(outcome.value, 2) << std::endl;
      if (auto job = declared_job(registry, name, outcome.value)) {
        // Ctrl+C or SIGTERM cancels the job; a second one ends the run at once.
        auto signals = std::make_shared<std::atomic<int>>(0);
        take_stop_signals([&events, signals](int) {
          events.request_stop();
          return signals->fetch_add(1) == 0;
        });
        const bool succeeded = events.wait_for(*job, *state.value()->jobs);
        take_stop_signals({});
        return succeeded ? 0 : 1;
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

int run_redact() { return run_redact_filter(STDIN_FILENO, STDOUT_FILENO); }

int print_redaction_rules() {
  std::cout << redaction_rules_text();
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
    wait_for_stop_signal();
    bridge.stop();
  }).detach();
  bridge.run();
  return end_serving(*state.value());
}

// A copy of the program already serving this user: it opens a window of its own
// on that copy. False when there is none that answers.
bool open_on_running_copy(const std::string& bridge_file, AppState& state) {
  if (bridge_file.empty()) return false;
  auto text = read_text_file(bridge_file);
  auto running = text ? shell::parse_bridge_note(*text) : std::nullopt;
  auto address = running ? shell::ask_for_start_address(*running) : std::nullopt;
  if (!address) return false;
  log::get("shell")->info("another copy is running: its bridge opens a new window");
  Status opened = shell::open_app_window(*address, state.paths, *state.opener);
  if (!opened) log::get("shell")->error("no window could be opened: {}", opened.error().message());
  return true;
}

// The interface in a browser's app window, served by the bridge: the program's
// start where it has no window of its own (Windows). It ends once its last page
// has been gone for `grace` (or no page came at all), on its tray icon's Quit, or
// on Ctrl+C when started from a terminal.
int run_browser_app(std::chrono::milliseconds grace) {
  auto state = start(false);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  AppState& app = *state.value();
  const std::string bridge_file = shell::bridge_note_file(app.paths.cache_dir);
  auto start_lock = std::make_unique<shell::StartLock>(app.paths.cache_dir);
  if (open_on_running_copy(bridge_file, app)) return 0;

  CommandRegistry registry = build_command_registry();
  const std::string token = shell::random_token();
  shell::BridgeServer bridge(state.value(), registry, token);
  const int port = bridge.bind(0);
  if (port < 0) {
    std::cerr << "cannot listen on 127.0.0.1\n";
    return 4;
  }
  // Only this user can read the file (its folder is the user's own on Windows).
  const std::string bridge_text = shell::bridge_note_text({port, token});
  if (!bridge_file.empty() &&
      !(make_private_dir(parent_dir(bridge_file)) && write_file_atomic(bridge_file, bridge_text, 0600)))
    log::get("shell")->warn("a second start will not find this one: its bridge could not be noted");
  start_lock.reset();
  std::thread serving([&bridge] { bridge.run(); });

  Status opened = shell::open_app_window(bridge.start_address(), app.paths, *app.opener);
  if (!opened) {
    log::get("shell")->error("no window could be opened: {}", opened.error().message());
    std::cout << "Open " << kProductName << " in your browser: " << bridge.start_address() << std::endl;
  }

  auto stop_requested = std::make_shared<std::atomic<bool>>(false);
  std::thread([stop_requested] {
    wait_for_stop_signal();
    *stop_requested = true;
  }).detach();
  auto open_another = [&bridge, &app] {
    Status again = shell::open_app_window(bridge.start_address(), app.paths, *app.opener);
    if (!again) log::get("shell")->error("no window could be opened: {}", again.error().message());
  };
  auto tray = shell::show_tray(locale_hint(app.env), {open_another, [stop_requested] { *stop_requested = true; }});
  shell::PageWatch watch(grace, std::chrono::minutes(5));
  while (!*stop_requested) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    watch.observe(bridge.open_pages(), bridge.pages_ever());
    if (watch.should_end()) {
      log::get("shell")->info("the last page has closed: ending");
      break;
    }
  }
  tray.reset();
  // The file is removed only while it still names this copy.
  if (read_text_file(bridge_file) == bridge_text) remove_file_quietly(bridge_file);
  bridge.stop();
  serving.join();
  return end_serving(app);
}

int run_app() {
#ifdef _WIN32
  return run_browser_app(kPageGrace);
#endif
  if (!shell::window_available(Env::from_process())) {
    std::cout << "No display found: starting the browser bridge instead." << std::endl;
    return run_serve(0);
  }
  mark_startup("window module and GTK");
  auto state = start(false);
  if (!state) {
    std::cerr << "start-up failed: " << state.error().message() << "\n";
    return 3;
  }
  mark_startup("start-up");
  CommandRegistry registry = build_command_registry();
  mark_startup("commands");
  // Closing the window (or Ctrl+C in the terminal) ends the program.
  release_stop_signals();
  int code = shell::run_window(state.value(), registry);
  end_jobs(*state.value());
  // Closing the window ends the program and its background work at once:
  // commands still running on their threads must not meet destroyed state.
  spdlog::apply_all([](const std::shared_ptr<spdlog::logger>& logger) { logger->flush(); });
  std::_Exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  // Started from a terminal with a subcommand, the output goes to that terminal.
  if (argc > 1) use_parent_console();
  // Stop signals are taken by a waiting thread (run_invoke, run_serve), never by a handler.
  hold_stop_signals();

  CLI::App app{std::string(kProductName) + " — Codex / Claude Code onboarding assistant",
               kPackageName};
  app.set_version_flag("--version", kVersion);

  std::string invoke_name, invoke_args;
  auto* invoke = app.add_subcommand("invoke", "Run one command and print its JSON result");
  bool list_commands = false;
  invoke->add_flag("--list", list_commands, "print the names of every command, one a line");
  invoke->add_option("name", invoke_name, "command name");
  invoke->add_option("args", invoke_args, "arguments as a JSON object");

  auto* redact_cmd = app.add_subcommand("redact", "Redact secrets from standard input");
  bool print_rules = false;
  redact_cmd->add_flag("--rules", print_rules,
                       "print the rules instead, one a line: pattern, a tab, the replacement ($1 for group 1)");

  int serve_port = 0;
  bool serve_window = false;
  int grace_ms = static_cast<int>(kPageGrace.count());
  auto* serve = app.add_subcommand("serve", "Serve the assistant to a browser on 127.0.0.1");
  serve->add_option("--port", serve_port, "port to listen on (0 picks a free one)");
  serve->add_flag("--window", serve_window,
                  "open it in an app window (a copy already running opens one instead) and end once "
                  "its last page has closed");
  serve->add_option("--grace-ms", grace_ms, "with --window: how long a closed page may take to come back")
      ->check(CLI::Range(0, 600'000));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return app.exit(e) == 0 ? 0 : 2;
  }
  if (*invoke) {
    if (list_commands) return print_command_names();
    if (invoke_name.empty()) {
      std::cerr << app.get_subcommand("invoke")->help();
      return 2;
    }
    return run_invoke(invoke_name, invoke_args);
  }
  if (*redact_cmd) return print_rules ? print_redaction_rules() : run_redact();
  if (*serve) return serve_window ? run_browser_app(std::chrono::milliseconds(grace_ms)) : run_serve(serve_port);
  return run_app();
}

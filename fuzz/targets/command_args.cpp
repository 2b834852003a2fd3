// A call from the page: {"name": COMMAND, "args": {...}} read within the size
// and nesting limits, then decoded by the registry exactly as the bridge and
// the window do. Commands that start programs, use the network or read the
// real machine are not run: their record arguments go to the same strict
// readers their handlers use.
#include <set>

#include "platform/opener.hpp"
#include "platform/terminal_launch.hpp"
#include "commands/registry.hpp"
#include "core/json_input.hpp"
#include "core/redact.hpp"
#include "fuzz/target.hpp"
#include "install/install.hpp"
#include "net/download.hpp"
#include "probe/probe.hpp"
#include "verify/setup.hpp"

using namespace qv;

namespace {

// Commands whose whole handler runs: they read and write only the sandbox home.
const std::set<std::string> kRun = {
    "get_app_info", "get_app_config", "open_external", "open_system_uri",
    "preview_effective_url", "validate_api_key", "get_codex_config_template", "codex_config_status",
    "apply_codex_config", "restore_codex_config", "preview_cc_switch_import", "open_cc_switch_import",
    "get_cc_switch_link_handler",
    "get_config_guide", "fetch_docs_index", "fetch_doc_page", "build_diagnostic_report",
    "plan_path_repair", "apply_path_repair", "plan_ca_file", "apply_ca_file", "plan_env_cleanup", "apply_env_cleanup",
    "diagnose", "cancel_install",
    "plan_installer_run", "open_downloaded_file", "show_downloaded_file",
    "plan_appimage_placement", "apply_appimage_placement", "plan_node_archive_install", "apply_node_archive_install",
    "track_event", "set_telemetry_enabled", "get_telemetry_status",
    "codex_fast_ui_status", "plan_codex_fast_ui", "open_support_mail",
};

// Commands left out, each for the reason given; their records are decoded below.
const std::set<std::string> kNotRun = {
    "run_env_check", "run_env_checks", "verify_setup",  // start the tools and a login shell
    "plan_install", "start_install",                    // start npm, installers
    "list_running_terminals",                           // reads the machine's process list
    "test_connectivity", "list_gateway_models",         // network
    "probe_mirrors", "download_file", "fetch_installer_release",  // network
    "fetch_node_archive",                                         // network
    "start_codex_fast_ui",                                        // unpacks and starts the toolkit
    "save_diagnostic_report",                           // writes wherever the path says
    "plan_terminal_launch", "start_terminal_launch",    // look for and start a terminal
};

// Decodes the record argument of a command that is not run.
void decode_records(const std::string& name, const json& args) {
  if (!args.is_object()) return;
  auto member = [&](const char* key) { return args.contains(key) ? args.at(key) : json(); };
  if (name == "start_install") (void)install::install_plan_from_json(member("plan"));
  if (name == "download_file") (void)net::download_request_from_json(member("request"));
  if (name == "test_connectivity" || name == "list_gateway_models") (void)probe_request_from_json(member("request"));
  if (name == "verify_setup") (void)verify_request_from_json(member("request"));
  if (name == "start_terminal_launch") (void)terminal_launch_plan_from_json(member("plan"));
}

class NoOpener : public Opener {
 public:
  Status open(const std::string&) override { return ok_status(); }
};

struct Machine {
  Machine() {
    const auto root = fuzz::scratch_dir() / "commands";
    state->config = fuzz::bundled_config();
    state->config.docs.base_url = "";  // the built-in documents only
    state->opener = std::make_shared<NoOpener>();
    state->env.home = (root / "home").string();
    state->env.vars = {{"HOME", state->env.home}, {"PATH", (root / "bin").string()},
                       {"SHELL", "/bin/bash"}, {"LANG", "en_US.UTF-8"},
                       {"XDG_CONFIG_HOME", (root / "config").string()},
                       {"XDG_CACHE_HOME", (root / "cache").string()}};
    std::filesystem::create_directories(state->env.home);
  }
  // Backups and written files stay few, so every run starts alike.
  void reset_home() {
    std::error_code ec;
    std::filesystem::remove_all(state->env.home, ec);
    std::filesystem::create_directories(state->env.home, ec);
  }
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  NullEventSink events;
  CommandRegistry registry = build_command_registry();
};

// Every registered command is either run or listed with a reason above: a new
// command must be placed in one of the two lists.
void check_every_command_is_placed(const CommandRegistry& registry) {
  for (const auto& name : registry.names())
    QV_FUZZ_CHECK("command_args", kRun.count(name) || kNotRun.count(name),
                  "command " + name + " is in neither list of fuzz/targets/command_args.cpp");
}

}  // namespace

QV_FUZZ_TARGET(command_args) {
  static Machine machine;
  static const bool placed = (check_every_command_is_placed(machine.registry), true);
  (void)placed;
  auto request = parse_call_json(fuzz::text(data, size));
  if (!request || !request->is_object()) return 0;
  auto name = request->find("name");
  if (name == request->end() || !name->is_string()) return 0;
  const std::string command = name->get<std::string>();
  const json args = request->contains("args") ? request->at("args") : json();

  if (!kRun.count(command)) {
    decode_records(command, args);
    return 0;
  }
  CommandContext context{machine.state, machine.events};
  CallOutcome outcome = machine.registry.call(command, args, context);
  const std::string message = outcome.value.is_object() ? outcome.value.value("message", "") : "";
  // The registry turns an escaped exception into "internal error": a fault the fuzzer found.
  QV_FUZZ_CHECK("command_args", message.rfind("internal error", 0) == std::string::npos,
                command + ": " + message);
  to_json_text(outcome.value);
  redact(outcome.message);
  if (command.rfind("apply_", 0) == 0 || command.rfind("restore_", 0) == 0) machine.reset_home();
  return 0;
}

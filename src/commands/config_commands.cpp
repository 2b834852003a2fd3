// The configure page's commands: Codex's config.toml, CC Switch's import link
// and the step-by-step guide.
#include "codex_config/codex_config.hpp"
#include "commands/registry.hpp"
#include "core/json_read.hpp"
#include "guide/cc_switch.hpp"
#include "guide/config_guide.hpp"

namespace qv {

namespace {

Result<json> get_codex_config_template(const Args& args, CommandContext& c) {
  auto request = record_argument(args, "request", &codex_config_request_from_json);
  return json(codex_config_template(request, c.state->config));
}

Result<json> codex_config_status_command(const Args& args, CommandContext& c) {
  auto status = codex_config_status(args.optional_string("template"), c.state->config, c.state->env);
  if (!status) return status.error();
  return to_json(*status);
}

Result<std::string> apply_request_from_json(const json& value) {
  return jr::read_record([&] { return jr::req_str(jr::object_at(value, ""), "", "content"); });
}

Result<json> apply_codex_config_command(const Args& args, CommandContext& c) {
  std::string content = record_argument(args, "request", &apply_request_from_json);
  auto applied = apply_codex_config(content, c.state->config, c.state->env);
  if (!applied) return applied.error();
  return to_json(*applied);
}

Result<json> restore_codex_config_command(const Args&, CommandContext& c) {
  auto restored = restore_codex_config(c.state->config, c.state->env);
  if (!restored) return restored.error();
  return to_json(*restored);
}

Result<json> preview_cc_switch_import_command(const Args& args, CommandContext& c) {
  auto request = record_argument(args, "request", &cc_switch_import_request_from_json);
  auto preview = preview_cc_switch_import(request, c.state->config);
  if (!preview) return preview.error();
  return to_json(*preview);
}

Result<json> open_cc_switch_import_command(const Args& args, CommandContext& c) {
  auto request = record_argument(args, "request", &cc_switch_import_request_from_json);
  Status opened = open_cc_switch_import(request, c.state->config, *c.state->opener);
  if (!opened) return opened.error();
  return json(nullptr);
}

Result<json> get_config_guide(const Args& args, CommandContext& c) {
  auto tool = guide_tool_from_name(args.string("tool"));
  if (!tool) args.fail("tool", tool.error().text);
  return to_json(config_guide(*tool, c.state->config));
}

}  // namespace

void register_config_commands(CommandRegistry& registry) {
  registry.add("get_codex_config_template", get_codex_config_template);
  registry.add("codex_config_status", codex_config_status_command);
  registry.add("apply_codex_config", apply_codex_config_command);
  registry.add("restore_codex_config", restore_codex_config_command);
  registry.add("preview_cc_switch_import", preview_cc_switch_import_command);
  registry.add("open_cc_switch_import", open_cc_switch_import_command);
  registry.add("get_config_guide", get_config_guide);
}

}  // namespace qv

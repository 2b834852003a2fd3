// The configure page's commands: Codex's config.toml, CC Switch's import link
// and the step-by-step guide.
#include "codex_config/codex_config.hpp"
#include "commands/registry.hpp"
#include "guide/cc_switch.hpp"
#include "guide/config_guide.hpp"

namespace qv {

namespace {

// Connects the configure page to three services: Codex's config.toml, the CC Switch import and the
// guide. The handlers hold no logic of their own: they pass the parsed request on with the state's
// config and, where needed, its environment or opener. For config.toml the path runs from template
// to status to apply, with restore as the way back. The page carries the text between these calls,
// as nothing is kept here.
struct CodexTemplateArgs {
  CodexConfigRequest request;
  static CodexTemplateArgs read(const json& a) {
    return {jr::req_record(a, "", "request", &codex_config_request_from_json)};
  }
};

struct CodexStatusArgs {
  std::optional<std::string> template_text;  // absent or null: no comparison
  static CodexStatusArgs read(const json& a) { return {jr::optional_str(a, "", "template")}; }
};

// {"request": {"content": "…"}}
struct ApplyCodexConfigArgs {
  std::string content;
  static ApplyCodexConfigArgs read(const json& a) {
    // The content sits one level down, so the `request` object is fetched first, and its name is
    // passed as the enclosing path where top-level reads pass an empty one.
    const json& request = jr::object_at(jr::member(a, "", "request"), "request");
    return {jr::req_str(request, "request", "content")};
  }
};

struct CcSwitchImportArgs {
  CcSwitchImportRequest request;
  static CcSwitchImportArgs read(const json& a) {
    return {jr::req_record(a, "", "request", &cc_switch_import_request_from_json)};
  }
};

struct ConfigGuideArgs {
  GuideTool tool;
  static ConfigGuideArgs read(const json& a) { return {jr::req_variant(a, "", "tool", guide_tool_from_name)}; }
};

// The request has no key member, so the returned text still holds the placeholder.
Result<std::string> get_codex_config_template(const CodexTemplateArgs& args, CommandContext& c) {
  return codex_config_template(args.request, c.state->config);
}

Result<CodexConfigStatus> codex_config_status_command(const CodexStatusArgs& args, CommandContext& c) {
  return codex_config_status(args.template_text, c.state->config, c.state->env);
}

// The content may already carry the real API key that the page filled in, so it must not be logged
// or put into an error text here.
Result<CodexConfigApplied> apply_codex_config_command(const ApplyCodexConfigArgs& args, CommandContext& c) {
  return apply_codex_config(args.content, c.state->config, c.state->env);
}

// Takes no arguments: the file and its backup follow from the config and environment, so the page
// cannot name a path.
Result<CodexConfigApplied> restore_codex_config_command(const NoArgs&, CommandContext& c) {
  return restore_codex_config(c.state->config, c.state->env);
}

// Takes the same argument type as the open command below, so the request that was previewed can be
// sent again unchanged to open it.
Result<CcSwitchImportPreview> preview_cc_switch_import_command(const CcSwitchImportArgs& args, CommandContext& c) {
  return preview_cc_switch_import(args.request, c.state->config, *c.state->opener);
}

Result<Unit> open_cc_switch_import_command(const CcSwitchImportArgs& args, CommandContext& c) {
  return open_cc_switch_import(args.request, c.state->config, *c.state->opener);
}

Result<CcSwitchLinkHandler> get_cc_switch_link_handler(const NoArgs&, CommandContext& c) {
  return cc_switch_link_handler(*c.state->opener);
}

Result<ConfigGuide> get_config_guide(const ConfigGuideArgs& args, CommandContext& c) {
  return config_guide(args.tool, c.state->config);
}

}  // namespace

void register_config_commands(CommandRegistry& registry) {
  registry.add("get_codex_config_template", get_codex_config_template);
  // The `_command` suffix keeps a handler apart from the service function it calls; the registered
  // name goes without it.
  registry.add("codex_config_status", codex_config_status_command);
  registry.add("apply_codex_config", apply_codex_config_command);
  registry.add("restore_codex_config", restore_codex_config_command);
  registry.add("preview_cc_switch_import", preview_cc_switch_import_command);
  registry.add("open_cc_switch_import", open_cc_switch_import_command);
  registry.add("get_cc_switch_link_handler", get_cc_switch_link_handler);
  registry.add("get_config_guide", get_config_guide);
}

}  // namespace qv

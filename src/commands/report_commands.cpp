// Commands of the diagnostic report: compose it, and save a text the user chose a place for.
#include "app/logging.hpp"
#include "app/paths.hpp"
#include "commands/registry.hpp"
#include "core/platform.hpp"
#include "core/redact.hpp"
#include "report/report.hpp"

namespace qv {

namespace {

Result<json> build_report_command(const Args& args, CommandContext& ctx) {
  auto inputs = report_inputs_from_json(args.value("snapshot"), args.value("diagnoses"), args.value("verify"));
  if (!inputs) args.fail("snapshot/diagnoses/verify", inputs.error().text);

  const AppState& s = *ctx.state;
  ReportOrigin origin{kPackageName, kVersion, std::string(platform_name(kBuildPlatform)), std::string(kBuildArch),
                      s.config_source};
  auto report = build_diagnostic_report(*inputs, s.config, origin, s.env, rfc3339_now());
  log::get("report")->info("diagnostic report composed: {} bytes, {} result(s), {} diagnosis(es)",
                           report.markdown.size(), inputs->verify.size(), inputs->diagnoses.size());
  return to_json(report);
}

Result<json> save_report_command(const Args& args, CommandContext& ctx) {
  std::string path = args.string("path");
  std::string markdown = args.string("markdown");
  auto saved = save_diagnostic_report(path, markdown, ctx.state->config, ctx.state->env);
  if (!saved) {
    log::get("report")->warn("diagnostic report not saved to {}: {}", redact(path), saved.error().message());
    return saved.error();
  }
  log::get("report")->info("diagnostic report saved to {}", redact(path));
  return json(nullptr);
}

}  // namespace

void register_report_commands(CommandRegistry& registry) {
  registry.add("build_diagnostic_report", build_report_command);
  registry.add("save_diagnostic_report", save_report_command);
}

}  // namespace qv

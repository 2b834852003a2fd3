// Commands of the diagnostic report: compose it, and save a text the user chose a place for.
#include "core/logging.hpp"
#include "platform/paths.hpp"
#include "commands/registry.hpp"
#include "core/platform.hpp"
#include "core/redact.hpp"
#include "report/report.hpp"

namespace qv {

namespace {

// The three pieces are read together: each is checked against the others' shape.
struct BuildReportArgs {
  ReportInputs inputs;
  static BuildReportArgs read(const json& a) {
    // The three members are fetched by name and passed on in this order: snapshot, diagnoses,
    // verify.
    auto inputs = report_inputs_from_json(jr::member(a, "", "snapshot"), jr::member(a, "", "diagnoses"),
                                          jr::member(a, "", "verify"));
    // report_inputs_from_json returns its error rather than raising it. Passing it to jr::fail
    // makes it a reading error, so the call is rejected instead of reaching the handler.
    if (!inputs) jr::fail("invalid `snapshot/diagnoses/verify`: " + inputs.error().text);
    return {std::move(*inputs)};
  }
};

struct SaveReportArgs {
  std::string path;
  std::string markdown;
  static SaveReportArgs read(const json& a) { return {jr::req_str(a, "", "path"), jr::req_str(a, "", "markdown")}; }
};

Result<DiagnosticReport> build_report_command(const BuildReportArgs& args, CommandContext& ctx) {
  const AppState& s = *ctx.state;
  // The fields are filled by position, so their order must match ReportOrigin.
  ReportOrigin origin{kPackageName, kVersion, std::string(platform_name(kBuildPlatform)), std::string(kBuildArch),
                      s.config_source};
  auto report = build_diagnostic_report(args.inputs, s.config, origin, s.env, rfc3339_now());
  // Logs the size and the counts, not the report text.
  log::get("report")->info("diagnostic report composed: {} bytes, {} result(s), {} diagnosis(es)",
                           report.markdown.size(), args.inputs.verify.size(), args.inputs.diagnoses.size());
  return report;
}

Result<Unit> save_report_command(const SaveReportArgs& args, CommandContext& ctx) {
  // The text is the one the caller sent; the report is not composed again here.
  auto saved = save_diagnostic_report(args.path, args.markdown, ctx.state->config, ctx.state->env);
  if (!saved) {
    log::get("report")->warn("diagnostic report not saved to {}: {}", redact(args.path), saved.error().message());
    // Returning the error makes the call a failed outcome; success returns Unit, which the page
    // receives as null.
    return saved.error();
  }
  log::get("report")->info("diagnostic report saved to {}", redact(args.path));
  return Unit{};
}

}  // namespace

// The public names differ from the handler names, and callers depend on the strings.
void register_report_commands(CommandRegistry& registry) {
  registry.add("build_diagnostic_report", build_report_command);
  registry.add("save_diagnostic_report", save_report_command);
}

}  // namespace qv

#pragma once
// The diagnostic report: one Markdown text for IT support with the program's
// origin, the environment snapshot, the verification results, the diagnoses
// and which configuration files exist. Every value is redacted, keys never
// appear and configuration files are only read. Saving refuses the tools'
// own folders, however the path reaches them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checks/types.hpp"
#include "config/app_config.hpp"
#include "core/env.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "verify/diagnosis.hpp"
#include "verify/setup.hpp"

namespace qv {

struct ReportInputs {
  std::optional<EnvSnapshot> snapshot;
  std::vector<Diagnosis> diagnoses;
  std::vector<VerifyResult> verify;
};
Result<ReportInputs> report_inputs_from_json(const json& snapshot, const json& diagnoses, const json& verify);
Result<VerifyResult> verify_result_from_json(const json& value);

// Who wrote the report: the program and where its configuration came from.
struct ReportOrigin {
  std::string name;
  std::string version;
  std::string platform;
  std::string arch;
  ConfigSource config_source = ConfigSource::bundled;
};

struct DiagnosticReport {
  std::string generated_at;
  std::string app_version;
  std::string markdown;
  // A few plain lines for a mail to support: where the report's findings stand at a glance.
  std::string summary;
};
json to_json(const DiagnosticReport& report);

// `env` gives the home directory the tools' folders are found in.
DiagnosticReport build_diagnostic_report(const ReportInputs& inputs, const AppConfig& config,
                                         const ReportOrigin& origin, const Env& env,
                                         const std::string& generated_at);

// The report's closing notes: what the program reads and may write in the tools' folders.
std::vector<std::string> report_notes(const AppConfig& config);

// The summary lines of a report, redacted, each ending in a line feed.
std::string report_summary(const ReportInputs& inputs, const ReportOrigin& origin, const std::string& generated_at);

// The configuration-presence lines, one per element, without line feeds.
std::vector<std::string> config_presence_lines(const AppConfig& config, const Env& env);

// Writes the redacted text to `path` in one step, after refusing a name that
// does not end in ".md", control characters, a folder, and any place inside
// the tools' configuration folders (also through ".." or symbolic links).
Status save_diagnostic_report(const std::string& path, std::string_view markdown, const AppConfig& config,
                              const Env& env);

// Table-cell and bullet escape: redacted, one line, "|" escaped, "-" when empty.
std::string report_cell(std::string_view text);

}  // namespace qv

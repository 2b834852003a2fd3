// Start-up files (.bashrc, .zshrc, PowerShell profiles): the scanner that finds
// variable assignments, the value reader, and the edit that comments one out.
#include "checks/checks.hpp"
#include "fuzz/target.hpp"
#include "remediate/remediate.hpp"

using namespace qv;

QV_FUZZ_TARGET(startup_scan) {
  const std::string text(fuzz::text(data, size));
  const auto& names = fuzz::bundled_config().env_vars_to_inspect;
  for (const auto& found : scan_startup_text(text, names)) {
    if (auto value = assigned_value(found.line, found.name)) mask_value(*value);
    // The clean-up comments out exactly the line the scan reported.
    auto edited = comment_out_line(text, found.line_number);
    QV_FUZZ_CHECK("startup_scan", edited.has_value(),
                  "reported line " + std::to_string(found.line_number) + " cannot be commented out");
    for (const auto& again : scan_startup_text(*edited, {found.name}))
      QV_FUZZ_CHECK("startup_scan", again.line_number != found.line_number,
                    found.name + " still assigned on line " + std::to_string(found.line_number) + " after the edit");
  }
  is_conflicting_name(text);
  return 0;
}

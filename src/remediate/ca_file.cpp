// The company's root certificate for the tools: the variables that make Node.js
// programs (and this one) trust it, set where a new terminal reads them.
#include <filesystem>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "platform/session.hpp"
#include "remediate/backup.hpp"
#include "remediate/remediate.hpp"
#include "remediate/user_files.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

// Part of the exact text that lines_present compares, so changing it makes lines written with the
// old marker count as absent.
constexpr const char* kMarker = "# added by Quillmarsh Vidodivazu";
constexpr size_t kMaxCertificateFile = 1024 * 1024;

// Returns the trimmed path, which everything after this uses instead of the given text. Apart from
// Windows, where the path is returned before any reading, the file must also exist and look like
// PEM.
Result<std::string> validate_file(const std::string& given, const RemediateContext& ctx) {
  std::string file = trim(given);
  if (file.empty()) return AppError::invalid_input("the certificate file is empty");
  if (!is_absolute_path(ctx.platform, file)) return AppError::invalid_input("path must be absolute");
  // The path becomes part of a start-up file line.
  if (has_control_character(file)) return AppError::invalid_input("path contains a control character");
  if (ctx.env.home.empty()) return AppError::other("home directory unavailable");
  if (ctx.platform == Platform::windows) return file;  // read on the machine that has it
  // Two failures are kept apart here: a read error returns at once, while an empty optional means
  // there is no such file.
  QV_TRY(text, read_regular_file(file, kMaxCertificateFile));
  if (!*text) return AppError::invalid_input("file does not exist: " + redact(file));
  // A plain search for the header, so text before it or several certificates in one file are
  // accepted; the certificate itself is not decoded.
  if ((*text)->find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return AppError::invalid_input("not a certificate file (PEM): " + redact(file));
  return file;
}

bool is_fish(const std::string& startup_file) { return startup_file.ends_with(".fish"); }

// The path is quoted so that the shell does not expand it. The spaces before the marker matter,
// because a shell takes `#` as the start of a comment only at the beginning of a word.
std::string variable_line(const std::string& startup_file, const std::string& name, const std::string& file) {
  if (is_fish(startup_file)) return "set -gx " + name + " " + single_quoted(file) + "  " + kMarker;
  return "export " + name + "=" + single_quoted(file) + "  " + kMarker;
}

// Every line is already there, active, as this repair would write it.
bool lines_present(const std::string& startup_file, const std::vector<std::string>& lines) {
  // A file that is missing or cannot be read counts as not having the lines.
  auto text = read_user_file(startup_file);
  if (!text || !*text) return false;
  std::istringstream in(**text);
  std::vector<std::string> found;
  for (std::string line; std::getline(in, line);) found.push_back(trim(line));
  // Whole trimmed lines are compared, in any order: an indented line matches, one commented out
  // with `#` does not, and a single missing line makes the answer false.
  for (const auto& wanted : lines)
    if (std::find(found.begin(), found.end(), trim(wanted)) == found.end()) return false;
  return true;
}

// `plan` is the part handed to the caller; the real path and the lines to write stay internal, are
// worked out again on apply, and remain empty for the registry.
struct PlannedCaFile {
  CaFilePlan plan;
  std::string startup_file;
  std::vector<std::string> lines;
};

Result<PlannedCaFile> plan_startup_file(const std::string& file, RemediateContext& ctx) {
  PlannedCaFile planned;
  planned.startup_file = startup_file_for_shell(ctx.platform, ctx.env);
  for (const auto& name : kCaFileVariables) planned.lines.push_back(variable_line(planned.startup_file, name, file));
  CaFilePlan& plan = planned.plan;
  plan.location = home_display(planned.startup_file, ctx.env.home);
  plan.already_present = lines_present(planned.startup_file, planned.lines);
  std::string commands;
  for (const auto& line : planned.lines) commands += (commands.empty() ? "" : "\n") + append_command(line, plan.location);
  plan.display_command = commands;
  std::error_code ec;
  // With the error_code overload a failed check gives false instead of throwing.
  plan.creates_backup = fs::is_regular_file(path_from_utf8(planned.startup_file), ec);
  return planned;
}

Result<PlannedCaFile> plan_registry(const std::string& file, RemediateContext& ctx) {
  if (!ctx.registry) return AppError::unsupported("the Windows registry is not available in this build");
  PlannedCaFile planned;
  CaFilePlan& plan = planned.plan;
  plan.location = kUserEnvironmentKey;
  // Starts true and is narrowed by each variable, so one that is unset or holds another path makes
  // it false.
  plan.already_present = true;
  std::string commands;
  for (const auto& name : kCaFileVariables) {
    plan.already_present = plan.already_present && ctx.registry->user_value(name) == file;
    // Text for display only; apply_ca_file writes through ctx.registry, with the same expandable
    // type.
    commands += (commands.empty() ? "" : "\n") + std::string("reg add \"HKCU\\Environment\" /v ") + name +
                " /t REG_EXPAND_SZ /d \"" + file + "\"";
  }
  plan.display_command = commands;
  return planned;
}

// Shared by plan_ca_file and apply_ca_file, so the same file and machine state must give equal
// plans; anything variable in a plan, such as a time, would make apply refuse it.
Result<PlannedCaFile> plan(const std::string& given, RemediateContext& ctx) {
  QV_TRY(file, validate_file(given, ctx));
  QV_TRY(planned, ctx.platform == Platform::windows ? plan_registry(*file, ctx) : plan_startup_file(*file, ctx));
  planned->plan.file = *file;
  planned->plan.variables = kCaFileVariables;
  planned->plan.platform = std::string(platform_name(ctx.platform));
  return planned;
}


}  // namespace

Result<CaFilePlan> plan_ca_file(const std::string& file, RemediateContext& ctx) {
  QV_TRY(planned, plan(file, ctx));
  return planned->plan;
}

// Only the file path is taken from the received plan; the rest is computed afresh and must be
// equal. If the start-up file was created since planning, creates_backup turns from false to true
// and the plan is refused before anything is written.
Result<PathRepairResult> apply_ca_file(const CaFilePlan& received, RemediateContext& ctx) {
  QV_TRY(planned, plan(received.file, ctx));
  if (planned->plan != received)
    return AppError::invalid_input("certificate plan does not match the current machine state");
  if (planned->plan.already_present) return PathRepairResult{false, planned->plan.location, std::nullopt};
  auto logger = log::get("remediate");
  if (ctx.platform == Platform::windows) {
    for (const auto& name : kCaFileVariables)
      if (Status set = ctx.registry->set_user_expand_value(name, planned->plan.file); !set) return set.error();
    // Sent once, after every variable is set, so that listeners do not reload a partial set.
    broadcast_settings_change(*ctx.registry);
    logger->info("certificate file: set {} in {}", redact(planned->plan.file), planned->plan.location);
    return PathRepairResult{true, planned->plan.location, std::nullopt};
  }
  // All the lines are passed, even if some are already there, since lines_present answers only for
  // the whole set.
  QV_TRY(backup, append_lines_after_backup(planned->startup_file, planned->lines));
  logger->info("certificate file: set {} in {}", redact(planned->plan.file), planned->startup_file);
  return PathRepairResult{true, planned->plan.location, *backup};
}

// Every field has to survive the trip through ca_file_plan_from_json, because apply_ca_file
// compares the whole plan; a new field belongs in both functions.
json to_json(const CaFilePlan& plan) {
  return json{{"file", plan.file},
              {"variables", plan.variables},
              {"platform", plan.platform},
              {"location", plan.location},
              {"displayCommand", plan.display_command},
              {"alreadyPresent", plan.already_present},
              {"createsBackup", plan.creates_backup}};
}

// Checks only that the fields are there with the right types; whether their values still hold is
// settled in apply_ca_file.
Result<CaFilePlan> ca_file_plan_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    CaFilePlan plan;
    plan.file = jr::req_str(o, "", "file");
    plan.variables = jr::req_str_list(o, "", "variables");
    plan.platform = jr::req_str(o, "", "platform");
    plan.location = jr::req_str(o, "", "location");
    plan.display_command = jr::req_str(o, "", "displayCommand");
    plan.already_present = jr::req_bool(o, "", "alreadyPresent");
    plan.creates_backup = jr::req_bool(o, "", "createsBackup");
    return plan;
  });
}

}  // namespace qv

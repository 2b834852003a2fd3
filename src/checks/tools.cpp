// The Codex CLI and Claude Code checks.
#include <filesystem>
#include <sstream>

#include "checks/checks.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kToolProbeTimeout{12'000};
// Limits the output lines only; the command line ahead of them in the details is not counted.
constexpr size_t kMaxOutputDetails = 20;

// Meant for display: the probe passes the arguments as a list, so nothing is quoted or split here.
std::string command_line(const ToolSpec& spec) {
  std::string line = spec.binary;
  for (const auto& a : spec.version_args) line += " " + a;
  return line;
}

std::vector<std::string> non_empty_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    std::string t = trim(line);
    if (!t.empty()) lines.push_back(t);
  }
  return lines;
}

// "env: node: No such file or directory", "'node' is not recognized…", "node: not found".
bool says_node_is_missing(const RunOutput& out) {
  // Both streams are searched, in lower case. A message must name node and also say something is
  // missing, so "config not found" alone does not count.
  std::string text = ascii_lower(out.stdout_text + "\n" + out.stderr_text);
  bool names_node = text.find("\"node\"") != std::string::npos || text.find("'node'") != std::string::npos ||
                    text.find("node:") != std::string::npos;
  bool missing = text.find("not recognized") != std::string::npos ||
                 text.find("not found") != std::string::npos || text.find("no such file") != std::string::npos;
  return names_node && missing;
}

// Where Node.js is installed, when we can tell: our own PATH first, then the usual places.
std::optional<std::string> known_node_dir(CheckContext& ctx) {
  if (auto own = find_on_path("node", split_path_list(ctx.env.get_or_empty("PATH")))) return parent_dir(*own);
  auto candidates = node_candidates(ctx);
  if (!candidates.empty()) return parent_dir(candidates.front());
  return std::nullopt;
}

// Path and version are added only when known, so calling this again once more is known simply
// fills in or overwrites the same keys.
void add_tool_params(CheckResult& r, const ToolSpec& spec, const ToolInfo& info) {
  r.params["tool"] = spec.display_name;
  r.params["toolId"] = spec.id;
  if (info.path) r.params["path"] = *info.path;
  if (info.version) r.params["version"] = *info.version;
}

// Needs info.path to be set, since it is dereferenced at once. Sets info.version only when the run
// succeeds.
CheckResult probe_tool(CheckContext& ctx, const ToolSpec& spec, ToolInfo& info) {
  RunSpec probe = RunSpec::of(*info.path, spec.version_args);
  probe.timeout = kToolProbeTimeout;
  auto out = ctx.session->run(probe);

  std::vector<std::string> details{command_line(spec)};
  RunOutput output;
  // A program that could not be started is recast as output with no exit code and the error as its
  // standard error text, so the code below handles both kinds of failure alike.
  if (out) {
    output = *out;
  } else {
    output.exit_code.reset();
    output.stderr_text = out.error().message();
  }
  auto lines = non_empty_lines(output.stdout_text + "\n" + output.stderr_text);
  // The last lines: a failing program prints its real error at the end.
  const size_t first_kept = lines.size() > kMaxOutputDetails ? lines.size() - kMaxOutputDetails : 0;
  // With 25 lines the loop starts at index 5 and keeps the last 20; with 20 or fewer it starts at
  // 0.
  for (size_t i = first_kept; i < lines.size(); ++i) details.push_back(redact(lines[i]));

  if (out && out->succeeded()) {
    auto stdout_lines = non_empty_lines(out->stdout_text);
    // Standard output is preferred, because a warning on standard error could otherwise pass for
    // the version. The whole line is kept, not parsed, and a silent but successful program gets an
    // empty version.
    info.version = redact(stdout_lines.empty() ? (lines.empty() ? "" : lines.front()) : stdout_lines.front());
    CheckResult r = new_result(CheckStatus::pass, "tool.ok");
    r.details = std::move(details);
    return r;
  }

  CheckResult r = new_result(CheckStatus::fail, "tool.broken");
  r.details = std::move(details);
  if (output.exit_code) r.params["exitCode"] = std::to_string(*output.exit_code);
  r.params["timedOut"] = output.ending == RunEnding::timed_out ? "true" : "false";
  // The tool is present but could not find node, so repairing PATH is put ahead of reinstalling.
  // When the directory is unknown, only the flag is set and the general fixes remain.
  if (says_node_is_missing(output)) {
    r.params["nodeMissing"] = "true";
    if (auto dir = known_node_dir(ctx)) {
      r.params["nodeDir"] = *dir;
      r.fixes.push_back(fix::RepairPath{*dir});
    }
  }
  r.fixes.push_back(fix::Install{spec.id});
  r.fixes.push_back(fix::Rerun{});
  return r;
}

}  // namespace

CheckOutcome check_tool(CheckContext& ctx, const std::string& tool_id) {
  const ToolSpec* spec = ctx.config.tool(tool_id);
  if (!spec) {
    // Without a configuration entry no tool information is returned, so the snapshot's tool list
    // gets no entry for it.
    CheckResult r = new_result(CheckStatus::skipped, "tool.not_configured");
    r.params["toolId"] = tool_id;
    return {r, std::nullopt, std::nullopt};
  }

  ToolInfo info;
  info.id = tool_id;
  std::vector<std::string> extra;
  // npm's global program directory is searched as an extra place, and it is recorded even when the
  // tool turns out to be missing.
  if (auto prefix = npm_global_prefix(ctx.env)) {
    info.npm_global_bin = npm_global_bin_dir(*prefix, ctx.platform);
    extra.push_back(*info.npm_global_bin);
  }

  CheckResult r;
  auto found = ctx.session->find(spec->binary, extra);
  if (!found) {
    r = new_result(CheckStatus::fail, "tool.missing");
    r.fixes = {fix::Install{tool_id}};
  } else if (found->only_in_extra_dirs) {
    // Found only in the extra directory: installed, yet not reachable by name. The tool is not run
    // here, so no version is reported.
    info.installed = true;
    info.path = found->path;
    r = new_result(CheckStatus::fail, "tool.not_on_path");
    r.params["dir"] = parent_dir(found->path);
    // Has to come before the fixes, because the instructions are given these parameters. The call
    // at the end repeats it for this branch and writes the same values.
    add_tool_params(r, *spec, info);
    r.fixes = {fix::RepairPath{parent_dir(found->path)},
               fix::Instructions{"checks:tool.instructions.not_on_path", r.params}, fix::Rerun{}};
  } else {
    info.installed = true;
    info.on_path = true;
    info.path = found->path;
    r = probe_tool(ctx, *spec, info);
  }
  add_tool_params(r, *spec, info);
  // The information is returned for a missing tool too, so the snapshot still lists it.
  return {r, info, std::nullopt};
}

}  // namespace qv

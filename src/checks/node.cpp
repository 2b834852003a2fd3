// The Node.js and npm checks.
#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "checks/checks.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kVersionProbeTimeout{8'000};

// Empty text gives an empty string, because getline then leaves the line untouched.
std::string first_line(const std::string& text) {
  std::istringstream lines(text);
  std::string line;
  std::getline(lines, line);
  return trim(line);
}

// Output lines worth showing: trimmed, non-empty, with secrets removed.
std::vector<std::string> output_lines(const RunOutput& out) {
  std::vector<std::string> lines;
  // Standard output comes first and standard error after it, so the lines are not in the order the
  // program printed them across both streams.
  for (const std::string* text : {&out.stdout_text, &out.stderr_text}) {
    std::istringstream in(*text);
    for (std::string line; std::getline(in, line);) {
      std::string t = trim(line);
      if (!t.empty()) lines.push_back(redact(t));
    }
  }
  return lines;
}

// Replaces the details already in the result and leaves exitCode out when the run has none, so
// timedOut may be the only parameter describing the ending.
void add_run_failure(CheckResult& r, const RunOutput& out) {
  if (out.exit_code) r.params["exitCode"] = std::to_string(*out.exit_code);
  r.params["timedOut"] = out.ending == RunEnding::timed_out ? "true" : "false";
  r.details = output_lines(out);
}

RunSpec version_probe(const std::string& program) {
  RunSpec spec = RunSpec::of(program, {"--version"});
  spec.timeout = kVersionProbeTimeout;
  return spec;
}

// Judges a `node --version` answer against the configured minimum.
CheckResult judge_node_version(const std::string& text, const AppConfig& config) {
  auto logger = log::get("checks::node");
  const std::string& minimum_text = config.requirements.node_min_version;
  auto version = parse_version(text);
  auto minimum = parse_version(minimum_text);
  CheckResult r = new_result(CheckStatus::pass, "node.ok");
  // Only two readable versions can lead to a failure: 18.19.0 against a minimum of 20.0.0 is too
  // old, 20.0.0 itself passes. An unreadable answer or minimum is logged and the result stays a
  // pass.
  if (!version) {
    logger->warn("node --version output not understood: {}", redact(text));
  } else if (!minimum) {
    logger->warn("nodeMinVersion {} is not a version; skipping comparison", minimum_text);
  } else if (*version < *minimum) {
    // This replaces the whole result, which is why the parameters and details are filled in only
    // afterwards.
    r = new_result(CheckStatus::fail, "node.too_old");
    r.fixes = node_fixes(config);
  }
  r.params["version"] = version ? version->to_string() : redact(text);
  r.params["minVersion"] = minimum_text;
  r.params["recommended"] = config.requirements.node_recommended_lts;
  r.details.push_back("node --version: " + redact(text));
  return r;
}

// Also serves the npm failures under other codes: npm comes with Node.js, so the same fixes apply.
CheckResult node_missing(const AppConfig& config, const char* code = "node.missing") {
  CheckResult r = new_result(CheckStatus::fail, code);
  r.fixes = node_fixes(config);
  return r;
}

// Tells an installed Node.js that PATH does not reach from one that is absent. Only the first
// candidate is run; if it cannot start or fails, the result is the plain missing one.
CheckResult node_not_on_path(CheckContext& ctx) {
  auto candidates = node_candidates(ctx);
  if (candidates.empty()) return node_missing(ctx.config);
  const std::string& path = candidates.front();
  auto out = ctx.session->run(version_probe(path));
  if (!out || !out->succeeded()) return node_missing(ctx.config);

  std::string text = first_line(out->stdout_text);
  CheckResult r = new_result(CheckStatus::fail, "node.not_on_path");
  r.params["path"] = path;
  r.params["dir"] = parent_dir(path);
  if (auto v = parse_version(text)) r.params["version"] = v->to_string();
  r.details.push_back("node --version: " + redact(text));
  // The instructions are given the parameters as they stand here, so path, dir and version must be
  // set before this line.
  r.fixes = {fix::RepairPath{parent_dir(path)},
             fix::Instructions{"checks:node.instructions.not_on_path", r.params}, fix::Rerun{}};
  return r;
}

}  // namespace

// Lists existing node programs in order of preference. The order matters because callers take the
// first one.
std::vector<std::string> node_candidates(const CheckContext& ctx) {
  const Env& env = ctx.env;
  const Platform platform = ctx.platform;
  std::vector<std::string> all;
  if (platform == Platform::windows) {
    for (const char* var : {"ProgramFiles", "ProgramFiles(x86)"})
      if (auto dir = env.get(var)) all.push_back(*dir + "\\nodejs\\node.exe");
    if (auto appdata = env.get("APPDATA")) all.push_back(*appdata + "\\nvm\\nodejs\\node.exe");
  } else {
    // The system locations go ahead of the versions under the home directory, so a system install
    // is preferred even to a newer nvm one.
    all = ctx.system_node_paths;
    if (!env.home.empty()) {
      std::vector<std::pair<std::optional<Version>, std::string>> nvm;
      // The error code keeps the directory walk from throwing: when the nvm folder is absent or
      // unreadable the loop just ends, and the paths gathered so far still count.
      std::error_code ec;
      auto root = path_from_utf8(env.home) / ".nvm/versions/node";
      for (auto it = std::filesystem::directory_iterator(root, ec); !ec && it != std::filesystem::directory_iterator();
           it.increment(ec)) {
        std::string name = path_to_utf8(it->path().filename());
        nvm.emplace_back(parse_version(name), path_to_utf8(it->path() / "bin/node"));
      }
      // Newest first; names that are no version go last, in name order.
      std::sort(nvm.begin(), nvm.end(), [](const auto& a, const auto& b) {
        // Versions are compared as numbers, since as text 9.0.0 would sort above 18.0.0. Equal
        // versions fall back to path order.
        if (a.first && b.first) {
          auto c = compare_versions(*a.first, *b.first);
          return c != 0 ? c > 0 : a.second < b.second;
        }
        // Exactly one of the two has a version here, and that one goes first.
        if (a.first || b.first) return a.first.has_value();
        return a.second < b.second;
      });
      for (auto& [_, path] : nvm) all.push_back(path);
    }
  }
  std::vector<std::string> existing;
  for (auto& p : all)
    if (is_regular_file(p)) existing.push_back(p);
  return existing;
}

// Picks the download page in three steps: the entry with id "official", else the first entry with
// a non-empty page, else the built-in address. An official entry with an empty page falls through
// to the second step, and if several are official the last one decides.
std::vector<FixAction> node_fixes(const AppConfig& config) {
  std::string url;
  for (const auto& m : config.mirrors.node_dist)
    if (m.id == "official") url = m.download_page;
  if (url.empty())
    for (const auto& m : config.mirrors.node_dist)
      if (!m.download_page.empty()) {
        url = m.download_page;
        break;
      }
  if (url.empty()) url = "https://nodejs.org/en/download";
  return {fix::Install{"node"}, fix::OpenUrl{url, "node_download"}};
}

CheckResult check_node(CheckContext& ctx) {
  auto found = ctx.session->which("node", {});
  if (!found) return node_not_on_path(ctx);

  auto out = ctx.session->run(version_probe(*found));
  CheckResult r;
  // No output at all means the program could not be run and counts as missing; a program that ran
  // but failed is broken, and its exit details are kept.
  if (!out) {
    r = node_missing(ctx.config);
  } else if (!out->succeeded()) {
    r = node_missing(ctx.config, "node.broken");
    add_run_failure(r, *out);
  } else {
    r = judge_node_version(first_line(out->stdout_text), ctx.config);
  }
  // Set after the branches because each of them assigns a new result; even the missing one then
  // tells which file was found.
  r.params["path"] = *found;
  return r;
}

// Unlike the node check, this one does not search outside the session's lookup and compares no
// minimum: a successful run passes, and its first output line is shown as the version.
CheckResult check_npm(CheckContext& ctx) {
  auto found = ctx.session->which("npm", {});
  if (!found) return node_missing(ctx.config, "npm.missing");
  auto out = ctx.session->run(version_probe(*found));
  if (!out) return node_missing(ctx.config, "npm.missing");
  if (!out->succeeded()) {
    CheckResult r = node_missing(ctx.config, "npm.broken");
    add_run_failure(r, *out);
    r.params["path"] = *found;
    return r;
  }
  CheckResult r = new_result(CheckStatus::pass, "npm.ok");
  r.params["version"] = redact(first_line(out->stdout_text));
  r.params["path"] = *found;
  return r;
}

}  // namespace qv

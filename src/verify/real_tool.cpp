#include "verify/real_tool.hpp"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/scrub.hpp"
#include "core/text.hpp"
#include "process/runner.hpp"

namespace qv {

namespace fs = std::filesystem;

namespace {

constexpr size_t kAnswerChars = 300;

auto logger() { return log::get("verify"); }

// Colour and cursor sequences some tools print even without a terminal.
std::string without_escapes(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
      size_t end = i + 2;
      while (end < text.size() && !(text[end] >= '@' && text[end] <= '~')) ++end;
      i = end;
      continue;
    }
    out += text[i];
  }
  return out;
}

// At most `limit` characters, with "…" when something was cut.
std::string cut_chars(const std::string& text, size_t limit) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < limit) {
    size_t n = utf8_sequence_length(text, i);
    i += n ? n : 1;
    ++count;
  }
  return i < text.size() ? text.substr(0, i) + "…" : text;
}

std::vector<std::string> non_blank_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = std::min(text.find('\n', start), text.size());
    std::string line = trim(text.substr(start, end - start));
    if (!line.empty()) lines.push_back(std::move(line));
    start = end + 1;
  }
  return lines;
}

std::string scrubbed(std::string text, const std::vector<std::string_view>& secrets) {
  text = redact(text);
  for (std::string_view secret : secrets) text = scrub_secret(text, secret);
  return text;
}

std::string quoted(const std::string& arg) {
  if (!arg.empty() && arg.find_first_of(" \t\"'\\$`") == std::string::npos) return arg;
  std::string out = "\"";
  for (char c : arg) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string display_command(const std::string& binary, const std::vector<std::string>& args) {
  std::string line = binary;
  for (const auto& arg : args) line += " " + quoted(arg);
  return redact(line);
}

// The last lines of the answer: a tool may print a banner or its reasoning first.
std::optional<std::string> answer_of(const std::string& stdout_text, const std::vector<std::string_view>& secrets) {
  std::vector<std::string> lines = non_blank_lines(to_valid_utf8(without_escapes(stdout_text)));
  if (lines.empty()) return std::nullopt;
  std::string text;
  for (size_t i = lines.size() > 3 ? lines.size() - 3 : 0; i < lines.size(); ++i) text += (text.empty() ? "" : "\n") + lines[i];
  return cut_chars(scrubbed(text, secrets), kAnswerChars);
}

std::optional<std::string> tail_of(const RunOutput& output, const std::vector<std::string_view>& secrets) {
  std::string both = without_escapes(output.stdout_text) + "\n" + without_escapes(output.stderr_text);
  std::string tail = trim(scrubbed(output_tail(trim(both)), secrets));
  if (tail.empty()) return std::nullopt;
  return tail;
}

// An empty folder of its own, so the tool reads no project's instructions and writes nowhere that
// matters. A fresh random name, created here: a folder that already exists (someone else's) is
// never used; on POSIX it is the owner's alone, as mkdtemp would make it.
std::optional<fs::path> scratch_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  if (ec) return std::nullopt;
  std::random_device random;
  for (int attempt = 0; attempt < 8; ++attempt) {
    char name[40];
    std::snprintf(name, sizeof name, "quillmarsh-real-tool-%08x%08x", random(), random());
    fs::path folder = base / name;
    if (!fs::create_directory(folder, ec)) continue;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace, ec);
    return folder;
  }
  return std::nullopt;
}

}  // namespace

std::string_view real_run_status_name(RealRunStatus status) {
  switch (status) {
    case RealRunStatus::answered: return "answered";
    case RealRunStatus::failed: return "failed";
    case RealRunStatus::timed_out: return "timed_out";
    case RealRunStatus::skipped: return "skipped";
  }
  return "skipped";
}

json to_json(const RealToolRun& run) {
  auto or_null = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json out;
  out["status"] = real_run_status_name(run.status);
  out["skipReason"] = run.skip == RealRunSkip::cli_failed       ? json("cli_failed")
                      : run.skip == RealRunSkip::not_configured ? json("not_configured")
                                                                : json(nullptr);
  out["command"] = run.command;
  out["answer"] = or_null(run.answer);
  out["outputTail"] = or_null(run.output_tail);
  out["durationMs"] = run.duration_ms ? json(*run.duration_ms) : json(nullptr);
  out["timeLimitMs"] = static_cast<uint64_t>(run.time_limit.count());
  return out;
}

std::vector<std::string> real_tool_args(const std::string& tool) {
  if (tool == "codex")
    return {"exec", "--skip-git-repo-check", "--sandbox", "read-only", "--color", "never", kRealToolPrompt};
  return {"-p", kRealToolPrompt};
}

RealToolRun skipped_real_run(const std::string& tool, const std::string& binary, RealRunSkip why) {
  RealToolRun run;
  run.skip = why;
  run.command = display_command(binary, real_tool_args(tool));
  run.time_limit = kRealToolTimeout;
  return run;
}

RealToolRun run_real_tool(const std::string& tool, const std::string& program, const std::string& binary,
                          const EnvMap& fresh, const std::vector<std::string_view>& secrets,
                          std::chrono::milliseconds time_limit) {
  RealToolRun result;
  RunSpec spec = RunSpec::of(program, real_tool_args(tool));
  result.command = display_command(binary, spec.args);
  result.time_limit = time_limit;
  // Exactly what a new terminal gives the tool: the key travels only as the tool reads it itself.
  spec.clear_env = true;
  spec.env = fresh;
  spec.timeout = time_limit;
  auto scratch = scratch_folder();
  if (scratch) spec.cwd = path_to_utf8(*scratch);

  auto output = run(spec);
  if (scratch) {
    std::error_code ignored;
    fs::remove_all(*scratch, ignored);
  }
  if (!output) {
    result.status = RealRunStatus::failed;
    result.output_tail = scrubbed(output.error().message(), secrets);
  } else {
    result.duration_ms = output->duration_ms;
    if (output->ending == RunEnding::timed_out) {
      result.status = RealRunStatus::timed_out;
      result.output_tail = tail_of(*output, secrets);
    } else if (auto answer = output->succeeded() ? answer_of(output->stdout_text, secrets) : std::nullopt) {
      result.status = RealRunStatus::answered;
      result.answer = std::move(answer);
    } else {
      result.status = RealRunStatus::failed;
      result.output_tail = tail_of(*output, secrets);
    }
  }
  logger()->info("verify: real {} request: {} in {} ms", tool == "codex" ? "codex" : "claude-code",
                 real_run_status_name(result.status), result.duration_ms.value_or(0));
  return result;
}

}  // namespace qv

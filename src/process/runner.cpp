// The runner's rules that do not depend on the operating system; starting,
// waiting and killing are in runner_posix.cpp and runner_windows.cpp.
#include "process/runner.hpp"

#include "core/redact.hpp"
#include "core/text.hpp"
#include "process/output_lines.hpp"

namespace qv {

namespace run_detail {

// Turns raw output bytes into lines, and a finished run into names, short excerpts and errors. A
// LineSplitter holds back an unfinished piece until its newline or the end arrives, then passes
// the line to the Collector, which drops one trailing carriage return, repairs the UTF-8, stores
// the text if asked to and calls the callback. On failure, run_failure takes the tail of the
// collected stderr.
void Collector::line(OutputStream stream, std::string_view raw) {
  if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
  // Done on a whole line, not on each read, so a character split between two reads is complete
  // again by now.
  std::string text = to_valid_utf8(raw);
  if (keep) {
    std::string& target = stream == OutputStream::stdout_stream ? output.stdout_text : output.stderr_text;
    target += text;
    target += '\n';
  }
  if (on_line && *on_line) (*on_line)(stream, text);
}

void LineSplitter::feed(std::string_view bytes, Collector& collector) {
  // Only the new bytes are searched: a long line arriving in small pieces
  // must not be rescanned from its start each time.
  size_t from = pending_.size();
  pending_.append(bytes);
  size_t start = 0;
  // With "ab" pending and "c\nde" arriving, the search starts at 2, finds the newline at 3 and
  // hands on "abc"; "de" stays pending. The handed-out view points into pending_, which is
  // therefore cut only after the loop.
  for (size_t nl; (nl = pending_.find('\n', from)) != std::string::npos; start = from = nl + 1)
    collector.line(stream_, std::string_view(pending_).substr(start, nl - start));
  pending_.erase(0, start);
}

// Output that ended in a newline leaves nothing pending, so no extra empty line appears, and a
// second call does nothing.
void LineSplitter::finish(Collector& collector) {
  if (!pending_.empty()) collector.line(stream_, pending_);
  pending_.clear();
}

uint64_t elapsed_ms(Clock::time_point start) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

}  // namespace run_detail

std::string_view run_ending_name(RunEnding e) {
  switch (e) {
    case RunEnding::exited: return "exited";
    case RunEnding::timed_out: return "timed_out";
    case RunEnding::cancelled: return "cancelled";
  }
  return "exited";
}

Result<RunOutput> run(const RunSpec& spec) { return run_streaming(spec, LineCallback{}, nullptr); }

std::string output_tail(const std::string& text) {
  std::vector<std::string_view> lines;
  std::string_view rest(text);
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  size_t from = lines.size() > 5 ? lines.size() - 5 : 0;
  std::string joined;
  for (size_t i = from; i < lines.size(); ++i) {
    if (i > from) joined += '\n';
    joined += lines[i];
  }
  return redact(joined);
}

// Only a time-out gets its own error. A cancelled run becomes command_failed, with no exit code.
AppError run_failure(const std::string& program, const RunOutput& output, std::chrono::milliseconds timeout) {
  if (output.ending == RunEnding::timed_out)
    return AppError::command_timeout(program, static_cast<uint64_t>(timeout.count()));
  return AppError::command_failed(program, output.exit_code, output_tail(output.stderr_text));
}

}  // namespace qv

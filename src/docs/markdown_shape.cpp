/*
 * Decides whether Markdown text is cheap enough to render by scanning its lines, without building
 * a tree. Fenced code is skipped; for other lines nesting_of counts the containers opened, and
 * delimiters_in feeds a sum that a blank line or a fence resets. The scan stops at the first limit
 * exceeded.
 */
#include "docs/markdown_shape.hpp"

namespace qv::docs {

namespace {

bool is_blank_line(std::string_view line) { return line.find_first_not_of(" \t\r") == std::string_view::npos; }

// "```" or "~~~" (after up to three spaces) opens or closes a fenced code block.
bool is_fence(std::string_view line) {
  size_t i = line.find_first_not_of(' ');
  if (i == std::string_view::npos || i > 3) return false;
  const char c = line[i];
  return (c == '`' || c == '~') && line.substr(i, 3) == std::string_view(c == '`' ? "```" : "~~~");
}

size_t skip_blanks(std::string_view line, size_t i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i;
}

// Containers opened at the start of a line: ">" markers and list markers
// ("-", "*", "+", or 1-9 digits then "." or ")"), each followed by a blank.
size_t nesting_of(std::string_view line) {
  // "> - 1. a" counts 3: the quote, the bullet and the number. A ">" counts even without a blank
  // after it, so ">>>a" is 3 as well.
  size_t depth = 0, i = skip_blanks(line, 0);
  while (i < line.size()) {
    if (line[i] == '>') {
      ++depth;
      i = skip_blanks(line, i + 1);
      continue;
    }
    size_t after = i;
    if (line[i] == '-' || line[i] == '*' || line[i] == '+') {
      after = i + 1;
    } else {
      while (after < line.size() && after - i < 9 && line[after] >= '0' && line[after] <= '9') ++after;
      if (after == i || after >= line.size() || (line[after] != '.' && line[after] != ')')) break;
      ++after;
    }
    // The blank tells a marker from ordinary text: "**a**" and "1.5" open nothing.
    if (after >= line.size() || (line[after] != ' ' && line[after] != '\t')) break;
    ++depth;
    i = skip_blanks(line, after);
  }
  return depth;
}

size_t delimiters_in(std::string_view line) {
  size_t count = 0;
  for (char c : line)
    if (c == '*' || c == '_' || c == '~' || c == '[' || c == '`') ++count;
  return count;
}

}  // namespace

std::string_view markdown_shape_problem_name(MarkdownShapeProblem problem) {
  switch (problem) {
    case MarkdownShapeProblem::too_large: return "too_large";
    case MarkdownShapeProblem::too_deep: return "too_deep";
    case MarkdownShapeProblem::too_many_delimiters: return "too_many_delimiters";
  }
  return "too_large";
}

std::optional<MarkdownShapeProblem> markdown_shape_problem(std::string_view text) {
  if (text.size() > kMaxMarkdownBytes) return MarkdownShapeProblem::too_large;
  bool in_fence = false;
  size_t block_delimiters = 0;
  // The last line leaves start at size + 1, which ends the loop. An empty text is read as one
  // blank line and passes.
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (is_fence(line)) {
      in_fence = !in_fence;
      block_delimiters = 0;
      continue;
    }
    if (in_fence) continue;
    if (is_blank_line(line)) {
      block_delimiters = 0;
      continue;
    }
    // Sixteen containers on a line still pass; the seventeenth is refused.
    if (nesting_of(line) > kMaxMarkdownNesting) return MarkdownShapeProblem::too_deep;
    // The sum runs across lines: 600 delimiters followed by 500 on the next line make 1100 and are
    // refused, but pass with a blank line between them.
    block_delimiters += delimiters_in(line);
    if (block_delimiters > kMaxDelimitersPerBlock) return MarkdownShapeProblem::too_many_delimiters;
  }
  return std::nullopt;
}

}  // namespace qv::docs

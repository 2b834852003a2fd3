#pragma once
// What a help page may look like before anyone renders it. Markdown readers
// recurse per nesting level and match emphasis delimiters pairwise: a page of
// 20,000 ">" or 50,000 "*a" overflows the stack or freezes the reader. These
// limits leave every real page far inside them; the interface checks the same
// numbers before it renders, so a page refused here is refused there too.
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv::docs {

inline constexpr size_t kMaxMarkdownBytes = 512 * 1024;
// Block quotes and list items opened on one line.
inline constexpr size_t kMaxMarkdownNesting = 16;
// "*", "_", "~", "[" and "`" in one block (lines between blank lines, fenced code not counted).
inline constexpr size_t kMaxDelimitersPerBlock = 1000;

enum class MarkdownShapeProblem { too_large, too_deep, too_many_delimiters };
std::string_view markdown_shape_problem_name(MarkdownShapeProblem problem);

// The first limit the text breaks, or nothing. One pass over the text.
std::optional<MarkdownShapeProblem> markdown_shape_problem(std::string_view text);

}  // namespace qv::docs

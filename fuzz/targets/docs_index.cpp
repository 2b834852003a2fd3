// The documentation index fetched from the documentation site.
#include "docs/docs.hpp"
#include "fuzz/target.hpp"

using namespace qv;

namespace {

void check_sections(const std::vector<docs::DocSection>& sections, size_t depth) {
  QV_FUZZ_CHECK("docs_index", depth <= docs::kMaxSectionDepth + 1, "sections nested too deeply");
  for (const auto& s : sections) {
    QV_FUZZ_CHECK("docs_index", docs::is_safe_segment(s.id), "unsafe id kept: " + s.id);
    QV_FUZZ_CHECK("docs_index", docs::is_safe_relative_path(s.path), "unsafe path kept: " + s.path);
    check_sections(s.children, depth + 1);
  }
}

}  // namespace

QV_FUZZ_TARGET(docs_index) {
  const std::string_view input = fuzz::text(data, size);
  if (auto sections = docs::parse_index(input)) {
    check_sections(*sections, 0);
    docs::DocsIndex index{*sections, "2026-01-01T00:00:00Z", docs::DocSource::remote};
    to_json_text(docs::to_json(index));
  }
  docs::normalize_lang(input);
  docs::effective_index_path(std::string(input));
  return 0;
}

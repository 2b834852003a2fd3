#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::docs {

// A help document compiled into the program (see cmake/embed_docs.cmake).
struct BuiltinFile {
  const char* path;  // "<lang>/<file>", e.g. "en/index.json"
  std::string_view bytes;  // brotli
};
const std::vector<BuiltinFile>& builtin_files();

// The built-in copy of a document: first the file below the resource folder
// ("resources/docs/<lang>/<path>"), then the copy compiled into the program.
// `lang` and `path` must already be safe; nothing else is looked up.
std::optional<std::string> builtin_document(const std::string& resource_dir, const std::string& lang,
                                            const std::string& path);

}  // namespace qv::docs

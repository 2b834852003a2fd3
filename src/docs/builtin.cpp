/*
 * Finds a help document by language and path, preferring a file on disk over a linear scan of the
 * compiled-in table.
 */
#include "docs/builtin.hpp"

#include "core/brotli.hpp"
#include "core/files.hpp"

namespace qv::docs {

std::optional<std::string> builtin_document(const std::string& resource_dir, const std::string& lang,
                                            const std::string& path) {
  // IT may place newer copies beside the program.
  if (!resource_dir.empty()) {
    // A file that cannot be read is no error; the lookup goes on to the table.
    if (auto text = read_text_file(resource_dir + "/resources/docs/" + lang + "/" + path)) return text;
  }
  const std::string key = lang + "/" + path;
  for (const BuiltinFile& file : builtin_files()) {
    if (key == file.path) return inflate_brotli(file.bytes);  // stored compressed
  }
  return std::nullopt;
}

}  // namespace qv::docs

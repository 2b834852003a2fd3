// Reads the version the way a Mac publishes it; the rules run on every build,
// the file and the program exist only on a Mac.
#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/os_version.hpp"
#include "process/runner.hpp"

namespace qv {

std::optional<std::string> MacOsVersionSource::version() {
  if (auto text = read_text_file(path_))
    if (auto v = plist_string_value(*text, "ProductVersion")) return v;
  auto out = run(RunSpec::of("sw_vers", {"-productVersion"}));
  if (out && out->succeeded()) {
    std::string v = trim(out->stdout_text);
    if (!v.empty()) return v;
  }
  return std::nullopt;
}

}  // namespace qv

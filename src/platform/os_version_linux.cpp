#include <sys/utsname.h>

#include <sstream>

#include "core/files.hpp"
#include "core/text.hpp"
#include "platform/os_version.hpp"

namespace qv {

std::optional<std::string> LinuxOsVersionSource::version() {
  if (auto text = read_text_file(path_)) {
    std::istringstream lines(*text);
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("VERSION_ID=", 0) != 0) continue;
      std::string value = trim(line.substr(11));
      if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
      if (!value.empty()) return value;
    }
  }
  utsname uts{};
  if (::uname(&uts) == 0 && uts.release[0]) return std::string(uts.release);
  return std::nullopt;
}

}  // namespace qv

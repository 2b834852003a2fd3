/*
 * Removes the sandbox tree and reads and writes files as raw bytes; relative names are taken as
 * UTF-8 whatever the platform's encoding, and a file that cannot be opened reads as an empty
 * string.
 */
#include "support/sandbox.hpp"

#include <fstream>
#include <sstream>

namespace qv::test {

Sandbox::~Sandbox() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::filesystem::path Sandbox::write(const std::string& relative, const std::string& content,
                                     bool executable) const {
  auto p = root_ / std::filesystem::path(std::u8string(relative.begin(), relative.end()));
  std::filesystem::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
  if (executable)
    std::filesystem::permissions(p, std::filesystem::perms(0755));
  return p;
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string Sandbox::read(const std::string& relative) const {
  return read_file(root_ / std::filesystem::path(std::u8string(relative.begin(), relative.end())));
}

}  // namespace qv::test

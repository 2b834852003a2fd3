// Runs fuzz targets over files without the fuzzing engine, so the normal build
// (any compiler) replays the seed corpora and every crash input ever found.
//
//   qv_fuzz_replay TARGET DIR_OR_FILE...   each file under the paths, once
//   qv_fuzz_replay --list                  the registered targets
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/replay.hpp"

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> files_under(const fs::path& path) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return {path};
  for (fs::recursive_directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
    if (it->is_regular_file() && it->path().filename().string().front() != '.') files.push_back(it->path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
  auto& targets = qv::fuzz::targets();
  if (argc == 2 && std::string(argv[1]) == "--list") {
    for (const auto& [name, _] : targets) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s TARGET DIR_OR_FILE... | --list\n", argv[0]);
    return 2;
  }
  auto target = targets.find(argv[1]);
  if (target == targets.end()) {
    std::fprintf(stderr, "unknown fuzz target %s\n", argv[1]);
    return 2;
  }
  size_t count = 0;
  for (int i = 2; i < argc; ++i) {
    if (!fs::exists(argv[i])) {
      std::fprintf(stderr, "missing %s\n", argv[i]);
      return 2;
    }
    for (const auto& file : files_under(argv[i])) {
      // Printed first, so a crash names the input that caused it.
      std::fprintf(stderr, "%s\n", file.string().c_str());
      const std::string input = read_all(file);
      target->second(reinterpret_cast<const uint8_t*>(input.data()), input.size());
      ++count;
    }
  }
  std::printf("%s: %zu input(s) replayed\n", argv[1], count);
  return count > 0 ? 0 : 1;
}

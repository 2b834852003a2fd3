// Writes a zip archive that is the same byte for byte on every build: entries
// stored (not compressed, so no compressor version matters), sorted by name,
// with a fixed time stamp and fixed permissions.
//
//   qv_toolkit_zip OUTPUT BASE_DIR ENTRY...   (ENTRY relative to BASE_DIR; a folder ends in "/")
#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr uint16_t kDosTime = 0;                             // 00:00:00
constexpr uint16_t kDosDate = (0 << 9) | (1 << 5) | 1;       // 1980-01-01
constexpr uint16_t kVersion = 20;                            // 2.0: folders, stored entries
constexpr uint16_t kMadeByUnix = (3 << 8) | kVersion;
constexpr uint32_t kFileMode = 0100644, kFolderMode = 040755;

uint32_t crc32(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

void put16(std::string& out, uint16_t v) { out += char(v & 0xFF), out += char(v >> 8); }
void put32(std::string& out, uint32_t v) { put16(out, uint16_t(v & 0xFFFF)), put16(out, uint16_t(v >> 16)); }

struct Entry {
  std::string name;
  std::string data;
  uint32_t crc = 0;
  uint32_t offset = 0;
  bool folder() const { return name.back() == '/'; }
};

// The fields local and central headers share, from "version needed" to the name length.
void common_fields(std::string& out, const Entry& e) {
  put16(out, kVersion);
  put16(out, 0);  // flags
  put16(out, 0);  // stored
  put16(out, kDosTime);
  put16(out, kDosDate);
  put32(out, e.crc);
  put32(out, uint32_t(e.data.size()));
  put32(out, uint32_t(e.data.size()));
  put16(out, uint16_t(e.name.size()));
  put16(out, 0);  // extra field length
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: qv_toolkit_zip OUTPUT BASE_DIR ENTRY...\n";
    return 2;
  }
  std::vector<Entry> entries;
  for (int i = 3; i < argc; ++i) {
    Entry e;
    e.name = argv[i];
    if (!e.folder()) {
      std::ifstream in(std::string(argv[2]) + "/" + e.name, std::ios::binary);
      if (!in) {
        std::cerr << "cannot read " << e.name << "\n";
        return 1;
      }
      std::ostringstream bytes;
      bytes << in.rdbuf();
      e.data = bytes.str();
    }
    e.crc = crc32(e.data);
    entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });

  std::string zip;
  for (Entry& e : entries) {
    e.offset = uint32_t(zip.size());
    put32(zip, 0x04034b50);
    common_fields(zip, e);
    zip += e.name;
    zip += e.data;
  }
  const uint32_t directory_start = uint32_t(zip.size());
  for (const Entry& e : entries) {
    put32(zip, 0x02014b50);
    put16(zip, kMadeByUnix);
    common_fields(zip, e);
    put16(zip, 0);  // comment length
    put16(zip, 0);  // disk number
    put16(zip, 0);  // internal attributes
    put32(zip, ((e.folder() ? kFolderMode : kFileMode) << 16) | (e.folder() ? 0x10u : 0u));
    put32(zip, e.offset);
    zip += e.name;
  }
  const uint32_t directory_size = uint32_t(zip.size()) - directory_start;
  put32(zip, 0x06054b50);
  put16(zip, 0);
  put16(zip, 0);
  put16(zip, uint16_t(entries.size()));
  put16(zip, uint16_t(entries.size()));
  put32(zip, directory_size);
  put32(zip, directory_start);
  put16(zip, 0);  // comment length

  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << zip;
  return out.good() ? 0 : 1;
}

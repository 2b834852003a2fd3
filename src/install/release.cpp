/*
 * Finds the newest LTS release on a Node.js distribution mirror and describes the file to
 * download. fetch_node_release reads the mirror's index, picks the version, builds the file name
 * for the platform and processor, and then looks that name up in the release's checksum list. The
 * index is essential and its failure ends the call, while a missing checksum list only leaves the
 * digest unset. fetch_text and checksum_for serve other release sources as well. The functions
 * share no state; each works on its arguments alone.
 */
#include "install/release.hpp"

#include <sstream>

#include "core/logging.hpp"
#include "core/json_input.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "net/download.hpp"
#include "core/text.hpp"

namespace qv::install {

namespace {

// Strips the given characters from both ends only, so those inside a file name stay.
std::string trim_chars(std::string_view text, std::string_view chars) {
  size_t b = text.find_first_not_of(chars);
  if (b == std::string_view::npos) return "";
  size_t e = text.find_last_not_of(chars);
  return std::string(text.substr(b, e - b + 1));
}

// The cast matters: isxdigit is undefined for the negative values a plain char can hold.
bool is_sha256_hex(std::string_view t) {
  if (t.size() != 64) return false;
  for (char c : t)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// Anything but plain digits counts as 0. The limit of 19 digits keeps the sum in range, since 19
// nines still fit into 64 bits.
uint64_t version_part(std::string_view part) {
  if (part.empty() || part.size() > 19) return 0;
  uint64_t n = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  return n;
}

// Missing parts stay 0, so "v22.9" reads as {22, 9, 0}. A suffix spoils its own part only:
// "v22.10.5-rc" gives {22, 10, 0}.
std::array<uint64_t, 3> version_numbers(std::string_view v) {
  while (!v.empty() && v.front() == 'v') v.remove_prefix(1);
  std::array<uint64_t, 3> n{0, 0, 0};
  for (size_t i = 0; i < 3 && !v.empty(); ++i) {
    size_t dot = v.find('.');
    n[i] = version_part(v.substr(0, dot));
    if (dot == std::string_view::npos) break;
    v.remove_prefix(dot + 1);
  }
  return n;
}

struct DistEntry {
  std::string version;
  bool lts = false;
};

}  // namespace

json to_json(const InstallerRelease& r) {
  return json{{"target", target_id(r.target)},
              {"version", r.version},
              {"assetName", r.asset_name},
              {"downloadUrl", r.download_url},
              {"sha256", r.sha256 ? json(*r.sha256) : json(nullptr)},
              {"source", r.source},
              {"requiresAdmin", r.requires_admin}};
}

Result<std::string> fetch_text(const net::HttpClient& client, const std::string& url, size_t limit,
                               const std::vector<net::Header>& headers) {
  net::Request request;
  request.url = url;
  request.headers = headers;
  request.timeout = net::Millis{10'000};
  // One byte more than allowed, so that a body over the limit shows up as too large and is not
  // taken for a complete one cut at the limit.
  request.body_limit = limit + 1;
  QV_TRY(response, client.send(request));
  if (response->status < 200 || response->status > 299) return AppError::http(response->status, url);
  if (response->truncated || response->body.size() > limit) return AppError::other(url + ": response too large");
  if (!valid_utf8(response->body)) return AppError::other(url + ": stream did not contain valid UTF-8");
  return std::move(response->body);
}

// Works token by token instead of by layout, which covers all the list forms: in "SHA256 (a.msi) =
// <hex>" the token "(a.msi)" loses its brackets and matches the name, and the last token is the
// digest.
std::optional<std::string> checksum_for(std::string_view list, std::string_view file_name) {
  std::istringstream lines{std::string(list)};
  for (std::string raw; std::getline(lines, raw);) {
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = trim(raw);
    if (line.empty() || line[0] == '#') continue;
    std::istringstream tokens(line);
    std::optional<std::string> digest;
    bool names_file = false;
    for (std::string token; tokens >> token;) {
      std::string hex = trim_chars(token, ",:;");
      // The first digest on a line wins. Each token is tried both as digest and as name, because
      // their order differs between the forms.
      if (!digest && is_sha256_hex(hex)) digest = ascii_lower(hex);
      std::string name = trim_chars(token, "'()*:\"");
      if (name.rfind("./", 0) == 0) name.erase(0, 2);
      if (ascii_lower(name) == ascii_lower(file_name)) names_file = true;
    }
    // Both must come from the same line; a digest never carries over to a name further down.
    if (digest && names_file) return digest;
  }
  return std::nullopt;
}

int compare_release_versions(std::string_view a, std::string_view b) {
  auto x = version_numbers(a), y = version_numbers(b);
  return x < y ? -1 : (x == y ? 0 : 1);
}

// macOS has one package for all processors, so arch plays no part there. On Windows the common
// spellings of a processor map to the one used in the file name: "amd64" gives "-x64.msi".
Result<std::string> node_installer_name(const std::string& version, Platform platform, std::string_view arch) {
  if (platform == Platform::macos) return "node-" + version + ".pkg";
  if (platform == Platform::windows) {
    std::string a;
    if (arch == "x64" || arch == "amd64" || arch == "x86_64") a = "x64";
    else if (arch == "x86" || arch == "i686") a = "x86";
    else if (arch == "arm64" || arch == "aarch64") a = "arm64";
    if (!a.empty()) return "node-" + version + "-" + a + ".msi";
  }
  return AppError::unsupported("no Node.js installer for " + std::string(platform_title(platform)) + "/" +
                               std::string(arch));
}

Result<std::string> node_archive_name(const std::string& version, Platform platform, std::string_view arch) {
  if (platform == Platform::linux) {
    if (arch == "x64" || arch == "amd64" || arch == "x86_64") return "node-" + version + "-linux-x64.tar.xz";
    if (arch == "arm64" || arch == "aarch64") return "node-" + version + "-linux-arm64.tar.xz";
  }
  return AppError::unsupported("no Node.js archive for " + std::string(platform_title(platform)) + "/" +
                               std::string(arch));
}

Result<std::optional<std::string>> newest_lts_version(std::string_view index_text) {
  QV_TRY(parsed, parse_json_text(index_text));
  const json& index = *parsed;
  auto entries = jr::read_record([&] {
    std::vector<DistEntry> out;
    const json& list = jr::as_array(index, "index");
    for (size_t i = 0; i < list.size(); ++i) {
      const std::string at = jr::index_path("index", i);
      const json& o = jr::object_at(list[i], at);
      // In Node's index, "lts" is a code name for an LTS release and false for others, so being a
      // string is the test.
      out.push_back({jr::req_str(o, at, "version"), jr::member(o, at, "lts").is_string()});
    }
    return out;
  });
  if (!entries) return entries.error();

  // Compares versions instead of relying on the list's order; among equal ones the later entry
  // wins. The pointer leads into entries, which must outlive it.
  const DistEntry* newest = nullptr;
  for (const auto& e : *entries)
    if (e.lts && (!newest || compare_release_versions(e.version, newest->version) >= 0)) newest = &e;
  // A valid list without an LTS release is an empty success, not an error; fetch_node_release
  // turns it into one with the address in the message.
  if (!newest) return std::optional<std::string>();
  return std::optional<std::string>(trim(newest->version));
}

Result<InstallerRelease> fetch_node_release(const MirrorEntry& mirror, const net::HttpClient& client,
                                            Platform platform, std::string_view arch, NodeFile kind) {
  auto logger = log::get("install::node");
  // Trailing slashes go so that the paths appended below do not start with a double slash.
  std::string base = trim(mirror.url);
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (base.empty()) return AppError::config("node dist mirror url is empty");

  const std::string index_url = base + "/index.json";
  QV_TRY(index_text, fetch_text(client, index_url, kNodeIndexLimit));
  QV_TRY(newest, newest_lts_version(*index_text));
  if (!*newest) return AppError::other(index_url + ": no LTS release listed");

  const std::string version = **newest;
  QV_TRY(file, kind == NodeFile::archive ? node_archive_name(version, platform, arch)
                                         : node_installer_name(version, platform, arch));
  // The version becomes part of a file name and of a URL path: nothing that could change either.
  if (net::file_name_problem(*file) || version.find_first_of("#%") != std::string::npos)
    return AppError::other(index_url + ": unusable version " + redact(to_valid_utf8(version)));

  InstallerRelease release;
  release.target = InstallTarget::node;
  release.version = version;
  release.asset_name = *file;
  release.download_url = base + "/" + version + "/" + *file;
  release.source = mirror.id;
  // The archive is unpacked inside the user's home and needs no elevation.
  release.requires_admin = kind == NodeFile::installer;
  // The digest is looked up under the exact asset name. If the list cannot be fetched or does not
  // name the file, the release is still returned, with sha256 unset.
  const std::string sums_url = base + "/" + version + "/SHASUMS256.txt";
  if (auto sums = fetch_text(client, sums_url, kChecksumListLimit))
    release.sha256 = checksum_for(*sums, *file);
  else
    logger->warn("SHASUMS256.txt unavailable from {}: {}", sums_url, sums.error().message());
  logger->info("node lts {} from {}: {} (sha256 {})", version, mirror.id, *file,
               release.sha256 ? "known" : "unknown");
  return release;
}

}  // namespace qv::install

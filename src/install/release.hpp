#pragma once
// Installer releases: which file to download for a target, from where, and
// its published digest. Node.js comes from the chosen distribution mirror.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "install/install.hpp"
#include "net/http_client.hpp"

namespace qv::install {

struct InstallerRelease {
  InstallTarget target = InstallTarget::node;
  std::string version;
  std::string asset_name;
  std::string download_url;
  std::optional<std::string> sha256;  // lower-case hex
  std::string source;
  bool requires_admin = false;
};
json to_json(const InstallerRelease& release);

inline constexpr size_t kNodeIndexLimit = 16 * 1024 * 1024;
inline constexpr size_t kChecksumListLimit = 256 * 1024;

// GET through the client with a 10 s limit; the whole body as UTF-8 text of at most `limit` bytes.
Result<std::string> fetch_text(const net::HttpClient& client, const std::string& url, size_t limit,
                               const std::vector<net::Header>& headers = {});

// The digest of `file_name` in a checksum list ("<hex>  name", "<hex> *name",
// "SHA256 (name) = <hex>"), in lower case; none when the list does not name it.
std::optional<std::string> checksum_for(std::string_view list, std::string_view file_name);

// Release versions compare by their first three numbers ("v22.10.0" > "v22.9.0").
int compare_release_versions(std::string_view a, std::string_view b);

// The newest LTS version a release list (a mirror's index.json) names, trimmed;
// none when it lists no LTS release, a serde error when it is not such a list.
Result<std::optional<std::string>> newest_lts_version(std::string_view index_text);

// The installer file for a Node.js version on a platform and processor, or unsupported.
Result<std::string> node_installer_name(const std::string& version, Platform platform, std::string_view arch);

// The Linux binary archive of a Node.js version ("node-v22.11.0-linux-x64.tar.xz"): Linux has
// no installer, but the verified archive is still worth offering next to the download page.
Result<std::string> node_archive_name(const std::string& version, Platform platform, std::string_view arch);

enum class NodeFile { installer, archive };

// The newest LTS release listed by the mirror, with its digest when published.
Result<InstallerRelease> fetch_node_release(const MirrorEntry& mirror, const net::HttpClient& client,
                                            Platform platform, std::string_view arch,
                                            NodeFile kind = NodeFile::installer);

}  // namespace qv::install

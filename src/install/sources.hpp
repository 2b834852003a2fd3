#pragma once
// Installer sources of the two desktop programs: CC Switch from its GitHub
// releases (or a company's intranet manifest) and the Codex desktop client
// from the configured fixed addresses. The choosing rules are plain functions
// of the platform and processor, so every platform is tested here.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/app_config.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "install/release.hpp"
#include "net/http_client.hpp"

namespace qv::install {

inline constexpr size_t kReleaseListLimit = 4 * 1024 * 1024;
inline constexpr size_t kChecksumAssetLimit = 64 * 1024;

enum class ProcessorClass { x64, arm64, other };
ProcessorClass processor_class(std::string_view arch);

// "v3.6.0" → "3.6.0"; anything else (no v, no digit after it) stays as it is, trimmed.
std::string normalize_release_version(std::string_view tag);

// "sha256:<64 hex>" (either case of the prefix) or the bare 64 hex digits, lower-cased; else none.
std::optional<std::string> normalize_published_digest(std::string_view digest);

// How well an asset fits: higher is better, none when it does not qualify at all.
// On Linux an AppImage (runs without administrator rights) and then a .deb qualify.
std::optional<int> asset_score(std::string_view name, Platform platform, ProcessorClass cpu);

struct ReleaseAsset {
  std::string name;
  std::string url;
  std::optional<std::string> sha256;
};

struct SourceRelease {
  std::string version;
  std::string source;  // "github" or "intranet"
  std::vector<ReleaseAsset> assets;
  // Listed but dropped, with the reason: what to tell when nothing usable is left.
  std::vector<std::pair<ReleaseAsset, std::string>> dropped;
};

// Read from a GitHub release or an intranet manifest; not the expected JSON → serde.
// Assets whose name could leave the download folder, or whose address is not an
// absolute https URL, are dropped with a warning: they can never be chosen.
Result<SourceRelease> parse_github_release(std::string_view body);
Result<SourceRelease> parse_intranet_manifest(std::string_view body);

// The index of the best asset (first among equals), or none.
std::optional<size_t> choose_asset(const std::vector<ReleaseAsset>& assets, Platform platform, ProcessorClass cpu);

// The checksum assets to consult for `asset_name`, in order: its own ".sha256"
// file(s), then every "sha256sums…" listing.
std::vector<const ReleaseAsset*> checksum_candidates(const std::vector<ReleaseAsset>& assets,
                                                     std::string_view asset_name);

Result<InstallerRelease> fetch_cc_switch_release(const CcSwitchSpec& spec, const net::HttpClient& client,
                                                 Platform platform, std::string_view arch);

// The file name a Codex client URL is saved under: its last path segment, or `fallback`.
std::string codex_app_file_name(std::string_view url, const std::string& fallback);
Result<InstallerRelease> codex_app_release(const CodexAppSpec& spec, Platform platform, std::string_view arch);

}  // namespace qv::install

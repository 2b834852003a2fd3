/*
 * Finds the installers of CC Switch and of the Codex desktop client. For CC Switch a release
 * description is fetched from the intranet mirror or the GitHub API, parsed into one common shape
 * and stripped of unusable assets; the best-scoring remaining asset is chosen by platform and
 * processor, and its digest comes from the description or else from a checksum asset. Dropped
 * assets are kept aside with their reasons, so that a refusal can be explained. The Codex client
 * needs no request here: its address comes straight from the configuration.
 */
#include "install/sources.hpp"

#include "core/logging.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "net/download.hpp"

namespace qv::install {

namespace {

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Expects a name already in lower case, since kind_score compares the result with lower-case
// extensions.
std::string extension_of_name(std::string_view lower_name) {
  size_t dot = lower_name.rfind('.');
  return dot == std::string_view::npos ? "" : std::string(lower_name.substr(dot + 1));
}

// Ranks the file types a platform can install; nothing means the type is no installer there. The
// "setup.exe" test has to come before the plain "exe" one, which would match as well.
std::optional<int> kind_score(std::string_view lower, Platform platform) {
  const std::string ext = extension_of_name(lower);
  switch (platform) {
    case Platform::windows:
      if (lower.ends_with("setup.exe")) return 3;
      if (ext == "msi") return 2;
      if (ext == "exe") return 1;
      return std::nullopt;
    case Platform::macos:
      if (ext == "dmg") return 1;
      return std::nullopt;
    case Platform::linux:
      // An AppImage runs from the user's own folder; a .deb needs the package manager.
      if (ext == "appimage") return 2;
      if (ext == "deb") return 1;
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

// Nothing rules the asset out, while 0 still admits it as a last resort: a 32-bit build on an x64
// processor. A name without any processor counts as 1, ahead of that 32-bit build.
std::optional<int> fit_score(std::string_view lower, ProcessorClass cpu) {
  const bool x64 = contains(lower, "x86_64") || contains(lower, "amd64") || contains(lower, "x64");
  const bool arm = contains(lower, "aarch64") || contains(lower, "arm64");
  // "x86_64" contains "x86", so without the exclusion each x64 file would pass for a 32-bit one as
  // well.
  const bool x86 = contains(lower, "ia32") || contains(lower, "i686") || (contains(lower, "x86") && !x64);
  const int universal = contains(lower, "universal") ? 2 : 1;
  switch (cpu) {
    case ProcessorClass::x64:
      if (x64) return 3;
      if (arm) return std::nullopt;
      if (x86) return 0;
      return universal;
    case ProcessorClass::arm64:
      if (arm) return 3;
      if (x64 || x86) return std::nullopt;
      return universal;
    default:
      return universal;
  }
}

// Why an asset can never be downloaded as it is listed, or none.
std::optional<std::string> asset_problem(const ReleaseAsset& asset) {
  if (auto problem = net::file_name_problem(asset.name)) return "unsafe file name (" + *problem + ")";
  if (asset.url.rfind("https://", 0) != 0) return "download address is not an absolute https URL";
  return std::nullopt;
}

// Runs before any choice is made, so choose_asset and checksum_candidates see only assets with a
// usable name and an https address.
void keep_usable_assets(SourceRelease& release) {
  std::vector<ReleaseAsset> kept;
  for (auto& asset : release.assets) {
    if (auto problem = asset_problem(asset)) {
      log::get("install::cc_switch")
          ->warn("{} release asset {} ignored: {}", release.source, redact(to_valid_utf8(asset.name)), *problem);
      // The asset is moved only after its name has been logged, and stored with the reason that
      // fetch_cc_switch_release may report later.
      release.dropped.emplace_back(std::move(asset), *problem);
      continue;
    }
    kept.push_back(std::move(asset));
  }
  release.assets = std::move(kept);
}

// Turns the library's exception into an error value, as the callers here work with results.
Result<json> parse_json(std::string_view body) {
  try {
    return json::parse(body);
  } catch (const json::exception& e) {
    return AppError::serde(e.what());
  }
}

// One checksum asset: the digest it lists for `asset_name`, or the reason it gave none.
Result<std::optional<std::string>> digest_from_checksum_asset(const net::HttpClient& client, const ReleaseAsset& candidate,
                                                              const std::string& asset_name) {
  net::Request request;
  request.url = candidate.url;
  request.timeout = net::Millis{10'000};
  request.body_limit = kChecksumAssetLimit + 1;
  QV_TRY(response, client.send(request));
  if (response->status < 200 || response->status > 299) return AppError::http(response->status, redact(candidate.url));
  // The announced length is optional, so the body that arrived is measured as well.
  if ((response->content_length && *response->content_length > kChecksumAssetLimit) || response->truncated ||
      response->body.size() > kChecksumAssetLimit)
    return AppError::invalid_input("checksum file too large");
  if (!valid_utf8(response->body)) return AppError::other(redact(candidate.url) + ": stream did not contain valid UTF-8");
  // A list that does not name the asset gives an empty success, which the caller logs differently
  // from a failed download.
  return checksum_for(response->body, asset_name);
}

// Takes the first candidate that yields a digest. An unreadable or unhelpful one is logged and
// passed over, so it cannot keep the next from being tried; with none left the digest stays
// unknown.
std::optional<std::string> digest_from_checksum_assets(const net::HttpClient& client, const SourceRelease& release,
                                                       const std::string& asset_name) {
  auto logger = log::get("install::cc_switch");
  for (const ReleaseAsset* candidate : checksum_candidates(release.assets, asset_name)) {
    auto digest = digest_from_checksum_asset(client, *candidate, asset_name);
    if (!digest) {
      logger->warn("cannot read checksum asset {}: {}", redact(candidate->name), redact(digest.error().message()));
      continue;
    }
    if (*digest) return *digest;
    logger->warn("checksum asset {} does not list {}", redact(candidate->name), redact(asset_name));
  }
  return std::nullopt;
}

}  // namespace

ProcessorClass processor_class(std::string_view arch) {
  const std::string a = ascii_lower(arch);
  if (a == "x64" || a == "amd64" || a == "x86_64") return ProcessorClass::x64;
  if (a == "arm64" || a == "aarch64") return ProcessorClass::arm64;
  return ProcessorClass::other;
}

// Drops the "v" only in front of a digit: "v3.1.0" becomes "3.1.0", while "vnext" stays whole.
std::string normalize_release_version(std::string_view tag) {
  std::string v = trim(tag);
  if (v.size() > 1 && v[0] == 'v' && v[1] >= '0' && v[1] <= '9') v.erase(0, 1);
  return v;
}

// Accepts a bare digest or one with a "sha256:" prefix, whose seven characters are cut off.
// Anything else, such as another algorithm's digest, gives nothing, so the asset counts as having
// no published digest.
std::optional<std::string> normalize_published_digest(std::string_view digest) {
  std::string text = trim(digest);
  if (text.size() > 6 && (text.rfind("sha256:", 0) == 0 || text.rfind("SHA256:", 0) == 0))
    text = trim(std::string_view(text).substr(7));
  if (text.size() != 64) return std::nullopt;
  for (char c : text)
    if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
  return ascii_lower(text);
}

std::optional<int> asset_score(std::string_view name, Platform platform, ProcessorClass cpu) {
  const std::string lower = ascii_lower(name);
  auto kind = kind_score(lower, platform);
  if (!kind) return std::nullopt;
  auto fit = fit_score(lower, cpu);
  if (!fit) return std::nullopt;
  // The factor lets processor fit outweigh file type, which is at most 3. On x64 Windows
  // "app-x64.msi" gets 2 + 10 * 3 = 32 and beats "app-setup.exe" with 3 + 10 * 1 = 13.
  return *kind + 10 * *fit;
}

namespace {

// Both answers have the same shape under different member names.
struct ReleaseFormat {
  const char* source;
  const char* version;
  const char* url;
  const char* digest;
};

// Reads either description through the member names in f, so both sources go through the same
// checks and end in the same shape.
Result<SourceRelease> parse_release(std::string_view body, const ReleaseFormat& f) {
  QV_TRY(value, parse_json(body));
  auto release = jr::read_record([&] {
    const json& o = jr::object_at(*value, "");
    SourceRelease r;
    r.version = normalize_release_version(jr::req_str(o, "", f.version));
    r.source = f.source;
    r.assets = jr::req_list(o, "", "assets", [&](const json& v, const std::string& at) {
      const json& a = jr::object_at(v, at);
      ReleaseAsset asset{jr::req_str(a, at, "name"), jr::req_str(a, at, f.url), std::nullopt};
      // A missing digest and an explicit null mean the same: none published.
      if (const json* digest = jr::optional_member(a, f.digest); digest && !digest->is_null())
        asset.sha256 = normalize_published_digest(jr::as_string(*digest, jr::where(at, f.digest)));
      return asset;
    });
    return r;
  });
  if (release) keep_usable_assets(*release);
  return release;
}

}  // namespace

Result<SourceRelease> parse_github_release(std::string_view body) {
  return parse_release(body, {"github", "tag_name", "browser_download_url", "digest"});
}

Result<SourceRelease> parse_intranet_manifest(std::string_view body) {
  return parse_release(body, {"intranet", "version", "url", "sha256"});
}

// Returns an index into assets, or nothing if no asset fits. Only a strictly higher score replaces
// the best so far, so of equal ones the first listed wins.
std::optional<size_t> choose_asset(const std::vector<ReleaseAsset>& assets, Platform platform, ProcessorClass cpu) {
  std::optional<size_t> best;
  int best_score = 0;
  for (size_t i = 0; i < assets.size(); ++i) {
    auto score = asset_score(assets[i].name, platform, cpu);
    if (score && (!best || *score > best_score)) {
      best = i;
      best_score = *score;
    }
  }
  return best;
}

// The asset's own ".sha256" file comes before the lists that cover a whole release. The pointers
// lead into assets, which must stay alive and unchanged while they are used.
std::vector<const ReleaseAsset*> checksum_candidates(const std::vector<ReleaseAsset>& assets,
                                                     std::string_view asset_name) {
  const std::string own = ascii_lower(asset_name) + ".sha256";
  std::vector<const ReleaseAsset*> out;
  for (const auto& a : assets)
    if (ascii_lower(a.name) == own) out.push_back(&a);
  for (const auto& a : assets)
    if (ascii_lower(a.name).rfind("sha256sums", 0) == 0) out.push_back(&a);
  return out;
}

// A configured mirror is the sole source: if it fails, the error is returned and GitHub is not
// asked instead.
Result<InstallerRelease> fetch_cc_switch_release(const CcSwitchSpec& spec, const net::HttpClient& client,
                                                 Platform platform, std::string_view arch) {
  auto logger = log::get("install::cc_switch");
  std::string mirror = trim(spec.intranet_mirror);
  // Holds an error until one of the branches below assigns the parsed release.
  Result<SourceRelease> release = AppError::other("no release source");
  if (!mirror.empty()) {
    while (!mirror.empty() && mirror.back() == '/') mirror.pop_back();
    QV_TRY(body, fetch_text(client, mirror + "/latest.json", kReleaseListLimit));
    release = parse_intranet_manifest(*body);
  } else {
    const std::string api = trim(spec.releases_api);
    if (api.empty()) return AppError::config("ccSwitch.releasesApi is empty");
    QV_TRY(body, fetch_text(client, api, kReleaseListLimit,
                            {{"Accept", "application/vnd.github+json"}, {"X-GitHub-Api-Version", "2022-11-28"}}));
    release = parse_github_release(*body);
  }
  if (!release) return release.error();

  auto chosen = choose_asset(release->assets, platform, processor_class(arch));
  const std::string where = std::string(platform_title(platform)) + "/" + std::string(arch) + " in " +
                            release->source + " " + redact(to_valid_utf8(release->version));
  if (!chosen) {
    // The installer may be listed and dropped: say why, not that there is none.
    std::vector<ReleaseAsset> dropped;
    // Copied in the same order, so the index choose_asset returns also fits release->dropped,
    // where the reason is stored.
    for (const auto& [asset, problem] : release->dropped) dropped.push_back(asset);
    if (auto fitting = choose_asset(dropped, platform, processor_class(arch)))
      return AppError::unsupported("the CC Switch installer for " + where + " was refused: " +
                                   release->dropped[*fitting].second);
    return AppError::unsupported("no CC Switch installer for " + where);
  }
  const ReleaseAsset& asset = release->assets[*chosen];

  InstallerRelease out;
  out.target = InstallTarget::cc_switch;
  out.version = release->version;
  out.asset_name = asset.name;
  out.download_url = asset.url;
  // A digest in the description saves the extra requests; checksum assets are fetched only without
  // one.
  out.sha256 = asset.sha256 ? asset.sha256 : digest_from_checksum_assets(client, *release, asset.name);
  out.source = release->source;
  out.requires_admin = false;
  logger->info("cc-switch release {} from {}: asset {} (sha256 {})", redact(out.version), out.source,
               redact(out.asset_name), out.sha256 ? "known" : "unknown");
  return out;
}

// Uses the last path segment if it can serve as a file name: an address ending in "/App.msix"
// gives "App.msix", one ending in "/" or in "/get?id=5" gives the fallback.
std::string codex_app_file_name(std::string_view url, const std::string& fallback) {
  size_t slash = url.rfind('/');
  std::string segment(slash == std::string_view::npos ? url : url.substr(slash + 1));
  if (segment.empty() || contains(segment, "?") || net::file_name_problem(segment)) return fallback;
  return segment;
}

Result<InstallerRelease> codex_app_release(const CodexAppSpec& spec, Platform platform, std::string_view arch) {
  std::string url;
  std::string fallback;
  if (platform == Platform::windows) {
    // Every processor other than arm64, unknown ones included, gets the x64 package.
    url = processor_class(arch) == ProcessorClass::arm64 ? spec.windows_msix_arm64 : spec.windows_msix_x64;
    fallback = "ChatGPT (Codex).msix";
  } else if (platform == Platform::macos) {
    url = spec.macos_dmg;
    fallback = "ChatGPT (Codex).dmg";
  } else {
    return AppError::unsupported("the Codex desktop client ships for Windows and macOS only");
  }
  url = trim(url);
  if (url.empty()) return AppError::config("codexApp download url is not configured for this platform");

  InstallerRelease out;
  out.target = InstallTarget::codex_app;
  // The configuration names no version, so this is a fixed word and not a number to compare. No
  // digest is set either.
  out.version = "latest";
  out.asset_name = codex_app_file_name(url, fallback);
  out.download_url = url;
  out.source = "static";
  out.requires_admin = false;
  return out;
}

}  // namespace qv::install

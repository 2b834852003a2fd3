/*
 * Lets the program act on a file it has downloaded: plan an installer run, open the file or its
 * folder, or copy an AppImage into the home directory. The planning, opening and showing functions
 * all start with checked_download, and work from then on with the resolved path it returns.
 * AppImage placement takes two calls: the plan travels as JSON to whoever confirms it, and apply
 * computes it afresh from the disk and refuses any difference. Nothing is remembered between the
 * two calls, so the confirmed plan has to carry everything apply compares.
 */
#include "install/downloaded.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>


#include "core/digest.hpp"
#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "net/download.hpp"
#include "remediate/backup.hpp"

namespace qv::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChanged = "the file changed since it was downloaded";

// An absent value is written as an explicit null, so the key stays in the object; the placement
// reader counts members and would refuse a plan without it.
json optional_text(const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); }

// Drops the leading dot and lowers the case, so "Tool.AppImage" gives "appimage". The empty test
// matters because substr(1) on an empty string throws.
std::string lower_extension(const std::string& path) {
  std::string ext = path_extension(path);
  return ascii_lower(ext.empty() ? ext : ext.substr(1));
}

// Binary mode keeps the bytes as they are on disk, which the digest comparison in
// apply_appimage_placement depends on. The whole file is held in memory.
Result<std::string> read_whole_file(const std::string& path) {
  std::ifstream in(path_from_utf8(path), std::ios::binary);
  if (!in) return AppError::io("cannot read " + redact(path));
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return AppError::io("cannot read " + redact(path));
  return bytes.str();
}

std::string sha256_of(std::string_view bytes) { return sha256_hex(bytes); }

}  // namespace

Result<std::string> checked_download(const std::string& download_dir, const std::string& path,
                                     const std::optional<std::string>& expected_sha256) {
  if (download_dir.empty()) return AppError::other("app cache dir: no cache directory is known for this user");
  QV_TRY(resolved, resolve_downloaded_file(download_dir, path));
  // Hashing reads the whole file, so it happens only for callers that pass a digest, and only once
  // the path has been accepted.
  if (expected_sha256) {
    QV_TRY(digest, net::sha256_of_file(*resolved));
    if (!net::digests_match(*expected_sha256, *digest)) return AppError::invalid_input(kChanged);
  }
  return resolved;
}

Result<InstallPlan> plan_installer_run(InstallTarget target, const std::string& download_dir, const std::string& path,
                                       const std::optional<std::string>& expected_sha256, Platform platform) {
  // No digest is passed here because the plan needs the file's digest in any case; it is computed
  // once below and serves both the comparison and the plan.
  QV_TRY(resolved, checked_download(download_dir, path, std::nullopt));
  QV_TRY(plan, installer_plan(target, *resolved, platform));
  QV_TRY(digest, net::sha256_of_file(*resolved));
  if (expected_sha256 && !net::digests_match(*expected_sha256, *digest)) return AppError::invalid_input(kChanged);
  plan->installer_sha256 = *digest;
  return plan;
}

Status open_downloaded_file(const std::string& download_dir, const std::string& path,
                            const std::optional<std::string>& expected_sha256, Opener& opener) {
  QV_TRY(resolved, checked_download(download_dir, path, expected_sha256));
  log::get("install")->info("opening downloaded file {}", redact(*resolved));
  return opener.open(*resolved);
}

Status show_downloaded_file(const std::string& download_dir, const std::string& path, Opener& opener) {
  // The file itself is not opened, so its contents are not compared; the path must still resolve
  // inside the downloads folder.
  QV_TRY(resolved, checked_download(download_dir, path, std::nullopt));
  return opener.open(path_to_utf8(path_from_utf8(*resolved).parent_path()));
}

json to_json(const AppImagePlacement& p) {
  return json{{"source", p.source},
              {"destination", p.destination},
              {"replaces", optional_text(p.replaces)},
              {"sha256", p.sha256}};
}

Result<AppImagePlacement> appimage_placement_from_json(const json& value) {
  return jr::read_record(
      [&] {
        const json& o = jr::object_at(value, "");
        // The count turns away additional members, which the reads below would not notice.
        if (o.size() != 4) jr::fail("expected exactly source, destination, replaces and sha256");
        AppImagePlacement p;
        p.source = jr::req_str(o, "", "source");
        p.destination = jr::req_str(o, "", "destination");
        p.replaces = jr::nullable_str(o, "", "replaces");
        p.sha256 = jr::req_str(o, "", "sha256");
        return p;
      },
      &AppError::invalid_input);
}

json to_json(const PlacementOutcome& o) {
  return json{{"destination", o.destination}, {"backup", optional_text(o.backup)}};
}

Result<AppImagePlacement> plan_appimage_placement(const std::string& download_dir, const std::string& path,
                                                  const std::string& home, Platform platform) {
  if (platform != Platform::linux) return AppError::unsupported("AppImages are placed on Linux only");
  QV_TRY(resolved, checked_download(download_dir, path, std::nullopt));
  if (lower_extension(*resolved) != "appimage") return AppError::unsupported("the downloaded file is not an AppImage");
  if (home.empty()) return AppError::other("no home directory is known for this user");

  AppImagePlacement plan;
  plan.source = *resolved;
  // The name is fixed whatever the download was called: with home "/home/ann" the result is
  // "/home/ann/Applications/CC-Switch.AppImage", so a later placement replaces an earlier one.
  plan.destination = path_to_utf8(path_from_utf8(home) / "Applications" / kAppImageName);
  std::error_code ec;
  // symlink_status does not follow links, so even a link whose target is gone counts as existing
  // and is refused below.
  const fs::file_status existing = fs::symlink_status(path_from_utf8(plan.destination), ec);
  if (fs::exists(existing)) {
    // A link or a folder there is the user's own arrangement: not ours to replace.
    if (!fs::is_regular_file(existing))
      return AppError::invalid_input(redact(plan.destination) + " exists and is not a regular file");
    plan.replaces = plan.destination;
  }
  QV_TRY(digest, net::sha256_of_file(plan.source));
  plan.sha256 = *digest;
  return plan;
}

Result<PlacementOutcome> apply_appimage_placement(const AppImagePlacement& confirmed, const std::string& download_dir,
                                                  const std::string& home, Platform platform) {
  QV_TRY(current, plan_appimage_placement(download_dir, confirmed.source, home, platform));
  // Comparing the JSON forms covers all four members. If a file appeared at the destination after
  // the preview, `replaces` changes from null to a path and the plan is refused. Nothing has been
  // written at this point.
  if (to_json(*current) != to_json(confirmed))
    return AppError::invalid_input("placement plan rejected: the file or its destination changed since the preview");
  // The bytes written are the bytes checked: read once, compared, then written.
  QV_TRY(bytes, read_whole_file(current->source));
  // The digest in the plan came from an earlier read of the file, so the bytes now in memory are
  // hashed again before they are used.
  if (sha256_of(*bytes) != current->sha256) return AppError::invalid_input(kChanged);

  std::error_code ec;
  const fs::path folder = path_from_utf8(current->destination).parent_path();
  fs::create_directories(folder, ec);
  if (ec) return AppError::io("cannot create " + redact(path_to_utf8(folder)) + ": " + ec.message());
  PlacementOutcome outcome{current->destination, std::nullopt};
  // The backup comes before the write, so if it fails the function returns with the existing file
  // still in place.
  if (current->replaces) {
    QV_TRY(backup, backup_file(current->destination));
    outcome.backup = *backup;
  }
  // Mode 0755 lets the user start the AppImage directly; a plain copy of a download would normally
  // lack the execute bit.
  if (auto written = write_file_atomic(current->destination, *bytes, 0755); !written) return written.error();
  log::get("install")->info("placed {} as {}{}", redact(current->source), redact(current->destination),
                            outcome.backup ? " (backup " + redact(*outcome.backup) + ")" : std::string());
  return outcome;
}

}  // namespace qv::install

#pragma once
// What the program does with a file it downloaded: plan its installer run,
// hand it to the desktop, show its folder, and (Linux) place a CC Switch
// AppImage in ~/Applications. Only files directly inside the downloads folder
// are accepted, and the file is re-checked against the digest the caller saw.
#include <optional>
#include <string>

#include "platform/opener.hpp"
#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"
#include "install/install.hpp"

namespace qv::install {

// The downloaded file, resolved, and — when `expected_sha256` is given — still
// holding those bytes (else invalid_input "the file changed since it was downloaded").
Result<std::string> checked_download(const std::string& download_dir, const std::string& path,
                                     const std::optional<std::string>& expected_sha256);

// The installer plan for a downloaded file, carrying the file's current digest.
Result<InstallPlan> plan_installer_run(InstallTarget target, const std::string& download_dir, const std::string& path,
                                       const std::optional<std::string>& expected_sha256, Platform platform);

// Opens the file with the desktop's default handler; the handler's failure is an error.
Status open_downloaded_file(const std::string& download_dir, const std::string& path,
                            const std::optional<std::string>& expected_sha256, Opener& opener);
// Opens the downloads folder that holds the file.
Status show_downloaded_file(const std::string& download_dir, const std::string& path, Opener& opener);

// Copying a downloaded AppImage to ~/Applications as an executable file. The
// plan names what will be replaced (and backed up); apply re-derives it.
struct AppImagePlacement {
  std::string source;
  std::string destination;
  std::optional<std::string> replaces;  // an existing file at the destination, backed up first
  std::string sha256;
};
json to_json(const AppImagePlacement& plan);
Result<AppImagePlacement> appimage_placement_from_json(const json& value);

inline constexpr const char* kAppImageName = "CC-Switch.AppImage";

Result<AppImagePlacement> plan_appimage_placement(const std::string& download_dir, const std::string& path,
                                                  const std::string& home, Platform platform);
struct PlacementOutcome {
  std::string destination;
  std::optional<std::string> backup;
};
json to_json(const PlacementOutcome& outcome);
Result<PlacementOutcome> apply_appimage_placement(const AppImagePlacement& confirmed, const std::string& download_dir,
                                                  const std::string& home, Platform platform);

}  // namespace qv::install

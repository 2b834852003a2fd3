#pragma once
#include <string>

#include "core/env.hpp"
#include "core/platform.hpp"

namespace qv {

inline constexpr const char* kAppIdentifier = "com.quillmarsh.vidodivazu";
inline constexpr const char* kPackageName = "quillmarsh-onboarding";
inline constexpr const char* kProductName = "Quillmarsh Vidodivazu";
inline constexpr const char* kVersion = "0.1.0";

// The per-application directories. An empty member means "unknown".
struct AppPaths {
  std::string config_dir;    // holds the user override app-config.json
  std::string cache_dir;     // downloads, documentation cache
  std::string log_dir;       // the log file
  std::string resource_dir;  // holds resources/app-config.json placed by IT
};

// Windows' folders for application data as the shell knows them; empty
// elsewhere, or where the shell cannot say.
struct KnownFolders {
  std::string roaming_app_data;
  std::string local_app_data;
};
KnownFolders read_known_folders();

// Each platform's convention for the application identifier; the resource
// directory is passed in because it depends on where the program is installed.
// Windows: APPDATA and LOCALAPPDATA when they hold absolute paths, else the known folders.
AppPaths resolve_app_paths(Platform platform, const Env& env, const std::string& resource_dir,
                           const KnownFolders& known = {});

// The running program's own file; "" when the system cannot say.
std::string running_executable_path();

// Where the running executable's resources live: QUILLMARSH_RESOURCE_DIR when set,
// otherwise the executable's own directory.
std::string default_resource_dir(const Env& env);

}  // namespace qv

#pragma once
// Node.js on Linux from its verified binary archive, without administrator rights:
// unpacked into ~/.local/lib/nodejs/node-vX, its commands linked into ~/.local/bin,
// and npm's global prefix set to ~/.local so that later global installs need no
// sudo. A previous version stays where it is; the links move to the new one only
// after its node has answered with the expected version.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/platform.hpp"
#include "core/result.hpp"

namespace qv::install {

// The commands of a Node.js release that are linked into the user's bin folder.
inline const std::vector<std::string> kNodeCommands = {"node", "npm", "npx"};

struct NodeArchivePlan {
  std::string archive;  // the verified download, resolved
  std::string sha256;
  std::string version;      // "v22.12.0"
  std::string install_dir;  // ~/.local/lib/nodejs/node-v22.12.0
  bool already_unpacked = false;
  std::string bin_dir;  // ~/.local/bin: the links, and npm's global commands later
  std::vector<std::string> links;
  // Files at those links that are not links of ours: backed up, then replaced.
  std::vector<std::string> replaces;
  // The folder the links led to before ("node-v20.18.1"); it is kept.
  std::optional<std::string> previous;
  std::string npmrc;       // ~/.npmrc
  std::string npm_prefix;  // where global installs go afterwards
  bool sets_npm_prefix = false;  // false: the file already names a prefix the user can write
  bool operator==(const NodeArchivePlan&) const = default;
};
json to_json(const NodeArchivePlan& plan);
// Strict: exactly the members to_json writes.
Result<NodeArchivePlan> node_archive_plan_from_json(const json& value);

struct NodeArchiveOutcome {
  std::string version;
  std::string install_dir;
  std::string bin_dir;
  std::vector<std::string> links;
  std::vector<std::string> backups;
  std::string npm_prefix;
};
json to_json(const NodeArchiveOutcome& outcome);

// The version a Node.js Linux archive's file name carries for this processor
// ("node-v22.12.0-linux-x64.tar.xz" → "v22.12.0"), else nothing.
std::optional<std::string> node_archive_version(std::string_view file_name, std::string_view arch);

// The value of the `prefix` setting in an .npmrc text, if it names one.
std::optional<std::string> npmrc_prefix(std::string_view text);

Result<NodeArchivePlan> plan_node_archive_install(const std::string& download_dir, const std::string& path,
                                                  const std::string& sha256, const std::string& home,
                                                  Platform platform, std::string_view arch);
// Re-derives the plan and refuses one that differs from what the user confirmed.
Result<NodeArchiveOutcome> apply_node_archive_install(const NodeArchivePlan& confirmed,
                                                      const std::string& download_dir, const std::string& home,
                                                      Platform platform, std::string_view arch);

}  // namespace qv::install

/*
 * Installs a downloaded Node.js archive for one user on Linux, without administrator rights.
 * Planning only describes the result: the release folder, the command links, the files they would
 * replace and the npm prefix. Applying plans again, refuses any difference from the confirmed
 * plan, and then works in a fixed order: unpack into a staging folder, check it, rename it into
 * place, switch the links, and finally write .npmrc. That order means commands are pointed at a
 * release only once it has run and reported the right version.
 */
#include "install/node_archive.hpp"

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>

#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/json_read.hpp"
#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"
#include "core/uuid.hpp"
#include "install/downloaded.hpp"
#include "install/install.hpp"
#include "install/release.hpp"
#include "net/download.hpp"
#include "process/runner.hpp"
#include "remediate/backup.hpp"

namespace qv::install {

namespace fs = std::filesystem;

namespace {

constexpr auto kUnpackTimeLimit = std::chrono::minutes(5);
constexpr auto kVersionTimeLimit = std::chrono::seconds(15);

json text_list(const std::vector<std::string>& list) { return json(list); }

// Release folders, staging folders and set-aside folders all live directly under this one, so
// moving between them is a rename within one parent folder.
fs::path nodejs_root(const std::string& home) { return path_from_utf8(home) / ".local/lib/nodejs"; }

// Where a link of ours leads: the release folder's name, when the link points
// into our Node.js folder; nothing for anything else (a file, a foreign link).
std::optional<std::string> our_release_behind(const fs::path& link, const fs::path& root) {
  std::error_code ec;
  if (!fs::is_symlink(fs::symlink_status(link, ec))) return std::nullopt;
  fs::path target = fs::read_symlink(link, ec);
  if (ec) return std::nullopt;
  // The comparison is on path text only, so a link to a deleted release is still recognised. With
  // root "/home/ann/.local/lib/nodejs", a target of "<root>/node-v20.1.0/bin/node" gives
  // "node-v20.1.0", while "/usr/bin/node" gives a path starting with ".." and is treated as
  // foreign.
  fs::path relative = target.lexically_relative(root);
  if (relative.empty() || *relative.begin() == ".." || target.is_relative()) return std::nullopt;
  return path_to_utf8(*relative.begin());
}

// Unlike a plain fs::exists on the path, this also reports a link whose target is missing; such a
// name is still taken.
bool exists_no_follow(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

// The prefix npm would be given: the one the file names when the user can write there.
void plan_npm_prefix(NodeArchivePlan& plan, const std::string& home) {
  // The plan starts from the default, ~/.local, and keeps it when .npmrc cannot be read, names no
  // prefix, or names one the user cannot write to.
  plan.npmrc = path_join(home, ".npmrc");
  plan.npm_prefix = path_join(home, ".local");
  plan.sets_npm_prefix = true;
  auto text = read_text_file(plan.npmrc);
  auto named = text ? npmrc_prefix(*text) : std::nullopt;
  if (!named) return;
  std::string expanded = *named;
  // The expanded form serves only the write test; the plan keeps the spelling from the file. With
  // home "/home/ann", "~/npm" is tested as "/home/ann/npm".
  if (expanded.starts_with("~/")) expanded = home + expanded.substr(1);
  if (test_prefix_writable(expanded).writable) {
    plan.npm_prefix = *named;
    plan.sets_npm_prefix = false;
  }
}

// The .npmrc text with the prefix line replaced, or appended when there is none.
std::string with_prefix(const std::string& text, const std::string& prefix) {
  std::istringstream lines(text);
  std::string out;
  bool replaced = false;
  for (std::string line; std::getline(lines, line);) {
    // Only the first line that names a prefix is rewritten; other lines are copied as they are.
    // getline removes the line end and one is added back, so the result ends with a newline even
    // if the file did not.
    if (!replaced && npmrc_prefix(line)) {
      out += "prefix=" + prefix + "\n";
      replaced = true;
    } else {
      out += line + "\n";
    }
  }
  if (!replaced) out += "prefix=" + prefix + "\n";
  return out;
}

// Runs the unpacked node and compares what it says with the release's version.
Status answers_with_version(const fs::path& release_dir, const std::string& version) {
  RunSpec spec = RunSpec::of(path_to_utf8(release_dir / "bin/node"), {"--version"});
  spec.timeout = kVersionTimeLimit;
  auto out = run(spec);
  if (!out) return out.error();
  // A node that started but did not succeed is reported through run_failure, which gets the same
  // time limit that was set on the run.
  if (!out->succeeded()) return run_failure("node", *out, kVersionTimeLimit);
  std::string said = trim(out->stdout_text);
  // Node prints its version with the leading "v" and a newline, so after trimming "v20.1.0" can be
  // compared directly with the version taken from the file name.
  if (said != version)
    return AppError::other("the unpacked node answered " + redact(said) + " instead of " + version);
  return ok_status();
}

// Unpacks a private copy of the archive (so that the bytes unpacked are the bytes
// checked) into a folder of its own beside the final one, and checks that its node runs.
Result<fs::path> unpack_checked(const NodeArchivePlan& plan, const fs::path& root) {
  // The random part keeps two installs running at once from sharing a staging folder or an archive
  // copy.
  const fs::path staging = root / path_from_utf8(".unpacking-" + random_uuid());
  const fs::path copy = root / path_from_utf8(".archive-" + random_uuid() + ".tar.xz");
  // Uses an error code of its own: the copy failure below calls discard() first and then still
  // reads the outer `ec` for its message.
  auto discard = [&] {
    std::error_code ec;
    fs::remove(copy, ec);
    fs::remove_all(staging, ec);
  };
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return AppError::io("cannot create " + redact(path_to_utf8(staging)) + ": " + ec.message());
  fs::copy_file(path_from_utf8(plan.archive), copy, ec);
  if (ec) {
    discard();
    return AppError::io("cannot copy the archive: " + ec.message());
  }
  // The digest is taken from the private copy, not the download, so a change to the download after
  // this point cannot reach tar. A copy that cannot be hashed is refused like one that differs.
  auto digest = net::sha256_of_file(path_to_utf8(copy));
  if (!digest || !net::digests_match(plan.sha256, *digest)) {
    discard();
    return AppError::invalid_input("the file changed since it was downloaded");
  }
  // Stripping one component removes the archive's top folder, so "node-v20.1.0-linux-x64/bin/node"
  // lands at "bin/node" in staging. --no-same-owner makes the files belong to the user running
  // tar, which matters when that is root.
  RunSpec spec = RunSpec::of("tar", {"-xJf", path_to_utf8(copy), "-C", path_to_utf8(staging), "--strip-components=1",
                                     "--no-same-owner"});
  spec.timeout = kUnpackTimeLimit;
  auto out = run(spec);
  // The copy has served its purpose whether or not tar succeeded, so it goes before the result is
  // examined.
  fs::remove(copy, ec);
  if (!out || !out->succeeded()) {
    discard();
    if (!out) return out.error();
    return AppError::command_failed("tar", out->exit_code, redact(trim(out->stderr_text)));
  }
  // Every command that will later be linked must be there, or link_commands would create links
  // that lead nowhere.
  for (const auto& name : kNodeCommands) {
    if (!exists_no_follow(staging / "bin" / path_from_utf8(name))) {
      discard();
      return AppError::invalid_input("the archive has no bin/" + name);
    }
  }
  if (Status works = answers_with_version(staging, plan.version); !works) {
    discard();
    return works.error();
  }
  // From here the caller owns the staging folder and must either move it into place or remove it.
  return staging;
}

// Puts the checked release in its place; a folder already there (an earlier,
// broken try of the same version) is removed only after the new one is in.
Status move_into_place(const fs::path& staging, const fs::path& install_dir) {
  std::error_code ec;
  fs::path old;
  // A rename cannot replace a folder that has contents, so an existing release folder is first
  // moved to a free name beside it.
  if (exists_no_follow(install_dir)) {
    old = install_dir.parent_path() / (".replaced-" + random_uuid());
    fs::rename(install_dir, old, ec);
    if (ec) return AppError::io("cannot move " + redact(path_to_utf8(install_dir)) + " aside: " + ec.message());
  }
  fs::rename(staging, install_dir, ec);
  if (ec) return AppError::io("cannot move the release into " + redact(path_to_utf8(install_dir)) + ": " + ec.message());
  // A failure to delete the old folder is not reported, because the new release is already in
  // place and usable.
  if (!old.empty()) fs::remove_all(old, ec);
  return ok_status();
}

// Each link is made under a temporary name and renamed over the old one, so a
// command is never missing in between.
Result<std::vector<std::string>> link_commands(const NodeArchivePlan& plan) {
  std::error_code ec;
  fs::create_directories(path_from_utf8(plan.bin_dir), ec);
  if (ec) return AppError::io("cannot create " + redact(plan.bin_dir) + ": " + ec.message());
  std::vector<std::string> backups;
  // All backups are made before the first link changes, so a failed backup stops the work with the
  // commands still as they were. The list holds only files that are not links of ours.
  for (const auto& replaced : plan.replaces) {
    QV_TRY(backup, backup_file(replaced));
    if (*backup) backups.push_back(**backup);
  }
  for (const auto& name : plan.links) {
    const fs::path link = path_from_utf8(path_join(plan.bin_dir, name));
    const fs::path temporary = path_from_utf8(path_join(plan.bin_dir, "." + name + ".quillmarsh-" + random_uuid()));
    // The target is an absolute path inside the release folder, the form our_release_behind
    // recognises when the next plan is made.
    fs::create_symlink(path_from_utf8(plan.install_dir) / "bin" / path_from_utf8(name), temporary, ec);
    // create_symlink fails if the name exists, whereas rename replaces an existing file or link in
    // a single step.
    if (!ec) fs::rename(temporary, link, ec);
    if (ec) {
      // The clean-up has a separate error code so that the message below still gives the reason
      // the link failed.
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return AppError::io("cannot link " + redact(path_to_utf8(link)) + ": " + ec.message());
    }
  }
  return backups;
}

// Returns the path of the .npmrc backup, or nothing when the prefix was left alone or there was no
// backup to report.
Result<std::optional<std::string>> set_npm_prefix(const NodeArchivePlan& plan) {
  if (!plan.sets_npm_prefix) return std::optional<std::string>();
  // `existing` tells a missing file from an empty one: both start from empty text, but only a
  // missing file is created with mode 0600.
  QV_TRY(existing, read_regular_file(plan.npmrc));
  QV_TRY(backup, backup_file(plan.npmrc));
  std::string text = with_prefix(existing->value_or(""), plan.npm_prefix);
  // A new .npmrc is the user's alone: npm keeps registry tokens in it.
  Status written = *existing ? write_file_atomic(plan.npmrc, text) : write_file_atomic(plan.npmrc, text, 0600);
  if (!written) return written.error();
  return *backup;
}

}  // namespace

json to_json(const NodeArchivePlan& p) {
  return json{{"archive", p.archive},
              {"sha256", p.sha256},
              {"version", p.version},
              {"installDir", p.install_dir},
              {"alreadyUnpacked", p.already_unpacked},
              {"binDir", p.bin_dir},
              {"links", text_list(p.links)},
              {"replaces", text_list(p.replaces)},
              {"previous", p.previous ? json(*p.previous) : json(nullptr)},
              {"npmrc", p.npmrc},
              {"npmPrefix", p.npm_prefix},
              {"setsNpmPrefix", p.sets_npm_prefix}};
}

Result<NodeArchivePlan> node_archive_plan_from_json(const json& value) {
  return jr::read_record(
      [&] {
        const json& o = jr::object_at(value, "");
        // The count must equal the number of keys to_json writes; a new plan field has to be added
        // in both functions and here.
        if (o.size() != 12) jr::fail("expected exactly the members of a Node.js archive plan");
        NodeArchivePlan p;
        p.archive = jr::req_str(o, "", "archive");
        p.sha256 = jr::req_str(o, "", "sha256");
        p.version = jr::req_str(o, "", "version");
        p.install_dir = jr::req_str(o, "", "installDir");
        p.already_unpacked = jr::req_bool(o, "", "alreadyUnpacked");
        p.bin_dir = jr::req_str(o, "", "binDir");
        p.links = jr::req_str_list(o, "", "links");
        p.replaces = jr::req_str_list(o, "", "replaces");
        p.previous = jr::nullable_str(o, "", "previous");
        p.npmrc = jr::req_str(o, "", "npmrc");
        p.npm_prefix = jr::req_str(o, "", "npmPrefix");
        p.sets_npm_prefix = jr::req_bool(o, "", "setsNpmPrefix");
        return p;
      },
      &AppError::invalid_input);
}

json to_json(const NodeArchiveOutcome& o) {
  return json{{"version", o.version},      {"installDir", o.install_dir}, {"binDir", o.bin_dir},
              {"links", text_list(o.links)}, {"backups", text_list(o.backups)}, {"npmPrefix", o.npm_prefix}};
}

// The pattern alone would accept either architecture. Rebuilding the name for `arch` and comparing
// it whole turns down the other one: "node-v20.1.0-linux-arm64.tar.xz" matches the pattern but is
// refused on an x64 computer.
std::optional<std::string> node_archive_version(std::string_view file_name, std::string_view arch) {
  static const std::regex shape(R"(node-(v\d{1,4}\.\d{1,4}\.\d{1,4})-linux-(x64|arm64)\.tar\.xz)");
  std::match_results<std::string_view::const_iterator> m;
  if (!std::regex_match(file_name.begin(), file_name.end(), m, shape)) return std::nullopt;
  auto expected = node_archive_name(m[1].str(), Platform::linux, arch);
  if (!expected || *expected != file_name) return std::nullopt;
  return m[1].str();
}

// Returns the first non-empty value whose key is exactly "prefix", so "#prefix=/opt" does not
// count and a bare "prefix=" is passed over. Spaces around the key and value are dropped, and one
// pair of matching quotes is removed.
std::optional<std::string> npmrc_prefix(std::string_view text) {
  std::istringstream lines{std::string(text)};
  for (std::string line; std::getline(lines, line);) {
    std::string_view view = line;
    size_t eq = view.find('=');
    if (eq == std::string_view::npos || trim(view.substr(0, eq)) != "prefix") continue;
    std::string value = trim(view.substr(eq + 1));
    // The length test keeps a value that is a single quote character from being taken as both the
    // opening and the closing quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

Result<NodeArchivePlan> plan_node_archive_install(const std::string& download_dir, const std::string& path,
                                                  const std::string& sha256, const std::string& home,
                                                  Platform platform, std::string_view arch) {
  if (platform != Platform::linux) return AppError::unsupported("Node.js archives are unpacked on Linux only");
  if (home.empty()) return AppError::other("no home directory is known for this user");
  QV_TRY(resolved, checked_download(download_dir, path, sha256));
  auto version = node_archive_version(path_file_name(*resolved), arch);
  if (!version) return AppError::unsupported("the downloaded file is not a Node.js archive for this computer");

  NodeArchivePlan plan;
  plan.archive = *resolved;
  // The plan holds the normalised spelling of the digest, so planning again from a confirmed plan
  // yields the same text and the comparison in apply holds.
  plan.sha256 = net::normalize_digest(sha256);
  plan.version = *version;
  const fs::path root = nodejs_root(home);
  plan.install_dir = path_to_utf8(root / path_from_utf8("node-" + *version));
  // This only says that a node file is there; whether it runs is tested when the plan is applied.
  plan.already_unpacked = is_regular_file(path_to_utf8(path_from_utf8(plan.install_dir) / "bin/node"));
  plan.bin_dir = path_join(home, ".local/bin");
  plan.links = kNodeCommands;
  // Each name falls into one of three cases: a link into our folder is simply switched, anything
  // else that exists is listed for backup, and a free name needs nothing.
  for (const auto& name : plan.links) {
    const fs::path link = path_from_utf8(path_join(plan.bin_dir, name));
    auto release = our_release_behind(link, root);
    if (release) {
      // Keeps the first other release found behind a link. If node leads to "node-v18.0.0" while
      // v20.1.0 is being installed, `previous` becomes "node-v18.0.0"; links to the same version
      // leave it empty.
      if (!plan.previous && *release != "node-" + *version) plan.previous = *release;
    } else if (exists_no_follow(link)) {
      plan.replaces.push_back(path_to_utf8(link));
    }
  }
  plan_npm_prefix(plan, home);
  return plan;
}

Result<NodeArchiveOutcome> apply_node_archive_install(const NodeArchivePlan& confirmed,
                                                      const std::string& download_dir, const std::string& home,
                                                      Platform platform, std::string_view arch) {
  // Planning again repeats the folder and digest checks on the archive and looks at the links and
  // .npmrc as they are now.
  QV_TRY(current, plan_node_archive_install(download_dir, confirmed.archive, confirmed.sha256, home, platform, arch));
  if (*current != confirmed)
    return AppError::invalid_input("Node.js plan rejected: the archive or the folders changed since the preview");
  auto logger = log::get("install");
  const fs::path install_dir = path_from_utf8(current->install_dir);
  // A release folder is reused only if its node still answers with the right version; a damaged
  // one falls through and is unpacked afresh.
  if (current->already_unpacked && answers_with_version(install_dir, current->version)) {
    logger->info("node archive: {} already unpacked in {}", current->version, redact(current->install_dir));
  } else {
    std::error_code ec;
    fs::create_directories(nodejs_root(home), ec);
    if (ec) return AppError::io("cannot create " + redact(path_to_utf8(nodejs_root(home))) + ": " + ec.message());
    QV_TRY(staging, unpack_checked(*current, nodejs_root(home)));
    if (Status moved = move_into_place(*staging, install_dir); !moved) {
      // The staging folder was not moved, so it is removed here; otherwise its unpacked files
      // would stay behind under a random name.
      fs::remove_all(*staging, ec);
      return moved.error();
    }
    logger->info("node archive: unpacked {} into {}", current->version, redact(current->install_dir));
  }
  // Links come after the release is in place, whether reused or freshly unpacked, and .npmrc comes
  // last, so a failure while linking leaves npm's settings untouched.
  QV_TRY(backups, link_commands(*current));
  QV_TRY(npmrc_backup, set_npm_prefix(*current));
  // The .npmrc backup joins those of the replaced commands, so the outcome lists all backups
  // together.
  if (*npmrc_backup) backups->push_back(**npmrc_backup);
  logger->info("node archive: linked {} in {}{}", current->version, redact(current->bin_dir),
               current->sets_npm_prefix ? "; npm prefix set in " + redact(current->npmrc) : std::string());
  return NodeArchiveOutcome{current->version, current->install_dir, current->bin_dir,
                            current->links,   *backups,              current->npm_prefix};
}

}  // namespace qv::install

// User files under a home whose folder is named in Chinese (张三): the
// whole-file replace, the backup beside it and reading back, then Codex's
// config.toml applied, listed and restored there. The program keeps paths as
// UTF-8 text; these check each file against the place it must be, reached
// without the program's own path helpers. Runs on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

#include "codex_config/codex_config.hpp"
#include "config/app_config.hpp"
#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "remediate/backup.hpp"
#include "support/unicode_home.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// 笔记.txt: the file's own name is not ASCII either.
constexpr const char* kNotes = "\xE7\xAC\x94\xE8\xAE\xB0.txt";

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) {
    const std::u8string name = entry.path().filename().u8string();
    names.emplace_back(name.begin(), name.end());
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(UnicodeHomeFiles, ReplaceBackupAndReadBackStayInTheChineseFolder) {
  test::UnicodeHome home;
  const std::string relative = std::string("documents/") + kNotes;
  home.write(relative, "old\n");
  const std::string file = path_join(path_join(home.home(), "documents"), kNotes);
  ASSERT_EQ(test::u8_path(file), home.native(relative));
  ASSERT_NE(file.find(test::kChineseUser), std::string::npos);

  auto before = read_regular_file(file);
  ASSERT_TRUE(before && *before) << (before ? "missing" : before.error().message());
  EXPECT_EQ(**before, "old\n");

  const auto now = std::chrono::system_clock::from_time_t(1781690705);  // 2026-06-17 10:05:05 UTC
  auto backup = backup_file(file, now);
  ASSERT_TRUE(backup && *backup) << (backup ? "no backup" : backup.error().message());
  EXPECT_EQ(test::u8_path(**backup), home.native(relative + ".quillmarsh-20260617-100505.bak"));
  EXPECT_EQ(home.read(relative + ".quillmarsh-20260617-100505.bak"), "old\n");

  // Over an existing file, twice: the second time as a file that holds a secret.
  ASSERT_TRUE(write_file_atomic(file, "new\n"));
  EXPECT_EQ(home.read(relative), "new\n");
  ASSERT_TRUE(write_file_atomic(file, "newer\n", 0600));
  auto after = read_regular_file(file);
  ASSERT_TRUE(after && *after);
  EXPECT_EQ(**after, "newer\n");
  // Nothing else beside them: no temporary file is left behind.
  EXPECT_EQ(names_in(home.native("documents")),
            (std::vector<std::string>{kNotes, std::string(kNotes) + ".quillmarsh-20260617-100505.bak"}));

  // A missing file is no error; a folder is refused, not read.
  auto missing = read_regular_file(path_join(home.home(), "none.txt"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  auto folder = read_regular_file(path_join(home.home(), "documents"));
  ASSERT_FALSE(folder);
  EXPECT_NE(folder.error().message().find("not a regular file"), std::string::npos) << folder.error().message();

  // The program's own folders are made there too.
  const std::string app_dir = path_join(path_join(home.home(), "AppData"), "Quillmarsh");
  EXPECT_TRUE(make_private_dir(app_dir));
  EXPECT_TRUE(fs::is_directory(home.native("AppData/Quillmarsh")));
  EXPECT_TRUE(is_directory(app_dir));
  EXPECT_EQ(parent_dir(app_dir), path_join(home.home(), "AppData"));
}

TEST(UnicodeHomeFiles, CodexConfigAppliedListedAndRestored) {
  test::UnicodeHome home;
  const Env env = home.env();
  auto loaded = load_app_config("", "");
  ASSERT_TRUE(loaded);
  const AppConfig& config = loaded->config;

  auto first = apply_codex_config("model = \"first\"\n", config, env);
  ASSERT_TRUE(first) << first.error().message();
  EXPECT_EQ(test::u8_path(first->path), home.native(".codex/config.toml"));
  EXPECT_FALSE(first->backup_path);
  EXPECT_EQ(home.read(".codex/config.toml"), "model = \"first\"\n");

  auto second = apply_codex_config("model = \"second\"\n", config, env);
  ASSERT_TRUE(second) << second.error().message();
  ASSERT_TRUE(second->backup_path);
  auto backups = codex_config_backups(second->path);
  ASSERT_EQ(backups, std::vector<std::string>{*second->backup_path});
  EXPECT_EQ(test::u8_path(backups[0]).parent_path(), home.native(".codex"));

  auto restored = restore_codex_config(config, env);
  ASSERT_TRUE(restored) << restored.error().message();
  EXPECT_EQ(home.read(".codex/config.toml"), "model = \"first\"\n");
  // The restored backup is gone; the replaced file is the one backup now.
  backups = codex_config_backups(restored->path);
  ASSERT_EQ(backups.size(), 1u);
  auto kept = read_regular_file(backups[0]);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(**kept, "model = \"second\"\n");
}

// The Windows side of the program's file calls: UTF-8 paths reach the wide
// calls unchanged, and the whole-file replace (MoveFileExW) works over an
// existing file, keeps a hidden file hidden, and leaves a read-only one alone.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "core/atomic_file.hpp"
#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "support/unicode_home.hpp"

using namespace qv;
namespace fs = std::filesystem;

TEST(WindowsPaths, ChineseUserFolderRoundTripsThroughTheHelpers) {
  const std::string utf8 = "C:\\Users\\" + std::string(test::kChineseUser) + "\\.codex\\config.toml";
  const std::wstring wide = L"C:\\Users\\" + std::wstring(test::kChineseUserWide) + L"\\.codex\\config.toml";
  EXPECT_EQ(path_from_utf8(utf8).native(), wide);
  EXPECT_EQ(utf8_to_wide(utf8), wide);
  EXPECT_EQ(path_to_utf8(fs::path(wide)), utf8);
  EXPECT_EQ(wide_to_utf8(wide), utf8);
  EXPECT_EQ(path_join("C:\\Users\\" + std::string(test::kChineseUser), ".codex"),
            "C:\\Users\\" + std::string(test::kChineseUser) + "\\.codex");
  // Bytes that are not UTF-8 give U+FFFD instead of throwing as path's own conversion does.
  EXPECT_EQ(utf8_to_wide("a\xFF" "b"), L"a\uFFFD" L"b");
  EXPECT_NO_THROW(path_from_utf8("C:\\\xC3"));
}

TEST(WindowsFiles, ReplaceOverExistingHiddenAndReadOnlyFiles) {
  test::UnicodeHome home;
  home.write("settings.json", "{}\n");
  const std::string file = home.path("settings.json");

  // An existing, writable file is replaced again and again (rename(2)'s habit; MoveFileExW's only when asked).
  for (const char* text : {"{\"a\":1}\n", "{\"a\":2}\n"}) {
    Status written = write_file_atomic(file, text);
    ASSERT_TRUE(written) << written.error().message();
    EXPECT_EQ(home.read("settings.json"), text);
  }
  ASSERT_TRUE(write_file_atomic(file, "secret\n", 0600));
  EXPECT_EQ(home.read("settings.json"), "secret\n");

  // A hidden file stays hidden.
  home.write(".npmrc", "prefix=a\n");
  const fs::path hidden = home.native(".npmrc");
  ASSERT_TRUE(::SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(write_file_atomic(home.path(".npmrc"), "prefix=b\n"));
  EXPECT_EQ(home.read(".npmrc"), "prefix=b\n");
  EXPECT_TRUE(::GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);

  // A read-only file is refused and left as it was.
  home.write("locked.txt", "keep\n");
  const fs::path locked = home.native("locked.txt");
  ASSERT_TRUE(::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
  Status refused = write_file_atomic(home.path("locked.txt"), "changed\n");
  ::SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code(), "io");
  EXPECT_NE(refused.error().message().find("read-only"), std::string::npos) << refused.error().message();
  EXPECT_EQ(home.read("locked.txt"), "keep\n");

  // No temporary file is left anywhere.
  for (const auto& entry : fs::directory_iterator(home.native()))
    EXPECT_EQ(entry.path().filename().wstring().find(L".tmp-"), std::wstring::npos) << path_to_utf8(entry.path());
}

TEST(WindowsFiles, DevicesAndFoldersAreNotReadAsFiles) {
  test::UnicodeHome home;
  for (const std::string& name : {std::string("NUL"), std::string("\\\\.\\NUL"), home.home()}) {
    SCOPED_TRACE(name);
    auto read = read_regular_file(name);
    ASSERT_FALSE(read);
    EXPECT_NE(read.error().message().find("not a regular file"), std::string::npos) << read.error().message();
  }
  auto missing = read_regular_file(home.path("absent\\file.txt"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
}

// Choosing a desktop program's installer: versions, digests, the asset score on
// every platform and processor, checksum candidates and the Codex client's addresses.
#include <gtest/gtest.h>

#include "config/app_config.hpp"
#include "install/sources.hpp"

using namespace qv;
using namespace qv::install;

// A leading lower-case v is dropped in front of a number, after the blanks around the text; a word
// that starts with v, a capital V and a lone v stay as they are.
TEST(InstallSources, VersionAndDigestNormalisation) {
  EXPECT_EQ(normalize_release_version(" v3.6.0 "), "3.6.0");
  EXPECT_EQ(normalize_release_version("version-2"), "version-2");
  EXPECT_EQ(normalize_release_version("3.6.0"), "3.6.0");
  EXPECT_EQ(normalize_release_version("V3.6.0"), "V3.6.0");
  EXPECT_EQ(normalize_release_version("v"), "v");

  // Upper case on purpose: the expected value is lower case, so each accepted form also shows that
  // the digits are folded. 64 hex digits are the 32 bytes of a SHA-256.
  const std::string hex(64, 'A');
  EXPECT_EQ(normalize_published_digest("sha256:" + hex), std::string(64, 'a'));
  EXPECT_EQ(normalize_published_digest("SHA256: " + hex + " "), std::string(64, 'a'));
  EXPECT_EQ(normalize_published_digest(hex), std::string(64, 'a'));
  // Another algorithm's prefix is refused although 64 valid hex digits follow it; taken as
  // SHA-256, such a digest could never match a file.
  EXPECT_EQ(normalize_published_digest("sha512:" + hex), std::nullopt);
  // One digit short, 63, is no digest; nor, on the next line, is a text of the right length that
  // holds a character outside 0-9 and a-f.
  EXPECT_EQ(normalize_published_digest("sha256:" + hex.substr(1)), std::nullopt);
  EXPECT_EQ(normalize_published_digest("sha256:" + std::string(63, 'a') + "g"), std::nullopt);
}

TEST(InstallSources, AssetChoiceOnEveryPlatform) {
  // Runs the whole choice from the raw processor name and gives back the chosen file's name, so a
  // row doesn't depend on an index into its list. "(none)" means that no asset fits and can't be
  // mistaken for a file in the table.
  auto pick = [](std::vector<std::string> names, Platform platform, std::string_view arch) -> std::string {
    std::vector<ReleaseAsset> assets;
    for (auto& n : names) assets.push_back({n, "https://example.com/" + n, std::nullopt});
    auto i = choose_asset(assets, platform, processor_class(arch));
    return i ? assets[*i].name : "(none)";
  };
  // The x86 file stands first and the x64 one last, so taking simply the first .msi would fail the
  // rows that use this list.
  const std::vector<std::string> windows{"CC-Switch_3.6.0_x86.msi", "CC-Switch_3.6.0_arm64.msi",
                                         "CC-Switch_3.6.0_x64.msi"};
  // The rows rank processor fit before package kind: an x64 name beats a universal one, that beats
  // an unmarked one, and x86 is the last resort on x64 but refused on arm64. Kind decides only
  // between equal fits, so on x86_64 Linux an amd64 .deb wins over an aarch64 AppImage. A
  // processor that is not recognised, riscv64, gets the x64 file.
  struct Case {
    std::vector<std::string> names;
    Platform platform;
    std::string arch, chosen;
  } cases[] = {
      {windows, Platform::windows, "x86_64", "CC-Switch_3.6.0_x64.msi"},
      {windows, Platform::windows, "AMD64", "CC-Switch_3.6.0_x64.msi"},
      {windows, Platform::windows, "aarch64", "CC-Switch_3.6.0_arm64.msi"},
      {{"CC-Switch_x86.msi", "CC-Switch.msi"}, Platform::windows, "x64", "CC-Switch.msi"},
      {{"CC-Switch_x86.msi"}, Platform::windows, "x64", "CC-Switch_x86.msi"},
      {{"CC-Switch_i686.msi", "CC-Switch_ia32.exe"}, Platform::windows, "arm64", "(none)"},
      {{"CC-Switch_x64.exe", "CC-Switch_x64.msi", "CC-Switch_x64-setup.exe"}, Platform::windows, "x64",
       "CC-Switch_x64-setup.exe"},
      {{"CC-Switch.msi", "CC-Switch_universal.msi", "CC-Switch_x64.msi"}, Platform::windows, "x64", "CC-Switch_x64.msi"},
      {{"CC-Switch.msi", "CC-Switch_universal.msi"}, Platform::windows, "x64", "CC-Switch_universal.msi"},
      {{"CC-Switch_x64.msi", "CC-Switch_arm64.msi"}, Platform::windows, "riscv64", "CC-Switch_x64.msi"},
      {{"CC-Switch_universal.dmg", "CC-Switch_x64.msi"}, Platform::macos, "aarch64", "CC-Switch_universal.dmg"},
      {{"CC-Switch_universal.dmg", "CC-Switch_x64.msi"}, Platform::macos, "x86_64", "CC-Switch_universal.dmg"},
      {{"CC-Switch_aarch64.dmg", "CC-Switch_x64.dmg"}, Platform::macos, "arm64", "CC-Switch_aarch64.dmg"},
      // Linux: an AppImage before a .deb, within the same fit; never a Windows or macOS file.
      {{"CC-Switch_amd64.deb", "CC-Switch_amd64.AppImage", "CC-Switch_x64.msi"}, Platform::linux, "x86_64",
       "CC-Switch_amd64.AppImage"},
      {{"CC-Switch_amd64.deb", "CC-Switch_aarch64.AppImage"}, Platform::linux, "x86_64", "CC-Switch_amd64.deb"},
      {{"CC-Switch_amd64.AppImage", "CC-Switch_arm64.deb"}, Platform::linux, "aarch64", "CC-Switch_arm64.deb"},
      {{"CC-Switch.dmg", "CC-Switch.msi", "CC-Switch.tar.gz"}, Platform::linux, "x86_64", "(none)"},
      {{"CC-Switch_x64.msi"}, Platform::unknown, "x86_64", "(none)"},
  };
  // The rows have no titles, so a failure is told by processor and first file name; each row
  // therefore needs at least one name.
  for (const auto& c : cases) EXPECT_EQ(pick(c.names, c.platform, c.arch), c.chosen) << c.arch << " " << c.names[0];
}

TEST(InstallSources, ChecksumCandidatesOwnFileFirst) {
  // The addresses are numbered by place in the release, so the result shows its order. The asset's
  // own checksum file stands third and in other letter case, to prove that neither place nor case
  // matters.
  std::vector<ReleaseAsset> assets{{"SHA256SUMS.txt", "https://e/1", std::nullopt},
                                   {"cc.AppImage", "https://e/2", std::nullopt},
                                   {"CC.APPIMAGE.SHA256", "https://e/3", std::nullopt},
                                   {"sha256sums", "https://e/4", std::nullopt},
                                   {"other.sha256", "https://e/5", std::nullopt}};
  std::vector<std::string> order;
  for (const auto* a : checksum_candidates(assets, "cc.AppImage")) order.push_back(a->url);
  // Own file first (3), then the general lists in release order (1, 4). The asset itself (2) and
  // another file's checksum (5) are left out.
  EXPECT_EQ(order, (std::vector<std::string>{"https://e/3", "https://e/1", "https://e/4"}));
}

TEST(InstallSources, CodexClientAddresses) {
  // The last part of the path, without its query, is "download", which names no installer, so the
  // given fallback is used.
  EXPECT_EQ(codex_app_file_name("https://e.com/download?x=1", "ChatGPT (Codex).dmg"), "ChatGPT (Codex).dmg");
  EXPECT_EQ(codex_app_file_name("https://e.com/a/ChatGPT.dmg", "x"), "ChatGPT.dmg");
  // A closing slash leaves the last part empty, and ".." on the next line is no file name; both
  // end at the fallback.
  EXPECT_EQ(codex_app_file_name("https://e.com/a/", "fallback.msix"), "fallback.msix");
  EXPECT_EQ(codex_app_file_name("https://e.com/a/..", "fallback.msix"), "fallback.msix");

  // The blanks around the first address must be gone from both the download address and the file
  // name taken from it.
  CodexAppSpec spec{"id", " https://e.com/x64/ChatGPT-x64.msix ", "https://e.com/arm/ChatGPT-arm64.msix",
                    "https://e.com/mac/ChatGPT.dmg", ""};
  auto x64 = codex_app_release(spec, Platform::windows, "x86_64");
  // ASSERT rather than EXPECT, because the next check dereferences the result.
  ASSERT_TRUE(x64);
  // The whole object is compared, so an added or lost key fails too. With no digest known,
  // "sha256" stays in the object as null.
  EXPECT_EQ(to_json(*x64), (json{{"target", "codex-app"},
                                 {"version", "latest"},
                                 {"assetName", "ChatGPT-x64.msix"},
                                 {"downloadUrl", "https://e.com/x64/ChatGPT-x64.msix"},
                                 {"sha256", nullptr},
                                 {"source", "static"},
                                 {"requiresAdmin", false}}));
  EXPECT_EQ(codex_app_release(spec, Platform::windows, "ARM64")->asset_name, "ChatGPT-arm64.msix");
  EXPECT_EQ(codex_app_release(spec, Platform::macos, "x86_64")->asset_name, "ChatGPT.dmg");
  EXPECT_EQ(codex_app_release(spec, Platform::linux, "x86_64").error().text,
            "the Codex desktop client ships for Windows and macOS only");
  // Changed only after the macOS check above has used the real address. A blank address counts as
  // missing, and the error is one of configuration because the platform itself is supported.
  spec.macos_dmg = "  ";
  auto blank = codex_app_release(spec, Platform::macos, "aarch64");
  EXPECT_EQ(blank.error().kind, ErrorKind::config);
  EXPECT_EQ(blank.error().text, "codexApp download url is not configured for this platform");
}

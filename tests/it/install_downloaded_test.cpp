// What may be done with a downloaded file: planning its installer run, opening
// it and its folder through a fake xdg-open, and placing an AppImage in
// ~/Applications. Only files directly in the downloads folder, still holding
// the bytes the caller saw.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "install/downloaded.hpp"
#include "net/download.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::install;
namespace fs = std::filesystem;

namespace {

// Sandboxed downloads folder used by the tests below. The file under elsewhere has the same name
// and the same bytes as the downloaded pkg, so when it is refused neither its name nor its content
// can be the reason, just the place it lies in.
struct Downloads {
  Downloads() {
    dir = box.path("cache/downloads").string();
    fs::create_directories(dir);
    box.write("cache/downloads/node-v22.11.0.pkg", "pkg");
    box.write("cache/downloads/CC-Switch_3.6.0_amd64.AppImage", "appimage v1");
    box.write("elsewhere/node-v22.11.0.pkg", "pkg");
    // The link itself sits directly in the downloads folder while its target lies outside. A check
    // that looked at the parent folder of the given path and did not consider links would accept
    // it.
    fs::create_symlink(box.path("elsewhere/node-v22.11.0.pkg"), box.path("cache/downloads/link.pkg"));
  }
  std::string at(const std::string& name) const { return (fs::path(dir) / name).string(); }
  // The result is dereferenced unchecked, so the name must belong to a readable file in the
  // folder. The file is hashed at the time of the call: after a rewrite the same name gives
  // another digest.
  std::string digest(const std::string& name) const { return *net::sha256_of_file(at(name)); }

  test::Sandbox box;
  std::string dir;
};

// A fake xdg-open that records its argument, or fails like one without a handler.
struct FakeXdgOpen {
  // PATH is changed for the whole process, with the sandbox's bin folder first so that the script
  // written here is the xdg-open that gets found. The destructor puts the saved value back, so two
  // of these should not overlap within one test.
  explicit FakeXdgOpen(const test::Sandbox& box, bool fails = false) : box_(box) {
    saved_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The script writes its first argument with printf '%s', which adds no newline, so what
    // opened() returns can be compared with a path as it is. The failing variant writes no marker
    // file: it prints to stderr and exits with 4.
    const std::string body = fails ? "echo 'no method available for opening' >&2\nexit 4\n"
                                   : "printf '%s' \"$1\" > '" + box.path("opened").string() + "'\n";
    box.write("bin/xdg-open", "#!/bin/sh\n" + body, true);
    setenv("PATH", (box.path("bin").string() + ":" + box.sysbin()).c_str(), 1);
  }
  ~FakeXdgOpen() { setenv("PATH", saved_.c_str(), 1); }
  // Waits for the marker file for up to 100 rounds of 20 ms, about two seconds, since the script
  // may still be running when the opener returns. If the file never appears the answer is an empty
  // string, which no expected path equals.
  std::string opened() const {
    for (int i = 0; i < 100 && !fs::exists(box_.path("opened")); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return fs::exists(box_.path("opened")) ? box_.read("opened") : "";
  }
  // Held by reference, so the sandbox has to outlive this object. The tests declare Downloads
  // first, which makes it the last to be destroyed.
  const test::Sandbox& box_;
  std::string saved_;
};

const std::string kOutside = "path is outside the app downloads directory";

}  // namespace

TEST(InstallDownloaded, PlanInstallerRunOnlyForTheDownloadedFile) {
  Downloads d;
  const std::string pkg = d.at("node-v22.11.0.pkg");
  auto plan = plan_installer_run(InstallTarget::node, d.dir, pkg, d.digest("node-v22.11.0.pkg"), Platform::macos);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->installer_path, pkg);
  EXPECT_EQ(plan->installer_sha256, d.digest("node-v22.11.0.pkg"));
  EXPECT_EQ(plan->explanation_code, "node.pkg");

  // The dot-dot path leads back to the very pkg accepted above, so the spelling of a path counts
  // too. The last two rows guard against looser checks: "anywhere below downloads" would admit the
  // sub folder, and a plain string prefix would admit downloads-old, which begins with the same
  // characters as downloads.
  struct Case {
    std::string name, path;
    std::optional<std::string> sha256;
    std::string error;
  } cases[] = {
      {"outside", d.box.path("elsewhere/node-v22.11.0.pkg").string(), std::nullopt, kOutside},
      {"through a link", d.at("link.pkg"), std::nullopt, kOutside},
      {"dot dot", d.dir + "/../downloads/node-v22.11.0.pkg", std::nullopt, kOutside},
      {"missing", d.at("gone.pkg"), std::nullopt, kOutside},
      {"replaced since the download", pkg, std::string(64, 'a'), "the file changed since it was downloaded"},
      // The right content (so the right digest) one folder down, or beside in a folder named like it.
      {"in a folder inside downloads", d.box.write("cache/downloads/sub/node-v22.11.0.pkg", "pkg").string(),
       d.digest("node-v22.11.0.pkg"), kOutside},
      {"in a sibling named like it", d.box.write("cache/downloads-old/node-v22.11.0.pkg", "pkg").string(),
       d.digest("node-v22.11.0.pkg"), kOutside},
  };
  for (const auto& c : cases) {
    auto r = plan_installer_run(InstallTarget::node, d.dir, c.path, c.sha256, Platform::macos);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().kind, ErrorKind::invalid_input) << c.name;
    EXPECT_EQ(r.error().text, c.error) << c.name;
  }
  // CC Switch is never run by the program, on any platform.
  auto cc = plan_installer_run(InstallTarget::cc_switch, d.dir, d.at("CC-Switch_3.6.0_amd64.AppImage"), std::nullopt,
                               Platform::linux);
  // The AppImage lies directly in the downloads folder and no digest is given that could mismatch,
  // so the target is what causes the refusal, and its kind is unsupported rather than
  // invalid_input.
  EXPECT_EQ(cc.error().kind, ErrorKind::unsupported);
  // An empty downloads folder gives a different kind from a bad path, even though the pkg path
  // itself is good.
  EXPECT_EQ(plan_installer_run(InstallTarget::node, "", pkg, std::nullopt, Platform::macos).error().kind,
            ErrorKind::other);
}

TEST(InstallDownloaded, OpenAndShowThroughXdgOpen) {
  Downloads d;
  const std::string pkg = d.at("node-v22.11.0.pkg");
  {
    // The braces end this fake's life before the failing one is made. Both write the same
    // bin/xdg-open and both save PATH, so the first must have restored it before the second reads
    // it.
    FakeXdgOpen xdg(d.box);
    XdgOpener opener;
    // The refusals come before the successful open: once a marker file exists, its presence could
    // no longer show whether a refused call had run the script.
    EXPECT_FALSE(open_downloaded_file(d.dir, d.at("link.pkg"), std::nullopt, opener));
    EXPECT_FALSE(open_downloaded_file(d.dir, pkg, std::string(64, 'f'), opener));
    EXPECT_FALSE(fs::exists(d.box.path("opened")));  // nothing was opened

    ASSERT_TRUE(open_downloaded_file(d.dir, pkg, d.digest("node-v22.11.0.pkg"), opener));
    EXPECT_EQ(xdg.opened(), pkg);
    // opened() returns as soon as a marker exists, so without this removal the next call could
    // read the pkg path left by the first open instead of the folder.
    fs::remove(d.box.path("opened"));
    ASSERT_TRUE(show_downloaded_file(d.dir, pkg, opener));
    EXPECT_EQ(xdg.opened(), d.dir);
  }
  FakeXdgOpen failing(d.box, true);
  XdgOpener opener;
  auto failed = open_downloaded_file(d.dir, pkg, std::nullopt, opener);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, ErrorKind::other);
  // The script's stderr has to reach the error text, so the user learns why nothing opened. The
  // digest is left out of this call, which leaves the opener as the one thing that can fail.
  EXPECT_NE(failed.error().text.find("no method available for opening"), std::string::npos);
}

TEST(InstallDownloaded, AppImagePlacedWithBackup) {
  Downloads d;
  const std::string home = d.box.home().string();
  const std::string image = d.at("CC-Switch_3.6.0_amd64.AppImage");
  auto plan = plan_appimage_placement(d.dir, image, home, Platform::linux);
  ASSERT_TRUE(plan) << plan.error().message();
  // The version and cpu are dropped from the name: CC-Switch_3.6.0_amd64.AppImage becomes
  // CC-Switch.AppImage. That fixed name is why a later download lands on the same path and has to
  // replace the earlier one.
  EXPECT_EQ(plan->destination, home + "/Applications/CC-Switch.AppImage");
  EXPECT_EQ(plan->replaces, std::nullopt);
  auto placed = apply_appimage_placement(*plan, d.dir, home, Platform::linux);
  ASSERT_TRUE(placed) << placed.error().message();
  EXPECT_EQ(d.box.read("home/Applications/CC-Switch.AppImage"), "appimage v1");
  struct stat st {};
  ASSERT_EQ(::stat(plan->destination.c_str(), &st), 0);
  // The download was written without asking for an executable file, so the mode comes from the
  // placement. The mask drops the file type bits and keeps the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0755u);

  // A newer download replaces it: the plan says so and the old one is backed up.
  d.box.write("cache/downloads/CC-Switch_3.6.0_amd64.AppImage", "appimage v2");
  // Two plans now exist for one path: the first was made for the v1 bytes and an empty
  // destination, this one for v2 and an occupied destination. The stale one is applied first,
  // while v1 is still in place to prove that nothing moved.
  auto second = plan_appimage_placement(d.dir, image, home, Platform::linux);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->replaces, plan->destination);
  // A plan made before the file changed is refused, and nothing moves.
  EXPECT_EQ(apply_appimage_placement(*plan, d.dir, home, Platform::linux).error().kind, ErrorKind::invalid_input);
  EXPECT_EQ(d.box.read("home/Applications/CC-Switch.AppImage"), "appimage v1");
  auto again = apply_appimage_placement(*second, d.dir, home, Platform::linux);
  ASSERT_TRUE(again) << again.error().message();
  ASSERT_TRUE(again->backup);
  EXPECT_EQ(test::read_file(*again->backup), "appimage v1");
  EXPECT_EQ(d.box.read("home/Applications/CC-Switch.AppImage"), "appimage v2");

  // Not an AppImage, not Linux, a link at the destination: refused.
  EXPECT_EQ(plan_appimage_placement(d.dir, d.at("node-v22.11.0.pkg"), home, Platform::linux).error().kind,
            ErrorKind::unsupported);
  EXPECT_EQ(plan_appimage_placement(d.dir, image, home, Platform::macos).error().kind, ErrorKind::unsupported);
  // The placed file has to go first, because create_symlink throws when the path already exists.
  // The pkg behind the link is read afterwards to show it was not overwritten through the link.
  fs::remove(plan->destination);
  fs::create_symlink(d.box.path("elsewhere/node-v22.11.0.pkg"), plan->destination);
  EXPECT_EQ(plan_appimage_placement(d.dir, image, home, Platform::linux).error().kind, ErrorKind::invalid_input);
  EXPECT_EQ(d.box.read("elsewhere/node-v22.11.0.pkg"), "pkg");

  // The confirmed plan comes back from the page: read strictly.
  EXPECT_FALSE(appimage_placement_from_json(json{{"source", image}}));
  EXPECT_TRUE(appimage_placement_from_json(to_json(*second)));
}

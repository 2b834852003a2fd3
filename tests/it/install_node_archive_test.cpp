// Node.js from its Linux archive into a sandbox home: real archives made with tar in
// the release's layout (a stand-in node that answers with its version), unpacked by
// the real tar, linked, npm's prefix set; refusals leave the home as it was.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "app/state.hpp"
#include "commands/registry.hpp"
#include "config/app_config.hpp"
#include "install/node_archive.hpp"
#include "net/download.hpp"
#include "net/http_client.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using namespace qv::install;
namespace fs = std::filesystem;

namespace {

// Fixed instead of taken from the machine, so plans come out the same everywhere. The node in the
// archives is a shell script and runs whatever the real cpu is. In release file names this cpu is
// written x64, the default in archive().
constexpr std::string_view kArch = "x86_64";

// Members are initialised in the order they are declared, and both paths are computed from box, so
// box must stay first.
struct Home {
  test::Sandbox box;
  std::string downloads = box.path("cache/downloads").string();
  std::string home = box.home().string();

  Home() { fs::create_directories(downloads); }

  // node-<version>-linux-<cpu>.tar.xz in the downloads folder; its node says `answers`.
  std::string archive(const std::string& version, const std::string& answers = "", const std::string& cpu = "x64") {
    // For version v22.12.0 and cpu x64 this is node-v22.12.0-linux-x64. The same string names the
    // top folder inside the archive and, with .tar.xz added, the file itself, as in a real
    // release.
    const std::string top = "node-" + version + "-linux-" + cpu;
    const std::string stage = "stage/" + top;
    // Passing another answer makes a release whose file name and program disagree:
    // archive("v22.12.0", "v0.0.1") is named for the first and prints the second.
    box.write(stage + "/bin/node", "#!/bin/sh\necho " + (answers.empty() ? version : answers) + "\n", true);
    box.write(stage + "/lib/node_modules/npm/bin/npm-cli.js", "#!/bin/sh\necho 10.9.0\n", true);
    box.write(stage + "/lib/node_modules/npm/bin/npx-cli.js", "#!/bin/sh\necho 10.9.0\n", true);
    box.write(stage + "/include/node/node.h", "\n");
    box.write(stage + "/LICENSE", "MIT\n");
    // The link target is relative to the release's bin folder, so it still resolves after the tree
    // is unpacked somewhere else. An absolute target would point into the stage folder, which is
    // deleted below.
    fs::create_symlink("../lib/node_modules/npm/bin/npm-cli.js", box.path(stage + "/bin/npm"));
    fs::create_symlink("../lib/node_modules/npm/bin/npx-cli.js", box.path(stage + "/bin/npx"));
    const std::string file = downloads + "/" + top + ".tar.xz";
    // -C makes the entries start at the top folder instead of carrying the sandbox path, and -J
    // needs xz on the machine. The paths are put in single quotes for the shell, so they must not
    // contain one themselves.
    std::string command = "tar -cJf '" + file + "' -C '" + box.path("stage").string() + "' " + top;
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Removing the stage lets the same release be built again in one sandbox: create_symlink would
    // throw on links left from an earlier call.
    fs::remove_all(box.path("stage"));
    return file;
  }
  std::string digest(const std::string& file) const { return *net::sha256_of_file(file); }

  // The digest is taken from the file as it is now, so this helper always agrees with the bytes on
  // disk. Cases that need a wrong digest, cpu or platform call plan_node_archive_install directly.
  Result<NodeArchivePlan> plan(const std::string& file) {
    return plan_node_archive_install(downloads, file, digest(file), home, Platform::linux, kArch);
  }
  // The folders, platform and cpu are passed again beside the plan instead of being read from it.
  // That gives the apply step values of its own to hold an edited plan against.
  Result<NodeArchiveOutcome> apply(const NodeArchivePlan& plan) {
    return apply_node_archive_install(plan, downloads, home, Platform::linux, kArch);
  }
  fs::path at(const std::string& relative) const { return box.home() / relative; }
  // What the linked command answers, run by its link as a new terminal would.
  std::string answer_of(const std::string& command) const {
    std::string out_file = box.path("answer").string();
    std::string line = "'" + at(".local/bin/" + command).string() + "' > '" + out_file + "' 2>&1";
    // A missing link, a script that cannot run and a nonzero exit all come back as "(failed)",
    // which equals no expected version. Otherwise the first line of the output is returned; stderr
    // goes into the same file, so a warning printed first would show up as the answer.
    if (std::system(line.c_str()) != 0) return "(failed)";
    std::string text = box.read("answer");
    return text.substr(0, text.find('\n'));
  }
  // Looks for names starting with a dot beside the releases, where an unfinished unpack would
  // remain. directory_iterator skips "." and ".." but throws if the folder does not exist, so call
  // this only after an install has created it.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(at(".local/lib/nodejs")))
      if (e.path().filename().string().front() == '.') names.push_back(e.path().filename().string());
    return names;
  }
};

}  // namespace

TEST(NodeArchive, FirstInstallUnpacksLinksAndGivesNpmAUserPrefix) {
  Home h;
  auto file = h.archive("v22.12.0");
  auto plan = h.plan(file);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->version, "v22.12.0");
  EXPECT_EQ(plan->install_dir, h.at(".local/lib/nodejs/node-v22.12.0").string());
  EXPECT_EQ(plan->bin_dir, h.at(".local/bin").string());
  EXPECT_EQ(plan->links, (std::vector<std::string>{"node", "npm", "npx"}));
  EXPECT_FALSE(plan->already_unpacked);
  EXPECT_TRUE(plan->replaces.empty());
  EXPECT_EQ(plan->previous, std::nullopt);
  EXPECT_TRUE(plan->sets_npm_prefix);
  EXPECT_EQ(plan->npm_prefix, h.at(".local").string());
  // Planning changes nothing.
  EXPECT_FALSE(fs::exists(h.at(".local")));
  // The plan travels to the page and back as JSON between preview and apply. Comparing whole plans
  // catches a member that is lost or altered on the way.
  EXPECT_EQ(node_archive_plan_from_json(to_json(*plan)).value(), *plan);

  auto done = h.apply(*plan);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_EQ(h.answer_of("node"), "v22.12.0");
  EXPECT_EQ(h.answer_of("npm"), "10.9.0");  // through the release's own relative link
  // The link is absolute and stops at the release's own bin/npx. It is not resolved further to
  // npx-cli.js, so the release's inner layout stays its own affair.
  EXPECT_EQ(fs::read_symlink(h.at(".local/bin/npx")), h.at(".local/lib/nodejs/node-v22.12.0/bin/npx"));
  EXPECT_TRUE(fs::exists(h.at(".local/lib/nodejs/node-v22.12.0/include/node/node.h")));
  EXPECT_TRUE(h.leftovers().empty());
  EXPECT_EQ(h.box.read("home/.npmrc"), "prefix=" + h.at(".local").string() + "\n");
  struct stat st {};
  ASSERT_EQ(::stat(h.at(".npmrc").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // npm keeps registry tokens in it
  // There was no .npmrc and no earlier command in this fresh home, so nothing was displaced and
  // there is nothing to back up.
  EXPECT_TRUE(done->backups.empty());

  // Again: the release is there and working, so nothing is unpacked twice.
  auto again = h.plan(file);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->already_unpacked);
  // The first install wrote a prefix inside the home, which is writable, so the second plan leaves
  // .npmrc alone. Applying a plan with nothing left to unpack must still succeed.
  EXPECT_FALSE(again->sets_npm_prefix);
  EXPECT_TRUE(h.apply(*again));
}

TEST(NodeArchive, UpgradeKeepsThePreviousReleaseAndTheUsersOwnSettings) {
  Home h;
  auto old_plan = h.plan(h.archive("v20.18.1"));
  ASSERT_TRUE(old_plan && h.apply(*old_plan));
  // The user's .npmrc: other settings, and a prefix npm could not write to.
  h.box.write("home/.npmrc", "registry=https://registry.example/\nprefix=/proc/no-such-prefix\ncolor=false\n");
  // A node of the user's own that is not one of our links.
  fs::remove(h.at(".local/bin/npx"));
  // npx is now a plain file and not a link into a release, so the plan has to list it under
  // replaces. node and npm are still links made by the v20.18.1 install and are switched without
  // being listed.
  h.box.write("home/.local/bin/npx", "#!/bin/sh\necho mine\n", true);

  auto plan = h.plan(h.archive("v22.12.0"));
  ASSERT_TRUE(plan);
  // This is the name of the release's folder, with the node- prefix, unlike version, which holds
  // just v22.12.0.
  EXPECT_EQ(plan->previous, "node-v20.18.1");
  EXPECT_EQ(plan->replaces, (std::vector<std::string>{h.at(".local/bin/npx").string()}));
  EXPECT_TRUE(plan->sets_npm_prefix);
  auto done = h.apply(*plan);
  ASSERT_TRUE(done) << done.error().message();

  EXPECT_EQ(h.answer_of("node"), "v22.12.0");
  EXPECT_TRUE(fs::exists(h.at(".local/lib/nodejs/node-v20.18.1/bin/node")));  // kept
  // The order matters to the two reads below: the displaced npx comes first and the old .npmrc
  // second. The switched links to v20.18.1 add no backup, since that release stays on disk.
  ASSERT_EQ(done->backups.size(), 2u);
  EXPECT_EQ(test::read_file(done->backups[0]), "#!/bin/sh\necho mine\n");
  EXPECT_NE(test::read_file(done->backups[1]).find("/proc/no-such-prefix"), std::string::npos);
  // The prefix line is replaced where it stood. The registry line before it and the color line
  // after it keep their text and order.
  EXPECT_EQ(h.box.read("home/.npmrc"),
            "registry=https://registry.example/\nprefix=" + h.at(".local").string() + "\ncolor=false\n");

  // A prefix the user can write is theirs to keep.
  h.box.write("home/.npmrc", "prefix=~/.npm-global\n");
  // The prefix folder is not created by the test, so it need not exist to count as the user's
  // choice. The plan reports it as written, with the tilde unexpanded.
  auto kept = h.plan(h.archive("v22.13.0"));
  ASSERT_TRUE(kept);
  EXPECT_FALSE(kept->sets_npm_prefix);
  EXPECT_EQ(kept->npm_prefix, "~/.npm-global");
  ASSERT_TRUE(h.apply(*kept));
  EXPECT_EQ(h.box.read("home/.npmrc"), "prefix=~/.npm-global\n");
}

TEST(NodeArchive, ABrokenReleaseChangesNothingTheUserRelies) {
  Home h;
  auto good = h.plan(h.archive("v20.18.1"));
  ASSERT_TRUE(good && h.apply(*good));
  // The node in the archive does not answer with its version (wrong build, truncated file).
  auto plan = h.plan(h.archive("v22.12.0", "v0.0.1"));
  // Planning succeeds because the version is taken from the file name and the node inside has not
  // been run. The mismatch comes out in apply, which must then remove what it unpacked and leave
  // the links on v20.18.1.
  ASSERT_TRUE(plan);
  auto failed = h.apply(*plan);
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message().find("v0.0.1"), std::string::npos);
  EXPECT_EQ(h.answer_of("node"), "v20.18.1");
  EXPECT_FALSE(fs::exists(h.at(".local/lib/nodejs/node-v22.12.0")));
  EXPECT_TRUE(h.leftovers().empty());

  // An archive that is not one: tar fails, again nothing left behind.
  const std::string fake = h.downloads + "/node-v22.14.0-linux-x64.tar.xz";
  h.box.write("cache/downloads/node-v22.14.0-linux-x64.tar.xz", "not xz");
  // The digest is computed from the very bytes "not xz", so it matches and the plan is accepted.
  // The content is first found to be no archive when tar runs, hence command_failed instead of
  // invalid_input.
  auto bad = h.plan(fake);
  ASSERT_TRUE(bad);
  EXPECT_EQ(h.apply(*bad).error().kind, ErrorKind::command_failed);
  EXPECT_TRUE(h.leftovers().empty());
  EXPECT_EQ(h.answer_of("node"), "v20.18.1");
}

TEST(NodeArchive, RefusesWhatItWasNotShown) {
  Home h;
  auto file = h.archive("v22.12.0");
  auto other_cpu = h.archive("v22.12.0", "", "arm64");
  // A byte-for-byte copy outside the downloads folder: its name and digest are both right, which
  // leaves its location as the reason for refusal.
  h.box.write("elsewhere/node-v22.12.0-linux-x64.tar.xz", test::read_file(file));
  h.box.write("cache/downloads/notes.txt", "x");
  struct Case {
    std::string path;
    std::string sha256;
    Platform platform;
    ErrorKind kind;
  };
  // Each row breaks one rule and keeps the others, so the expected kind can be traced to it: the
  // cpu in the name, a name that is no release archive, the folder, the digest, the platform. A
  // name or platform that does not fit is unsupported; a wrong place or changed bytes are invalid
  // input.
  const Case cases[] = {
      {other_cpu, h.digest(other_cpu), Platform::linux, ErrorKind::unsupported},
      {h.downloads + "/notes.txt", h.digest(h.downloads + "/notes.txt"), Platform::linux, ErrorKind::unsupported},
      {h.box.path("elsewhere/node-v22.12.0-linux-x64.tar.xz").string(), h.digest(file), Platform::linux,
       ErrorKind::invalid_input},
      {file, std::string(64, 'a'), Platform::linux, ErrorKind::invalid_input},
      {file, h.digest(file), Platform::macos, ErrorKind::unsupported},
  };
  for (const auto& c : cases) {
    auto plan = plan_node_archive_install(h.downloads, c.path, c.sha256, h.home, c.platform, kArch);
    ASSERT_FALSE(plan) << c.path;
    EXPECT_EQ(plan.error().kind, c.kind) << c.path << ": " << plan.error().message();
  }

  // A plan edited after the preview is refused, member by member.
  auto plan = h.plan(file);
  ASSERT_TRUE(plan);
  using Edit = void (*)(NodeArchivePlan&);
  // Each edit changes one member. These lambdas capture nothing, which is what lets them convert
  // to the plain function pointer type. A member added to the plan that steers where files go
  // deserves a row here.
  const Edit edits[] = {
      [](NodeArchivePlan& p) { p.install_dir = "/tmp/elsewhere"; },
      [](NodeArchivePlan& p) { p.bin_dir = "/usr/local/bin"; },
      [](NodeArchivePlan& p) { p.links.push_back("sh"); },
      [](NodeArchivePlan& p) { p.npm_prefix = "/usr"; },
      [](NodeArchivePlan& p) { p.npmrc = "/etc/npmrc"; },
      [](NodeArchivePlan& p) { p.replaces.push_back("/home/other/.bashrc"); },
      [](NodeArchivePlan& p) { p.version = "v99.0.0"; },
  };
  for (Edit edit : edits) {
    // A fresh copy for each round, so edits do not pile up and one refused member cannot hide
    // another that would have been accepted.
    NodeArchivePlan edited = *plan;
    edit(edited);
    auto refused = h.apply(edited);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::invalid_input);
  }
  EXPECT_FALSE(fs::exists(h.at(".local")));

  // The archive changed after the preview.
  h.box.write("cache/downloads/node-v22.12.0-linux-x64.tar.xz", "other bytes");
  // This is the unedited plan, so the changed bytes alone cause the refusal. That .local still
  // does not exist shows the file is checked before anything is created in the home.
  EXPECT_EQ(h.apply(*plan).error().kind, ErrorKind::invalid_input);
  EXPECT_FALSE(fs::exists(h.at(".local")));
}

// The PATH plan confirmed with a Node.js plan must be for that plan's bin folder, or a
// different folder could reach PATH under the Node.js dialog's confirmation.
TEST(NodeArchive, ThePathPlanMustBeForTheLinkFolder) {
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->env = box.env();
  state->config = load_app_config("", "")->config;
  state->paths.cache_dir = box.path("cache").string();
  CommandRegistry commands = build_command_registry();
  test::RecordingSink events;
  CommandContext ctx{state, events};
  // Just bin_dir is filled in. So sparse a plan could fail for other reasons too, which is why the
  // message is searched for "bin folder" and the failed outcome is not enough.
  NodeArchivePlan plan;
  plan.bin_dir = (box.home() / ".local/bin").string();
  json path = {{"dir", "/tmp/elsewhere"}, {"platform", "linux"},      {"location", "~/.bashrc"},
               {"displayCommand", "x"},   {"alreadyPresent", false}, {"createsBackup", false}};
  auto refused = commands.call("apply_node_archive_install", {{"plan", to_json(plan)}, {"path", path}}, ctx);
  ASSERT_EQ(refused.kind, CallOutcome::Kind::failed) << refused.value.dump() << refused.message;
  EXPECT_EQ(refused.value["message"].get<std::string>().find("bin folder") != std::string::npos, true)
      << refused.value.dump();
}

TEST(NodeArchive, FileNamesAndNpmrcPrefixes) {
  // The cpu has two spellings: x86_64 appears in file names as x64, and aarch64 as arm64.
  EXPECT_EQ(node_archive_version("node-v22.12.0-linux-x64.tar.xz", "x86_64"), "v22.12.0");
  EXPECT_EQ(node_archive_version("node-v22.12.0-linux-arm64.tar.xz", "aarch64"), "v22.12.0");
  // Each name differs from a good one in a single way: another cpu, gzip instead of xz, another
  // system, no v before the version, an unfinished download's suffix, a path in front.
  for (const char* name : {"node-v22.12.0-linux-arm64.tar.xz", "node-v22.12.0-linux-x64.tar.gz",
                           "node-v22.12.0-darwin-x64.tar.xz", "node-22.12.0-linux-x64.tar.xz",
                           "node-v22.12.0-linux-x64.tar.xz.part", "../node-v22.12.0-linux-x64.tar.xz"})
    EXPECT_EQ(node_archive_version(name, "x86_64"), std::nullopt) << name;

  // Blanks around the line, the key and the value are dropped, and so are the double quotes.
  // Below, a line starting with a semicolon is a comment, globalconfig is another key, and a
  // prefix without a value counts as none.
  EXPECT_EQ(npmrc_prefix("registry=x\n prefix = \"/opt/npm\" \n"), "/opt/npm");
  EXPECT_EQ(npmrc_prefix("; prefix=/a\nglobalconfig=/b\n"), std::nullopt);
  EXPECT_EQ(npmrc_prefix("prefix=\n"), std::nullopt);
}

// Needs nodejs.org: runs only with QUILLMARSH_ONLINE_TESTS=1. The real newest LTS archive for this
// machine, through the same commands the Node.js card calls, into a sandbox home.
TEST(NodeArchiveOnline, TheRealLtsArchiveInstallsAndRuns) {
  const char* online = std::getenv("QUILLMARSH_ONLINE_TESTS");
  if (!online || std::string(online) != "1") GTEST_SKIP() << "set QUILLMARSH_ONLINE_TESTS=1 to download from nodejs.org";
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->env = box.env();
  // Proxy settings are copied from the real environment into the sandbox's, or a machine behind a
  // proxy could not reach the site. This has to happen before the client is created from that
  // environment.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"})
    if (const char* v = std::getenv(name)) state->env.vars[name] = v;
  state->config = load_app_config("", "")->config;
  state->config.mirrors.node_dist = {{"official", "https://nodejs.org/dist/", ""}};
  state->paths.cache_dir = box.path("cache").string();
  state->http = *net::HttpClient::create(net::general_client_options(), state->env);
  CommandRegistry commands = build_command_registry();
  test::RecordingSink events;
  CommandContext ctx{state, events};

  // From here each command is fed from the answer of the one before: address, name and digest go
  // into the download, its path and digest into the plan, and the plan into apply. A renamed key
  // in one answer breaks the next call.
  auto release = commands.call("fetch_node_archive", json::object(), ctx);
  ASSERT_EQ(release.kind, CallOutcome::Kind::ok) << release.value.dump();
  auto download = commands.call("download_file",
                                {{"request",
                                  {{"jobId", "online-node"},
                                   {"url", release.value["downloadUrl"]},
                                   {"fileName", release.value["assetName"]},
                                   {"expectedSha256", release.value["sha256"]},
                                   {"kind", "node"}}}},
                                ctx);
  ASSERT_EQ(download.kind, CallOutcome::Kind::ok) << download.value.dump();
  EXPECT_EQ(download.value["verified"], true);
  auto plan = commands.call("plan_node_archive_install",
                            {{"path", download.value["path"]}, {"sha256", download.value["sha256"]}}, ctx);
  ASSERT_EQ(plan.kind, CallOutcome::Kind::ok) << plan.value.dump();
  // No "path" argument is sent, so the command must also accept a Node.js plan without a PATH plan
  // beside it.
  auto applied = commands.call("apply_node_archive_install", {{"plan", plan.value}}, ctx);
  ASSERT_EQ(applied.kind, CallOutcome::Kind::ok) << applied.value.dump();

  const std::string node = (box.home() / ".local/bin/node").string();
  std::string line = "'" + node + "' --version > '" + box.path("v").string() + "'";
  ASSERT_EQ(std::system(line.c_str()), 0);
  // node --version prints the leading v and a newline, and the release's version carries the v as
  // well, so one newline is all that is added for the comparison.
  EXPECT_EQ(box.read("v"), release.value["version"].get<std::string>() + "\n");
}

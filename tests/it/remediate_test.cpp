// PATH repair, environment-variable clean-up, backups and whole-file writes,
// against a sandbox home with real start-up files, fake login shells, a fake
// launchctl and a fake registry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <sstream>

#include "core/logging.hpp"
#include "core/atomic_file.hpp"
#include "core/text.hpp"
#include "process/runner.hpp"
#include "remediate/backup.hpp"
#include "remediate/remediate.hpp"
#include "platform/session.hpp"
#include "remediate/user_files.hpp"
#include "support/sandbox.hpp"

using namespace qv;
using qv::test::read_file;
using qv::test::run_cli;
using qv::test::Sandbox;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCanary = "sk-canary0123456789abcdef";

struct LogLines {
  LogLines() {
    log::init({});
    log::set_listener([this](spdlog::level::level_enum, const std::string&, const std::string& m) {
      std::lock_guard lock(mutex);
      lines.push_back(m);
    });
  }
  ~LogLines() { log::set_listener(nullptr); }
  bool has(const std::string& text) {
    std::lock_guard lock(mutex);
    for (auto& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

std::vector<std::string> files_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The Windows environment keys in memory, with the changes made to them. The
// maps hold the stored text; names in `expandable` are REG_EXPAND_SZ values,
// expanded with `process` as this process would expand them.
class FakeRegistry : public RegistryEditor {
 public:
  std::map<std::string, std::string> user, machine;
  std::set<std::string> expandable;
  EnvVars process{EnvNameLess{Platform::windows}};
  std::vector<std::string> calls;
  bool refuse_elevation = false;
  Status broadcast_outcome = ok_status();

  std::vector<RegistryValue> values(RegistryScope scope) override {
    std::vector<RegistryValue> out;
    for (const auto& [name, raw] : scope == RegistryScope::user ? user : machine) {
      const bool expand = expandable.count(name) > 0;
      out.push_back({name, raw, expand ? expand_env_references(raw, process) : raw, expand});
    }
    return out;
  }
  Status set_user_expand_value(const std::string& name, const std::string& value) override {
    calls.push_back("set " + name + "=" + value);
    user[name] = value;
    expandable.insert(name);
    return ok_status();
  }
  Status delete_user_value(const std::string& name) override {
    calls.push_back("delete user " + name);
    return user.erase(name) ? ok_status() : Status(AppError::io("value not found"));
  }
  Status delete_machine_value(const std::string& name) override {
    calls.push_back("delete machine " + name);
    if (refuse_elevation) return AppError::other("the administrator prompt was refused");
    machine.erase(name);
    return ok_status();
  }
  Status broadcast_environment_change() override {
    calls.push_back("broadcast");
    return broadcast_outcome;
  }
};

// A sandbox machine. A new terminal's PATH is what a fake login shell prints;
// the shell's file name (bash, zsh, fish) picks the start-up file.
struct Machine {
  Sandbox box;
  AppConfig config = load_app_config("", "")->config;

  Machine() { box.write("tools/node/bin/.keep", ""); }
  std::string tools() const { return box.path("tools/node/bin").string(); }
  std::string home_file(const std::string& rel) const { return (box.home() / rel).string(); }

  RemediateContext context(Platform platform, std::optional<std::string> shell = "bash",
                           const std::string& fresh_path = "/usr/bin:/bin") {
    Env env = box.env();
    env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
    if (shell) {
      box.write("shell/env-output", "Welcome!\nPATH=" + fresh_path + "\nHOME=" + box.home().string() + "\n");
      box.write("shell/" + *shell, "#!/bin/sh\ncat '" + box.path("shell/env-output").string() + "'\n", true);
      env.vars["SHELL"] = box.path("shell/" + *shell).string();
    }
    return RemediateContext::for_machine(config, env, platform);
  }

  // launchctl that prints `value` for getenv of `name` and records every call.
  void fake_launchctl(const std::string& name, const std::string& value, const std::string& unset_body = "exit 0") {
    box.write("bin/launchctl",
              "#!/bin/sh\necho \"$@\" >> '" + box.path("launchctl.log").string() +
                  "'\nif [ \"$1\" = getenv ] && [ \"$2\" = " + name + " ]; then echo '" + value +
                  "'; fi\nif [ \"$1\" = unsetenv ]; then " + unset_body + "; fi\n",
              true);
  }
};

std::string dump(const json& j) { return j.dump(); }

}  // namespace

// ---- backups and whole-file writes ----

TEST(Backup, NamesWithinOneSecondContentAndPermissions) {
  Sandbox box;
  auto file = box.write("home/.zshrc", "export A=1\n");
  fs::permissions(file, fs::perms(0640));
  auto now = std::chrono::system_clock::from_time_t(1781690705);  // 2026-06-17 10:05:05 UTC
  std::vector<std::string> made;
  for (int i = 0; i < 3; ++i) {
    auto backup = backup_file(file.string(), now);
    ASSERT_TRUE(backup && *backup) << (backup ? "" : backup.error().message());
    made.push_back(fs::path(**backup).filename().string());
    EXPECT_EQ(read_file(**backup), "export A=1\n");
    // Owner-only: the file may hold a key, and a backup lingers.
    EXPECT_EQ(mode_of(**backup), 0600u);
  }
  // The owner's execute bit stays (an AppImage's backup still runs); group and others get nothing.
  auto program = box.write("home/tool.AppImage", "ELF");
  fs::permissions(program, fs::perms(0755));
  auto kept = backup_file(program.string(), now);
  ASSERT_TRUE(kept && *kept);
  EXPECT_EQ(mode_of(**kept), 0700u);
  EXPECT_EQ(made, (std::vector<std::string>{".zshrc.quillmarsh-20260617-100505.bak",
                                            ".zshrc.quillmarsh-20260617-100505-2.bak",
                                            ".zshrc.quillmarsh-20260617-100505-3.bak"}));
  // No regular file: nothing to back up, and not an error.
  auto missing = backup_file(box.path("home/none").string());
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  EXPECT_FALSE(*backup_file(box.home().string()));
}

TEST(AtomicFile, ReplacesWholeKeepsPermissionsAndFollowsLinks) {
  Sandbox box;
  auto real = box.write("dotfiles/zshrc", "old\n");
  fs::permissions(real, fs::perms(0600));
  fs::create_symlink(real, box.home() / ".zshrc");
  ASSERT_TRUE(write_file_atomic((box.home() / ".zshrc").string(), "new\n"));
  EXPECT_TRUE(fs::is_symlink(box.home() / ".zshrc"));
  EXPECT_EQ(read_file(real), "new\n");
  EXPECT_EQ(mode_of(real), 0600u);
  EXPECT_EQ(files_in(box.path("dotfiles")), std::vector<std::string>{"zshrc"});
}

namespace {
constexpr uid_t kOtherUser = test::kOrdinaryUser;
using test::as_ordinary_user;
}  // namespace

TEST(AtomicFile, FilesTheUserMayNotWriteAreRefusedOthersKeepOwnerAndMode) {
  Sandbox box;
  const uid_t user = ::geteuid() == 0 ? kOtherUser : ::geteuid();
  fs::permissions(box.root(), fs::perms(0755));
  fs::create_directories(box.home());
  ASSERT_EQ(::chown(box.home().c_str(), user, user), 0);

  // The user's own read-only file, and a file of another owner (root) they may only read.
  auto read_only = box.write("home/.zshrc", "mine\n");
  ASSERT_EQ(::chown(read_only.c_str(), user, user), 0);
  fs::permissions(read_only, fs::perms(0444));
  auto foreign = box.write("home/.bashrc", "root's\n");
  fs::permissions(foreign, fs::perms(0644));
  for (const auto& path : {read_only, foreign}) {
    SCOPED_TRACE(path.string());
    if (path == foreign && ::geteuid() != 0) continue;  // needs a second user
    EXPECT_TRUE(as_ordinary_user([&] {
      Status written = write_file_atomic(path.string(), "replaced\n");
      return !written && written.error().code() == "io" &&
             written.error().message().find("Permission denied") != std::string::npos;
    }));
    EXPECT_NE(read_file(path), "replaced\n");
  }
  EXPECT_EQ(files_in(box.home()), (std::vector<std::string>{".bashrc", ".zshrc"}));

  // Root replacing another user's file keeps that user as its owner.
  if (::geteuid() != 0) GTEST_SKIP() << "the owner part needs root";
  auto theirs = box.write("home/.profile", "theirs\n");
  ASSERT_EQ(::chown(theirs.c_str(), kOtherUser, kOtherUser), 0);
  fs::permissions(theirs, fs::perms(0640));
  ASSERT_TRUE(write_file_atomic(theirs.string(), "new\n"));
  struct stat st {};
  ASSERT_EQ(::stat(theirs.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kOtherUser);
  EXPECT_EQ(st.st_gid, kOtherUser);
  EXPECT_EQ(mode_of(theirs), 0640u);
  EXPECT_EQ(read_file(theirs), "new\n");
}

TEST(AtomicFile, FailureBeforeRenameLeavesOriginalAndNoTempFile) {
  Machine m;
  m.box.write("home/.bashrc", "alias ll='ls -l'\n");
  auto ctx = m.context(Platform::linux, "bash");
  auto plan = plan_path_repair(m.tools(), ctx);
  ASSERT_TRUE(plan);
  atomic_file_testing::set_fail_before_rename(true);
  auto applied = apply_path_repair(*plan, ctx);
  atomic_file_testing::set_fail_before_rename(false);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code(), "io");
  EXPECT_EQ(m.box.read("home/.bashrc"), "alias ll='ls -l'\n");
  // The backup stays; nothing else is left beside the file.
  auto names = files_in(m.box.home());
  ASSERT_EQ(names.size(), 2u) << testing::PrintToString(names);
  EXPECT_EQ(names[0], ".bashrc");
  EXPECT_EQ(names[1].rfind(".bashrc.quillmarsh-", 0), 0u);
}

// ---- PATH repair on macOS and Linux ----

TEST(PathRepair, LocationAndLineFollowTheShell) {
  struct Case {
    Platform platform;
    std::optional<std::string> shell;
    std::string location;
    std::string line_start;
  };
  const Case cases[] = {
      {Platform::macos, std::nullopt, "~/.zshrc", "export PATH="},
      {Platform::linux, "zsh", "~/.zshrc", "export PATH="},
      {Platform::linux, "bash", "~/.bashrc", "export PATH="},
      {Platform::macos, "bash", "~/.bash_profile", "export PATH="},
      {Platform::macos, "fish", "~/.config/fish/config.fish", "fish_add_path "},
  };
  for (const auto& c : cases) {
    Machine m;
    auto ctx = m.context(c.platform, c.shell);
    auto plan = plan_path_repair("  " + m.tools() + " ", ctx);
    ASSERT_TRUE(plan) << plan.error().message();
    EXPECT_EQ(plan->dir, m.tools());
    EXPECT_EQ(plan->platform, c.platform == Platform::macos ? "macos" : "linux");
    EXPECT_EQ(plan->location, c.location);
    EXPECT_EQ(plan->display_command.rfind("echo '" + c.line_start + "\"" + m.tools(), 0), 0u) << plan->display_command;
    EXPECT_NE(plan->display_command.find("  # added by Quillmarsh Vidodivazu' >> " + c.location), std::string::npos);
    EXPECT_FALSE(plan->already_present);
    EXPECT_FALSE(plan->creates_backup);
  }
}

// The appended line's quoting, checked by the shell that will read it: the
// folder lands on PATH exactly as it is named.
TEST(PathRepair, AppendedLineRunByARealShellKeepsTheDirectory) {
  for (const std::string dir : {"/opt/a\\$(id)", "/opt/it's \"q\" `id` $HOME \\\\x"}) {
    auto out = run(RunSpec::of("/bin/sh", {"-c", path_line("/h/.bashrc", dir) + "\nprintf '%s' \"$PATH\""}));
    ASSERT_TRUE(out) << dir;
    EXPECT_EQ(out->stdout_text.substr(0, dir.size() + 1), dir + ":") << dir;
  }
}

TEST(PathRepair, AlreadyPresentFromFileOrFreshTerminal) {
  Machine m;
  m.box.write("home/.zshrc", "# export PATH=\"" + m.tools() + ":$PATH\"\n");
  auto commented = m.context(Platform::macos, "zsh");
  EXPECT_FALSE(plan_path_repair(m.tools(), commented)->already_present);
  EXPECT_TRUE(plan_path_repair(m.tools(), commented)->creates_backup);

  m.box.write("home/.zshrc", "  export PATH=\"" + m.tools() + ":$PATH\"\n");
  EXPECT_TRUE(plan_path_repair(m.tools(), commented)->already_present);

  // A new terminal already has it, written with a trailing slash.
  m.box.write("home/.zshrc", "");
  auto fresh = m.context(Platform::linux, "zsh", "/usr/bin:" + m.tools() + "/");
  EXPECT_TRUE(plan_path_repair(m.tools(), fresh)->already_present);
  auto applied = apply_path_repair(*plan_path_repair(m.tools(), fresh), fresh);
  ASSERT_TRUE(applied);
  EXPECT_FALSE(applied->changed);
  EXPECT_FALSE(applied->backup_path);
  EXPECT_EQ(m.box.read("home/.zshrc"), "");
}

TEST(PathRepair, ApplyAppendsAfterOneNewlineWithBackup) {
  Machine m;
  LogLines logs;
  m.box.write("home/.bashrc", "alias ll='ls -l'");  // no final newline
  fs::permissions(m.box.path("home/.bashrc"), fs::perms(0600));
  auto ctx = m.context(Platform::linux, "bash");
  auto plan = plan_path_repair(m.tools(), ctx);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->creates_backup);

  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(applied->changed);
  EXPECT_EQ(applied->location, "~/.bashrc");
  ASSERT_TRUE(applied->backup_path);
  EXPECT_EQ(read_file(*applied->backup_path), "alias ll='ls -l'");
  EXPECT_EQ(m.box.read("home/.bashrc"),
            "alias ll='ls -l'\nexport PATH=\"" + m.tools() + ":$PATH\"  # added by Quillmarsh Vidodivazu\n");
  EXPECT_EQ(mode_of(m.box.path("home/.bashrc")), 0600u);
  EXPECT_TRUE(logs.has("PATH repair: appended " + m.tools() + " to " + m.home_file(".bashrc")));

  // The line is now in the file: planning again changes nothing.
  auto again = plan_path_repair(m.tools(), ctx);
  EXPECT_TRUE(again->already_present);
  EXPECT_FALSE(apply_path_repair(*again, ctx)->changed);
}

TEST(PathRepair, ShownCommandDoesExactlyWhatApplyDoes) {
  // Folder names that would break out of naive quoting when the command is pasted.
  for (const std::string odd : {"it's", "a'; touch pwned; '", "q\"$(touch pwned)`touch pwned`\\"}) {
    SCOPED_TRACE(odd);
    Machine m;
    const std::string dir = m.box.path("tools/" + odd).string();
    m.box.write("tools/" + odd + "/.keep", "");
    auto ctx = m.context(Platform::linux, "bash");
    auto plan = plan_path_repair(dir, ctx);
    ASSERT_TRUE(plan) << plan.error().message();
    ASSERT_TRUE(apply_path_repair(*plan, ctx));

    // Pasted into a shell with another home, the command writes the same file.
    m.box.write("paste/.keep", "");
    RunSpec paste = RunSpec::of("sh", {"-c", plan->display_command});
    paste.cwd = m.box.path("paste").string();
    paste.env = {{"HOME", m.box.path("paste").string()}, {"PATH", m.box.sysbin()}};
    paste.clear_env = true;
    auto out = run(paste);
    ASSERT_TRUE(out && out->succeeded()) << plan->display_command;
    EXPECT_EQ(m.box.read("paste/.bashrc"), m.box.read("home/.bashrc"));
    EXPECT_FALSE(fs::exists(m.box.path("paste/pwned")));
  }
}

TEST(UserFiles, FifosDevicesAndHugeFilesAreRefusedWithoutBlocking) {
  Machine m;
  // A FIFO nobody writes to, an endless device and a file far too big to be a start-up file.
  ASSERT_EQ(::mkfifo(m.home_file(".bashrc").c_str(), 0644), 0);
  fs::create_symlink("/dev/zero", m.box.home() / ".profile");
  {
    std::ofstream huge(m.home_file(".zshrc"));
    huge << "export OPENAI_API_KEY=sk-0123456789abcdef\n";
  }
  fs::resize_file(m.home_file(".zshrc"), 64u * 1024 * 1024);

  for (const char* name : {".bashrc", ".profile", ".zshrc"}) {
    auto read = read_user_file(m.home_file(name));
    ASSERT_FALSE(read) << name;
    EXPECT_EQ(read.error().code(), "io");
  }
  auto missing = read_user_file(m.home_file(".missing"));
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);

  // Planning reads them all and comes back; applying to the FIFO is refused.
  auto ctx = m.context(Platform::linux, "bash");
  auto cleanup = plan_env_cleanup({"OPENAI_API_KEY"}, ctx);
  ASSERT_TRUE(cleanup);
  EXPECT_TRUE(cleanup->items.empty());
  auto plan = plan_path_repair(m.tools(), ctx);
  ASSERT_TRUE(plan);
  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_FALSE(applied);
  EXPECT_EQ(applied.error().code(), "io");
  EXPECT_TRUE(fs::is_fifo(m.home_file(".bashrc")));
}

TEST(PathRepair, MissingFileIsCreatedWithItsFolder) {
  Machine m;
  auto ctx = m.context(Platform::macos, "fish");
  auto applied = apply_path_repair(*plan_path_repair(m.tools(), ctx), ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(applied->changed);
  EXPECT_FALSE(applied->backup_path);
  EXPECT_EQ(m.box.read("home/.config/fish/config.fish"),
            "fish_add_path \"" + m.tools() + "\"  # added by Quillmarsh Vidodivazu\n");
}

TEST(PathRepair, EditedOrStalePlanIsRefusedAndNothingWritten) {
  Machine m;
  m.box.write("home/.zshrc", "export A=1\n");
  auto ctx = m.context(Platform::macos, "zsh");
  auto plan = *plan_path_repair(m.tools(), ctx);

  PathRepairPlan edited = plan;
  edited.display_command = "echo 'export PATH=\"/tmp/evil:$PATH\"' >> ~/.zshrc";
  PathRepairPlan other_dir = plan;
  other_dir.dir = m.box.home().string();  // the command no longer matches this directory
  for (const auto& bad : {edited, other_dir}) {
    auto applied = apply_path_repair(bad, ctx);
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().code(), "invalid_input");
    EXPECT_EQ(applied.error().text, "PATH repair plan does not match the current machine state");
  }
  // The shell changed since the plan: the line would go to another file.
  auto moved = m.context(Platform::macos, "bash");
  EXPECT_FALSE(apply_path_repair(plan, moved));
  EXPECT_EQ(m.box.read("home/.zshrc"), "export A=1\n");
  EXPECT_EQ(files_in(m.box.home()), std::vector<std::string>{".zshrc"});
}

TEST(PathRepair, BadDirectoriesAreRefused) {
  Machine m;
  m.box.write("home/file.txt", "x");
  auto ctx = m.context(Platform::linux, "bash");
  struct Case {
    std::string dir;
    std::string code;
    std::string text;
  };
  const Case cases[] = {
      {"", "invalid_input", "directory is empty"},
      {" \t ", "invalid_input", "directory is empty"},
      {"tools/node/bin", "invalid_input", "directory must be an absolute path"},
      {"~/bin", "invalid_input", "directory must be an absolute path"},
      {"/no/such/dir", "invalid_input", "directory does not exist: /no/such/dir"},
      {m.home_file("file.txt"), "invalid_input", "directory does not exist: " + m.home_file("file.txt")},
      {m.tools() + "\n/tmp", "invalid_input", "directory contains a control character"},
  };
  for (const auto& c : cases) {
    auto plan = plan_path_repair(c.dir, ctx);
    ASSERT_FALSE(plan) << c.dir;
    EXPECT_EQ(plan.error().code(), c.code);
    EXPECT_EQ(plan.error().text, c.text);
  }
  ctx.env.home.clear();
  auto no_home = plan_path_repair(m.tools(), ctx);
  ASSERT_FALSE(no_home);
  EXPECT_EQ(no_home.error().code(), "other");
  EXPECT_EQ(no_home.error().message(), "home directory unavailable");
}

// ---- PATH repair on Windows ----

TEST(PathRepairWindows, PlanApplyAndBroadcast) {
  Machine m;
  LogLines logs;
  auto registry = std::make_shared<FakeRegistry>();
  registry->user["Path"] = "C:\\Users\\ana\\bin;;";
  registry->machine["Path"] = "C:\\Windows;C:\\Windows\\System32";
  auto ctx = m.context(Platform::windows, std::nullopt);
  ctx.registry = registry;
  ctx.directory_exists = [](const std::string& d) { return ascii_lower(d).rfind("c:\\program files", 0) == 0; };

  auto plan = plan_path_repair("C:\\Program Files\\nodejs", ctx);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(dump(to_json(*plan)),
            R"({"dir":"C:\\Program Files\\nodejs","platform":"windows","location":"HKCU\\Environment\\Path",)"
            R"("displayCommand":"reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d )"
            R"(\"C:\\Users\\ana\\bin;C:\\Program Files\\nodejs\"","alreadyPresent":false,"createsBackup":false})");

  // The user Path changed since the plan: refused, nothing written.
  registry->user["Path"] = "C:\\Users\\ana\\bin;C:\\other";
  EXPECT_EQ(apply_path_repair(*plan, ctx).error().text, "PATH repair plan does not match the current machine state");
  EXPECT_TRUE(registry->calls.empty());
  registry->user["Path"] = "C:\\Users\\ana\\bin;;";

  registry->broadcast_outcome = AppError::other("Access denied for sk-" + std::string(24, 'q'));
  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_TRUE(applied->changed);
  EXPECT_EQ(applied->location, "HKCU\\Environment\\Path");
  EXPECT_FALSE(applied->backup_path);
  EXPECT_EQ(registry->calls, (std::vector<std::string>{"set Path=C:\\Users\\ana\\bin;C:\\Program Files\\nodejs",
                                                       "broadcast"}));
  EXPECT_TRUE(logs.has("WM_SETTINGCHANGE broadcast failed: Access denied for [REDACTED]"));
  EXPECT_TRUE(logs.has("PATH repair: appended C:\\Program Files\\nodejs to HKCU\\Environment\\Path"));

  // Now on PATH (a different letter case still matches): nothing to do.
  auto again = plan_path_repair("c:\\program files\\NODEJS\\", ctx);
  EXPECT_TRUE(again->already_present);
  registry->broadcast_outcome = AppError::other("no answer within 5 s");
  registry->user.erase("Path");
  auto first = apply_path_repair(*plan_path_repair("C:\\Program Files\\nodejs", ctx), ctx);
  ASSERT_TRUE(first);
  EXPECT_EQ(registry->user["Path"], "C:\\Program Files\\nodejs");
  EXPECT_TRUE(logs.has("WM_SETTINGCHANGE broadcast failed: no answer within 5 s"));

  EXPECT_EQ(plan_path_repair("Program Files\\nodejs", ctx).error().text, "directory must be an absolute path");
  EXPECT_EQ(plan_path_repair("C:\\missing", ctx).error().text, "directory does not exist: C:\\missing");
}

namespace {

std::u16string from_utf16le(std::string_view bytes) {
  std::u16string text;
  for (size_t i = 0; i + 1 < bytes.size(); i += 2)
    text += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | (static_cast<unsigned char>(bytes[i + 1]) << 8));
  return text;
}

// The value a .reg file's hex(2) data holds: what `reg import` would store.
std::u16string reg_hex_value(const std::string& reg_file) {
  std::u16string wide = from_utf16le(std::string_view(reg_file).substr(2));
  std::string ascii(wide.begin(), wide.end());  // only the value name could be other than ASCII
  for (size_t at; (at = ascii.find("\\\r\n")) != std::string::npos;) ascii.erase(at, 3);
  const size_t start = ascii.find("=hex(2):") + 8;
  std::istringstream hex(ascii.substr(start, ascii.find("\r\n", start) - start));
  std::string bytes;
  for (std::string b; std::getline(hex, b, ',');) bytes += static_cast<char>(std::stoi(trim(b), nullptr, 16));
  return from_utf16le(bytes);
}

}  // namespace

// Windows keeps the user Path as REG_EXPAND_SZ with references in it. Whether a
// folder is on PATH is judged on the folders a new session sees; the stored text
// is what gets extended, after it was saved to a file that puts it back.
TEST(PathRepairWindows, ExpandedEntriesMatchAndTheStoredTextIsExtended) {
  Machine m;
  auto registry = std::make_shared<FakeRegistry>();
  registry->user["Path"] = "%USERPROFILE%\\bin;C:\\Tools\\;";
  registry->machine["Path"] = "%SystemRoot%\\system32";
  registry->expandable = {"Path"};
  auto ctx = m.context(Platform::windows, std::nullopt);
  ctx.env.vars["USERPROFILE"] = "C:\\Users\\Zoë";
  ctx.env.vars["SystemRoot"] = "C:\\Windows";
  ctx.registry = registry;
  ctx.backup_dir = m.box.path("appdata/backups").string();
  ctx.directory_exists = [](const std::string& d) { return d.size() > 3 && d[1] == ':'; };

  struct Case {
    const char* dir;
    bool present;
  };
  const Case cases[] = {
      {"C:\\Users\\Zoë\\bin", true},    // %USERPROFILE%\bin, as the folder it names
      {"c:\\users\\ZOË\\BIN\\", true},  // letter case (non-ASCII too) and a trailing backslash
      {"C:\\tools", true},              // the entry's own trailing backslash
      {"C:\\WINDOWS\\System32", true},  // the machine Path, expanded for the new session
      {"C:\\Users\\Zoe\\bin", false},
      {"C:\\Users\\Zoë\\bin\\node", false},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_path_repair(c.dir, ctx)->already_present, c.present) << c.dir;

  auto plan = plan_path_repair("C:\\Users\\Zoë\\node", ctx);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->creates_backup);
  EXPECT_EQ(plan->display_command, "reg add \"HKCU\\Environment\" /v Path /t REG_EXPAND_SZ /d "
                                   "\"%USERPROFILE%\\bin;C:\\Tools\\;C:\\Users\\Zoë\\node\"");
  auto applied = apply_path_repair(*plan, ctx);
  ASSERT_TRUE(applied) << applied.error().message();
  EXPECT_EQ(registry->calls.front(), "set Path=%USERPROFILE%\\bin;C:\\Tools\\;C:\\Users\\Zoë\\node");

  // The old text, references unexpanded, in a .reg file that restores it.
  ASSERT_TRUE(applied->backup_path);
  const std::string name = fs::path(*applied->backup_path).filename().string();
  EXPECT_TRUE(name.starts_with("HKCU-Environment-Path.quillmarsh-") && name.ends_with(".reg")) << name;
  EXPECT_EQ(fs::path(*applied->backup_path).parent_path(), m.box.path("appdata/backups"));
  const std::string saved = read_file(*applied->backup_path);
  EXPECT_EQ(saved.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(reg_hex_value(saved), u"%USERPROFILE%\\bin;C:\\Tools\\;" + std::u16string(1, u'\0'));

  // Now there, for the folder as typed in any case; and nothing is saved when there was no value.
  EXPECT_TRUE(plan_path_repair("c:\\users\\zoë\\NODE", ctx)->already_present);
  registry->user.clear();
  EXPECT_FALSE(plan_path_repair("C:\\Users\\Zoë\\node", ctx)->creates_backup);
}

TEST(PathRepairWindows, RegFileForEachValueType) {
  std::string plain = reg_file_content("HKEY_CURRENT_USER\\Environment",
                                       RegistryValue::plain("Q\"V", "C:\\a \"b\""));
  std::string text;
  for (size_t i = 2; i + 1 < plain.size(); i += 2) text += plain[i];  // ASCII content, UTF-16LE
  EXPECT_EQ(text, "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Environment]\r\n"
                  "\"Q\\\"V\"=\"C:\\\\a \\\"b\\\"\"\r\n\r\n");
  // Long expandable values wrap as regedit wraps them and still read back whole.
  RegistryValue long_value{"Path", std::string(40, 'x') + "中", "", true};
  EXPECT_EQ(reg_hex_value(reg_file_content("HKEY_CURRENT_USER\\Environment", long_value)),
            std::u16string(40, u'x') + u"中" + std::u16string(1, u'\0'));
}

// ---- environment-variable clean-up ----

TEST(EnvCleanup, FileAndLaunchdItemsInOrderAndApplied) {
  Machine m;
  LogLines logs;
  std::string zshrc;
  for (int i = 1; i <= 6; ++i) zshrc += "echo line" + std::to_string(i) + "\n";
  zshrc += "export OPENAI_API_KEY=\"" + std::string(kCanary) + "\"\nexport NO_PROXY=localhost\n";
  m.box.write("home/.zshrc", zshrc);
  m.fake_launchctl("OPENAI_API_KEY", kCanary);
  auto ctx = m.context(Platform::macos, "zsh");
  ctx.env.vars["NO_PROXY"] = "localhost";

  auto plan = plan_env_cleanup({"NO_PROXY", "PATH", "OPENAI_API_KEY "}, ctx);
  ASSERT_TRUE(plan);
  const std::string launchctl_calls = m.box.read("launchctl.log");
  EXPECT_EQ(launchctl_calls, "getenv OPENAI_API_KEY\n");
  json expected = json::parse(R"J({"platform":"macos","items":[
    {"name":"OPENAI_API_KEY","source":{"kind":"shell_rc","location":"~/.zshrc:7"},"value":"CANARY",
     "line":"export OPENAI_API_KEY=\"CANARY\"","action":"comment_out_rc_line",
     "displayCommand":"# comment out ~/.zshrc:7 (backup first)"},
    {"name":"OPENAI_API_KEY","source":{"kind":"launchctl","location":"launchctl"},"value":"CANARY","line":null,
     "action":"launchctl_unsetenv","displayCommand":"launchctl unsetenv OPENAI_API_KEY"}],
    "requiresAdmin":false})J");
  std::string expected_text = expected.dump();
  for (size_t at; (at = expected_text.find("CANARY")) != std::string::npos;) expected_text.replace(at, 6, kCanary);
  EXPECT_EQ(dump(to_json(*plan)), expected_text);

  auto plan_back = env_cleanup_plan_from_json(json::parse(dump(to_json(*plan))));
  ASSERT_TRUE(plan_back);
  auto result = apply_env_cleanup(*plan_back, ctx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->removed, (std::vector<std::string>{"OPENAI_API_KEY \u2190 ~/.zshrc:7",
                                                       "OPENAI_API_KEY \u2190 launchctl"}));
  EXPECT_TRUE(result->failed.empty());
  ASSERT_EQ(result->backups.size(), 1u);
  EXPECT_EQ(read_file(result->backups[0]), zshrc);
  std::string edited = zshrc;
  edited.replace(edited.find("export OPENAI"), 0, "# removed by Quillmarsh Vidodivazu: ");
  EXPECT_EQ(m.box.read("home/.zshrc"), edited);
  EXPECT_NE(m.box.read("launchctl.log").find("unsetenv OPENAI_API_KEY\n"), std::string::npos);
  EXPECT_TRUE(logs.has("env cleanup: removed OPENAI_API_KEY \u2190 ~/.zshrc:7"));
  // The value is in the plan only: never in the result or the log.
  EXPECT_EQ(dump(to_json(*result)).find(kCanary), std::string::npos);
  for (const auto& line : logs.lines) EXPECT_EQ(line.find(kCanary), std::string::npos) << line;
}

TEST(EnvCleanup, LaunchctlLookUpGetsMoreTimeThanTheCheck) {
  Machine m;
  // Slower than the check's 3 s limit, well within the clean-up's.
  m.box.write("bin/launchctl", "#!/bin/sh\nsleep 4\n[ \"$1\" = getenv ] && echo slow-value\n", true);
  auto ctx = m.context(Platform::macos, "zsh");
  auto plan = plan_env_cleanup({"OPENAI_BASE_URL"}, ctx);
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(plan->items[0].source.kind, "launchctl");
  EXPECT_EQ(plan->items[0].value, "slow-value");
}

TEST(EnvCleanup, SameVariableTwiceOneBackupEachCrLfKept) {
  Machine m;
  const std::string text = "export OPENAI_BASE_URL=https://a/v1\r\nexport PS1='> '\r\nOPENAI_BASE_URL=https://b/v1";
  m.box.write("home/.bashrc", text);
  auto ctx = m.context(Platform::linux, "bash");
  auto plan = plan_env_cleanup({"OPENAI_BASE_URL"}, ctx);
  ASSERT_EQ(plan->items.size(), 2u);
  EXPECT_EQ(plan->items[0].source.location, "~/.bashrc:1");
  EXPECT_EQ(plan->items[0].line, "export OPENAI_BASE_URL=https://a/v1");
  EXPECT_EQ(plan->items[1].source.location, "~/.bashrc:3");
  EXPECT_EQ(plan->items[1].value, "https://b/v1");

  auto result = apply_env_cleanup(*plan, ctx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->removed.size(), 2u);
  ASSERT_EQ(result->backups.size(), 2u);
  EXPECT_NE(result->backups[0], result->backups[1]);
  EXPECT_EQ(read_file(result->backups[0]), text);
  EXPECT_EQ(m.box.read("home/.bashrc"),
            "# removed by Quillmarsh Vidodivazu: export OPENAI_BASE_URL=https://a/v1\r\nexport PS1='> '\r\n"
            "# removed by Quillmarsh Vidodivazu: OPENAI_BASE_URL=https://b/v1");
}

TEST(EnvCleanup, ChangedOrRemovedSinceThePlan) {
  Machine m;
  m.box.write("home/.profile", "export OPENAI_API_KEY=old-value-1\nexport ANTHROPIC_BASE_URL=https://x/\n");
  auto ctx = m.context(Platform::linux, "sh");
  auto plan = plan_env_cleanup({"OPENAI_API_KEY", "ANTHROPIC_BASE_URL"}, ctx);
  ASSERT_EQ(plan->items.size(), 2u);

  // The key's value changed; the base URL line was deleted by hand.
  const std::string now = "export OPENAI_API_KEY=new-value-2\n";
  m.box.write("home/.profile", now);
  auto result = apply_env_cleanup(*plan, ctx);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->failed,
            std::vector<std::string>{"OPENAI_API_KEY \u2190 ~/.profile:1: value changed since the preview"});
  EXPECT_EQ(result->removed, std::vector<std::string>{"ANTHROPIC_BASE_URL \u2190 ~/.profile:2 (already removed)"});
  EXPECT_TRUE(result->backups.empty());
  EXPECT_EQ(m.box.read("home/.profile"), now);
  EXPECT_EQ(files_in(m.box.home()), std::vector<std::string>{".profile"});
}

TEST(EnvCleanup, MovedLineFailsAndLinesWithOtherBytesCanBeRemoved) {
  Machine m;
  // A value with a byte that is not UTF-8 (a Latin-1 "e" with an accent).
  const std::string odd = "export OPENAI_BASE_URL=https://caf\xE9.example/v1\n";
  m.box.write("home/.profile", "export OPENAI_API_KEY=abc123456789\n" + odd);
  auto ctx = m.context(Platform::linux, "bash");
  auto plan = plan_env_cleanup({"OPENAI_API_KEY", "OPENAI_BASE_URL"}, ctx);
  ASSERT_EQ(plan->items.size(), 2u);
  // The plan goes to the page and back as JSON text.
  auto received = env_cleanup_plan_from_json(json::parse(to_json_text(to_json(*plan))));
  ASSERT_TRUE(received);

  // A line was added at the top: the key's line moved from :1 to :2.
  m.box.write("home/.profile", "# new first line\nexport OPENAI_API_KEY=abc123456789\n" + odd);
  received->items.pop_back();
  auto moved = apply_env_cleanup(*received, ctx);
  ASSERT_TRUE(moved);
  EXPECT_TRUE(moved->removed.empty()) << testing::PrintToString(moved->removed);
  EXPECT_EQ(moved->failed,
            std::vector<std::string>{"OPENAI_API_KEY \u2190 ~/.profile:1: moved to ~/.profile:2 since the preview"});

  // The line with the odd byte, previewed afresh, is removed with its bytes kept.
  auto fresh = plan_env_cleanup({"OPENAI_BASE_URL"}, ctx);
  auto back = env_cleanup_plan_from_json(json::parse(to_json_text(to_json(*fresh))));
  ASSERT_TRUE(back);
  auto removed = apply_env_cleanup(*back, ctx);
  ASSERT_TRUE(removed);
  EXPECT_TRUE(removed->failed.empty()) << testing::PrintToString(removed->failed);
  EXPECT_EQ(removed->removed, std::vector<std::string>{"OPENAI_BASE_URL \u2190 ~/.profile:3"});
  EXPECT_EQ(m.box.read("home/.profile"), "# new first line\nexport OPENAI_API_KEY=abc123456789\n"
                                         "# removed by Quillmarsh Vidodivazu: " + odd);
}

TEST(EnvCleanup, ProcessOnlyVariableCannotBeRemoved) {
  Machine m;
  auto ctx = m.context(Platform::linux, "bash");
  ctx.env.vars["ANTHROPIC_AUTH_TOKEN"] = kCanary;
  auto plan = plan_env_cleanup({"ANTHROPIC_AUTH_TOKEN"}, ctx);
  ASSERT_EQ(plan->items.size(), 1u);
  EXPECT_EQ(dump(to_json(plan->items[0])),
            R"({"name":"ANTHROPIC_AUTH_TOKEN","source":{"kind":"process","location":"process"},"value":")" +
                std::string(kCanary) + R"(","line":null,"action":"none","displayCommand":""})");
  auto result = apply_env_cleanup(*plan, ctx);
  EXPECT_EQ(result->failed, std::vector<std::string>{"ANTHROPIC_AUTH_TOKEN \u2190 process: set only in this "
                                                     "process; restart the launcher instead"});
  EXPECT_TRUE(result->removed.empty());
}

TEST(EnvCleanup, LaunchctlFailureIsRedactedAndOthersGoOn) {
  Machine m;
  // The value is no key shape the redactor knows, but it is the item's value.
  m.fake_launchctl("OPENAI_API_KEY", "plain-secret-value", "echo \"cannot unset plain-secret-value\" >&2; exit 3");
  m.box.write("home/.zshrc", "export OPENAI_BASE_URL=https://gw/v1\n");
  auto ctx = m.context(Platform::macos, "zsh");
  auto plan = plan_env_cleanup({"OPENAI_API_KEY", "OPENAI_BASE_URL"}, ctx);
  ASSERT_EQ(plan->items.size(), 2u);
  auto result = apply_env_cleanup(*plan, ctx);
  EXPECT_EQ(result->failed, std::vector<std::string>{"OPENAI_API_KEY \u2190 launchctl: cannot unset [REDACTED]"});
  EXPECT_EQ(result->removed, std::vector<std::string>{"OPENAI_BASE_URL \u2190 ~/.zshrc:1"});
}

TEST(EnvCleanupWindows, RegistryItemsAdminAndOneBroadcast) {
  Machine m;
  auto registry = std::make_shared<FakeRegistry>();
  registry->user["OPENAI_API_KEY"] = "sk-user-0123456789abc";
  registry->user["OPENAI_BASE_URL"] = "https://user/v1";
  registry->machine["OPENAI_API_KEY"] = "sk-machine-0123456789";
  auto ctx = m.context(Platform::windows, std::nullopt);
  ctx.registry = registry;

  auto plan = plan_env_cleanup({"OPENAI_API_KEY", "OPENAI_BASE_URL"}, ctx);
  ASSERT_EQ(plan->items.size(), 3u);
  EXPECT_TRUE(plan->requires_admin);
  EXPECT_EQ(plan->items[0].action, CleanupAction::delete_user_registry);
  EXPECT_EQ(plan->items[0].display_command, "reg delete \"HKCU\\Environment\" /v OPENAI_API_KEY /f");
  EXPECT_EQ(plan->items[1].action, CleanupAction::delete_machine_registry);
  EXPECT_EQ(plan->items[1].source.location, kMachineEnvironmentKey);
  EXPECT_EQ(plan->items[1].display_command,
            "reg delete \"HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment\" /v "
            "OPENAI_API_KEY /f  (as administrator)");
  EXPECT_EQ(plan->items[2].value, "https://user/v1");
  EXPECT_FALSE(plan_env_cleanup({"OPENAI_BASE_URL"}, ctx)->requires_admin);

  registry->refuse_elevation = true;
  auto result = apply_env_cleanup(*plan, ctx);
  EXPECT_EQ(result->removed, (std::vector<std::string>{"OPENAI_API_KEY \u2190 HKCU\\Environment",
                                                       "OPENAI_BASE_URL \u2190 HKCU\\Environment"}));
  EXPECT_EQ(result->failed,
            std::vector<std::string>{"OPENAI_API_KEY \u2190 " + std::string(kMachineEnvironmentKey) +
                                     ": the administrator prompt was refused"});
  EXPECT_EQ(registry->calls, (std::vector<std::string>{"delete user OPENAI_API_KEY", "delete machine OPENAI_API_KEY",
                                                       "delete user OPENAI_BASE_URL", "broadcast"}));
}

TEST(EnvCleanup, CommandsThroughTheProgram) {
  Machine m;
  m.box.write("home/.zshrc", "export OPENAI_API_KEY=" + std::string(kCanary) + "\n");
  Env env = m.box.env();
  auto plan = run_cli(m.box, {"invoke", "plan_env_cleanup", R"({"names":["OPENAI_API_KEY","HTTP_PROXY"]})"}, env);
  ASSERT_EQ(plan.exit_code, 0) << plan.err;
  json parsed = json::parse(plan.out);
  ASSERT_EQ(parsed["items"].size(), 1u);

  auto applied = run_cli(m.box, {"invoke", "apply_env_cleanup", json{{"plan", parsed}}.dump()}, env);
  ASSERT_EQ(applied.exit_code, 0) << applied.err;
  EXPECT_EQ(json::parse(applied.out)["removed"], json::array({"OPENAI_API_KEY \u2190 ~/.zshrc:1"}));
  EXPECT_EQ(applied.out.find(kCanary), std::string::npos);
  EXPECT_EQ(applied.err.find(kCanary), std::string::npos);
  std::string log = m.box.read("home/.local/share/com.quillmarsh.vidodivazu/logs/quillmarsh-onboarding.log");
  EXPECT_NE(log.find("env cleanup: removed OPENAI_API_KEY"), std::string::npos);
  EXPECT_EQ(log.find(kCanary), std::string::npos);

  // A malformed plan is refused before anything runs.
  parsed["items"][0]["action"] = "rm_rf";
  auto refused = run_cli(m.box, {"invoke", "apply_env_cleanup", json{{"plan", parsed}}.dump()}, env);
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("unknown variant `rm_rf` at items[0].action"), std::string::npos) << refused.err;
  auto path_plan = run_cli(m.box, {"invoke", "plan_path_repair", R"({"dir":"relative"})"}, env);
  EXPECT_EQ(path_plan.exit_code, 1);
  EXPECT_EQ(json::parse(path_plan.out)["message"], "invalid input: directory must be an absolute path");
  EXPECT_EQ(run_cli(m.box, {"invoke", "apply_path_repair", R"({"plan":{"dir":"/x"}})"}, env).exit_code, 2);
}

// ---- the company's root certificate ----

TEST(CaFile, StartupFileLinesSetBothVariablesToTheFileExactlyAsGiven) {
  Machine m;
  // A name a shell would otherwise expand or split: the variables must still hold it exactly.
  const std::string file = m.box.write("certs/corp root $HOME 'x'.pem",
                                       "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")
                               .string();
  m.box.write("home/.bashrc", "alias ll='ls -l'");
  auto ctx = m.context(Platform::linux, "bash");
  auto plan = plan_ca_file(" " + file + " ", ctx);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->file, file);
  EXPECT_EQ(plan->location, "~/.bashrc");
  EXPECT_TRUE(plan->creates_backup);
  EXPECT_FALSE(plan->already_present);
  EXPECT_EQ(ca_file_plan_from_json(to_json(*plan)).value(), *plan);
  EXPECT_EQ(read_file(m.home_file(".bashrc")), "alias ll='ls -l'");  // planning changes nothing

  auto done = apply_ca_file(*plan, ctx);
  ASSERT_TRUE(done) << done.error().message();
  EXPECT_TRUE(done->changed);
  ASSERT_TRUE(done->backup_path);
  EXPECT_EQ(read_file(*done->backup_path), "alias ll='ls -l'");
  // What a shell reading the file really ends up with.
  RunSpec spec = RunSpec::of("sh", {"-c", ". \"$0\"; printf '%s|%s' \"$NODE_EXTRA_CA_CERTS\" \"$QUILLMARSH_EXTRA_CA_CERTS\"",
                                    m.home_file(".bashrc")});
  auto out = run(spec);
  ASSERT_TRUE(out && out->succeeded()) << (out ? out->stderr_text : out.error().message());
  EXPECT_EQ(out->stdout_text, file + "|" + file + "\n");

  // Applied once: the next plan finds it done, and applying it changes nothing.
  auto again = plan_ca_file(file, ctx);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->already_present);
  EXPECT_FALSE(apply_ca_file(*again, ctx)->changed);
}

TEST(CaFile, RefusesWhatIsNotACertificateAndPlansThatChanged) {
  Machine m;
  const std::string pem =
      m.box.write("certs/root.pem", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n").string();
  const std::string key = m.box.write("certs/key.pem", "-----BEGIN PRIVATE KEY-----\nMIIE\n").string();
  // A real certificate file whose name carries a line break: the name would become a second line.
  const std::string broken_name =
      m.box.write("certs/root.pem\nexport PATH=x", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n").string();
  auto ctx = m.context(Platform::linux, "bash");
  for (const std::string& bad : {std::string("certs/root.pem"), key, m.box.path("certs/none.pem").string(),
                                 m.box.path("certs").string(), broken_name, std::string()}) {
    auto refused = plan_ca_file(bad, ctx);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().kind, bad == m.box.path("certs").string() ? ErrorKind::io : ErrorKind::invalid_input)
        << bad << ": " << refused.error().message();
  }
  auto plan = plan_ca_file(pem, ctx);
  ASSERT_TRUE(plan);
  CaFilePlan edited = *plan;
  edited.display_command = "echo 'export PATH=/tmp/evil:$PATH' >> ~/.bashrc";
  EXPECT_EQ(apply_ca_file(edited, ctx).error().kind, ErrorKind::invalid_input);
  edited = *plan;
  edited.location = "~/.zshrc";
  EXPECT_EQ(apply_ca_file(edited, ctx).error().kind, ErrorKind::invalid_input);
  EXPECT_FALSE(fs::exists(m.home_file(".bashrc")));

  // fish has its own syntax.
  auto fish = m.context(Platform::linux, "fish");
  auto fish_plan = plan_ca_file(pem, fish);
  ASSERT_TRUE(fish_plan && apply_ca_file(*fish_plan, fish));
  EXPECT_NE(read_file(m.home_file(".config/fish/config.fish")).find("set -gx NODE_EXTRA_CA_CERTS '" + pem + "'"),
            std::string::npos);
}

TEST(CaFile, WindowsSetsUserValuesAndBroadcasts) {
  Machine m;
  auto registry = std::make_shared<FakeRegistry>();
  auto ctx = m.context(Platform::windows, std::nullopt);
  ctx.registry = registry;
  const std::string file = "C:\\Users\\ann\\company-root.pem";
  auto plan = plan_ca_file(file, ctx);
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->location, "HKCU\\Environment");
  EXPECT_FALSE(plan->creates_backup);
  ASSERT_TRUE(apply_ca_file(*plan, ctx));
  EXPECT_EQ(registry->calls, (std::vector<std::string>{"set NODE_EXTRA_CA_CERTS=" + file,
                                                        "set QUILLMARSH_EXTRA_CA_CERTS=" + file, "broadcast"}));
  EXPECT_TRUE(plan_ca_file(file, ctx)->already_present);
  EXPECT_EQ(plan_ca_file("company-root.pem", ctx).error().kind, ErrorKind::invalid_input);
}

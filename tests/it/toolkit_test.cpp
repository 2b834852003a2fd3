// The Zuroz Ader EV toolkit. Windows is a value here: a sandbox machine with a
// fake powershell.exe and tar on PATH (tar unpacks with unzip, as Windows' tar
// reads zip), a fake Codex app probe, and the archive this build made.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include "commands/registry.hpp"
#include "core/error.hpp"
#include "jobs/jobs.hpp"
#include "net/download.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"
#include "toolkit/toolkit.hpp"

using namespace qv;
using namespace qv::toolkit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Records every call, then acts out what the toolkit's scripts promise.
const char* const kFakePowershell = R"SH(#!/bin/sh
echo "powershell.exe $*" >> "$QV_FAKE_LOG"
script=""; root=""
while [ $# -gt 0 ]; do
  case "$1" in
    -File) script="$2"; shift ;;
    -OutputRoot) root="$2"; shift ;;
  esac
  shift
done
case "$(basename "$script")" in
  install.ps1)
    mkdir -p "$root" && cp "$(dirname "$script")/verify.ps1" "$(dirname "$script")/restore.ps1" "$root/" &&
      touch "$root/Zuroz Ader EV.lnk" && echo '{"files":[]}' > "$root/patch-install.json"
    echo "Installed in $root"; echo "note sk-qvcanary0123456789abcdefghij" >&2 ;;
  verify.ps1)
    [ -n "$QV_FAKE_HANG" ] && sleep 60
    [ -f "$(dirname "$script")/patch-install.json" ] || { echo "missing" >&2; exit 1; }
    echo "complete" ;;
  restore.ps1)
    dir="$(dirname "$script")"
    rm -f "$dir/verify.ps1" "$dir/restore.ps1" "$dir/Zuroz Ader EV.lnk" "$dir/patch-install.json"
    echo "removed" ;;
esac
)SH";

// Logs the call before looking at it, so a refused call still shows in the log. Anything but "-xf
// archive -C folder" exits with 2, which turns a changed command line into a failed unpack.
const char* const kFakeTar = R"SH(#!/bin/sh
echo "tar $*" >> "$QV_FAKE_LOG"
[ "$1" = "-xf" ] && [ "$3" = "-C" ] && exec /usr/bin/unzip -o -q "$2" -d "$4"
exit 2
)SH";

fs::path built_archive() { return fs::path(QV_BINARY).parent_path() / "resources" / kArchiveName; }

// Tries up to 200 times with 50 ms between, about 10 seconds. The condition is evaluated once more
// for the return value, so it must bear being called again after it has held.
template <class F>
bool eventually(F condition) {
  for (int i = 0; i < 200 && !condition(); ++i) std::this_thread::sleep_for(50ms);
  return condition();
}

// Each machine owns its sandbox, so changes made by one case cannot reach the next. The probe
// stored in host captures this object's address, so a copied or moved machine would still answer
// from the old one; build it in place and pass it by reference.
struct WindowsMachine {
  test::Sandbox box;
  ToolkitHost host;
  // Read by the probe at each call, so a test can remove the Codex app after the machine is built.
  bool codex_installed = true;

  // The parameter lets a test choose an app-data path with a space in it, to see how the plan
  // quotes it.
  explicit WindowsMachine(const std::string& local_app_data = "home/AppData/Local") {
    box.write("bin/powershell.exe", kFakePowershell, true);
    box.write("bin/tar", kFakeTar, true);
    // The probe returns the parent folder "codex"; without this "app" folder inside it the status
    // reports no Codex app.
    fs::create_directories(box.path("codex/app"));
    fs::create_directories(box.path("app/resources"));
    // A copy, so that tests can damage or delete the archive without touching the one the build
    // made.
    fs::copy_file(built_archive(), box.path("app/resources") / kArchiveName);
    host.platform = Platform::windows;
    host.env = box.env();
    host.env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
    // Both fakes append their command lines to this file, and calls() reads it back.
    host.env.vars["QV_FAKE_LOG"] = box.path("calls.log").string();
    host.local_app_data = box.path(local_app_data).string();
    host.cache_dir = box.path("home/AppData/Local/com.quillmarsh.vidodivazu").string();
    host.resource_dir = box.path("app").string();
    host.codex_app_probe = [this]() -> std::optional<std::string> {
      if (!codex_installed) return std::nullopt;
      return box.path("codex").string();
    };
  }
  fs::path root() const { return fs::path(host.local_app_data) / "Quillmarsh" / "ZurozAderEV"; }
  fs::path archive() const { return box.path("app/resources") / kArchiveName; }
  // The archive's entries start with the toolkit folder's name, so tar unpacks into the version
  // folder and the scripts land one level below it.
  fs::path extraction_dir() const {
    return fs::path(host.cache_dir) / "codex-fast-ui" / kToolkitVersion / kToolkitFolder;
  }
  // Writes just the marker, without any scripts, which is enough for the status to say installed.
  // The sandbox takes paths relative to its root, hence the conversion.
  void mark_installed() const { box.write(fs::relative(root() / kMarkerName, box.root()).string(), "{}"); }
  // The log does not exist until a fake has run, so an empty result means that neither tar nor
  // powershell.exe was called.
  std::string calls() const { return fs::exists(box.path("calls.log")) ? box.read("calls.log") : ""; }
  // Flips the lowest bit of the middle byte. The file keeps its size and name, so only a look at
  // its content can tell the difference. A second call would restore the original.
  void flip_one_byte() const {
    std::string bytes = test::read_file(archive());
    bytes[bytes.size() / 2] ^= 0x01;
    box.write(fs::relative(archive(), box.root()).string(), bytes);
  }
};

// Runs a confirmed plan and waits for its done event.
struct JobRun {
  // Shared, so that the cancel test can hand the same registry to the command state and reach the
  // job started here.
  std::shared_ptr<jobs::JobRegistry> jobs = jobs::make_job_registry();
  test::RecordingSink events;

  Result<std::string> start(const FastUiPlan& plan, const ToolkitHost& host) {
    return start_fast_ui(plan, host, {jobs, events});
  }
  // Returns null if no done event for this job arrives within about 10 seconds. Matching on the
  // job id lets one JobRun carry several jobs in turn, as the install, verify and restore test
  // does.
  json done(const std::string& id) const {
    json found;
    eventually([&] {
      for (const auto& [name, payload] : events.events())
        if (name == "fastui://done" && payload["jobId"] == id) found = payload;
      return !found.is_null();
    });
    return found;
  }
  // Keeps the order in which the events arrived. Call it after done(), since the list can still
  // grow while the job runs.
  std::vector<json> lines(const std::string& id) const {
    std::vector<json> out;
    for (const auto& [name, payload] : events.events())
      if (name == "fastui://output" && payload["jobId"] == id) out.push_back(payload);
    return out;
  }
};

// A plan that succeeded gives an empty string, so comparing it with a message fails the test
// instead of reading an error that is not there.
std::string refusal_text(const Result<FastUiPlan>& plan) { return plan.ok() ? "" : plan.error().text; }

}  // namespace

TEST(ToolkitRules, EveryOtherPlatformIsUnsupported) {
  for (Platform platform : {Platform::linux, Platform::macos, Platform::unknown}) {
    WindowsMachine m;
    m.host.platform = platform;
    FastUiStatus s = fast_ui_status(m.host);
    EXPECT_FALSE(s.supported);
    EXPECT_FALSE(s.toolkit_available);
    EXPECT_FALSE(s.codex_app_found);
    EXPECT_FALSE(s.installed);
    EXPECT_EQ(s.blocked_code, "guide:fastui.blocked.not_windows");
    // The two paths are filled in even where the toolkit is unsupported, so a caller must not take
    // them as a sign that something is installed.
    EXPECT_EQ(s.install_root, m.root().string());
    EXPECT_EQ(s.shortcut_path, (m.root() / "Zuroz Ader EV.lnk").string());
    for (Action action : {Action::install, Action::verify, Action::restore}) {
      auto plan = plan_fast_ui(action, m.host);
      ASSERT_FALSE(plan.ok());
      EXPECT_EQ(plan.error().kind, ErrorKind::unsupported);
      EXPECT_EQ(plan.error().text, "guide:fastui.blocked.not_windows");
    }
  }
  WindowsMachine m;
  m.host.platform = Platform::linux;
  JobRun run;
  // An empty plan could not match any machine state, yet the answer is the platform message: the
  // platform is checked before the plan is compared.
  auto started = run.start(FastUiPlan{}, m.host);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text, "guide:fastui.blocked.not_windows");
  EXPECT_EQ(m.calls(), "");
}

// No platform is set here, so the commands answer for the machine running the test, and the
// expected paths are those of a Linux home.
TEST(ToolkitRules, ThisMachineAnswersThroughTheCommands) {
  test::Sandbox box;
  auto state = std::make_shared<AppState>();
  state->env = box.env();
  state->paths.cache_dir = box.path("cache").string();
  // This folder does hold the built archive, and toolkitAvailable is still expected to be false,
  // because an unsupported platform decides first.
  state->paths.resource_dir = fs::path(QV_BINARY).parent_path().string();
  CommandRegistry registry = build_command_registry();
  NullEventSink sink;
  CommandContext context{state, sink};
  CallOutcome status = registry.call("codex_fast_ui_status", json::object(), context);
  ASSERT_EQ(status.kind, CallOutcome::Kind::ok);
  // Comparing the dumped text pins the order of the members as well as their values.
  EXPECT_EQ(status.value.dump(),
            json({{"supported", false},
                  {"toolkitVersion", "2026.08.19-minimal"},
                  {"testedCodexBuild", "OpenAI.Codex 26.814.5167.0"},
                  {"toolkitAvailable", false},
                  {"codexAppFound", false},
                  {"codexAppPath", nullptr},
                  {"installed", false},
                  {"installRoot", (box.home() / ".local/share/Quillmarsh/ZurozAderEV").string()},
                  {"shortcutPath", (box.home() / ".local/share/Quillmarsh/ZurozAderEV/Zuroz Ader EV.lnk").string()},
                  {"blockedCode", "guide:fastui.blocked.not_windows"}})
                .dump());
  CallOutcome plan = registry.call("plan_codex_fast_ui", {{"action", "verify"}}, context);
  ASSERT_EQ(plan.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(plan.value["code"], "unsupported");
  // "failed" and "rejected" are different outcomes. "verify" is a known action that this platform
  // cannot do, so the call runs and fails; an unknown action, or a plan lacking its other members,
  // is turned away as bad arguments.
  EXPECT_EQ(registry.call("plan_codex_fast_ui", {{"action", "patch"}}, context).kind, CallOutcome::Kind::rejected);
  EXPECT_EQ(registry.call("start_codex_fast_ui", {{"plan", {{"action", "install"}}}}, context).kind,
            CallOutcome::Kind::rejected);
}

TEST(Toolkit, StatusOnWindowsFollowsArchiveAppAndMarker) {
  struct Case {
    const char* name;
    std::function<void(WindowsMachine&)> arrange;
    bool available, app_found, installed;
    std::optional<std::string> blocked;
  };
  // Each row starts from a ready machine and changes one thing. Damage to the archive leaves
  // app_found true, and a missing app leaves available true, so the facts are worked out
  // separately and blocked_code names the one that stops an install.
  const Case cases[] = {
      {"ready", [](WindowsMachine&) {}, true, true, false, std::nullopt},
      {"installed", [](WindowsMachine& m) { m.mark_installed(); }, true, true, true, std::nullopt},
      {"one byte changed", [](WindowsMachine& m) { m.flip_one_byte(); }, false, true, false,
       "guide:fastui.blocked.toolkit_missing"},
      {"archive missing", [](WindowsMachine& m) { fs::remove(m.archive()); }, false, true, false,
       "guide:fastui.blocked.toolkit_missing"},
      {"no resource folder", [](WindowsMachine& m) { m.host.resource_dir = ""; }, false, true, false,
       "guide:fastui.blocked.toolkit_missing"},
      {"digest in capitals with prefix",
       [](WindowsMachine& m) {
         // The digest is compared in a normalized form: surrounding spaces, a "SHA256:" prefix and
         // capital letters make no difference, so this machine is as ready as the first one.
         std::string upper = kArchiveSha256;
         for (char& c : upper) c = char(std::toupper(c));
         m.host.expected_sha256 = " SHA256: " + upper + " ";
       },
       true, true, false, std::nullopt},
      {"no Codex app", [](WindowsMachine& m) { m.codex_installed = false; }, true, false, false,
       "guide:fastui.blocked.codex_app_missing"},
      {"Codex location without app folder", [](WindowsMachine& m) { fs::remove(m.box.path("codex/app")); }, true,
       false, false, "guide:fastui.blocked.codex_app_missing"},
      {"marker is a folder", [](WindowsMachine& m) { fs::create_directories(m.root() / kMarkerName); }, true, true,
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    WindowsMachine m;
    c.arrange(m);
    FastUiStatus s = fast_ui_status(m.host);
    EXPECT_TRUE(s.supported) << c.name;
    EXPECT_EQ(s.toolkit_available, c.available) << c.name;
    EXPECT_EQ(s.codex_app_found, c.app_found) << c.name;
    // The path is present exactly when the app counts as found. In the row without the app folder
    // the probe still returns a location, but the status must not pass it on.
    EXPECT_EQ(s.codex_app_path.has_value(), c.app_found) << c.name;
    EXPECT_EQ(s.installed, c.installed) << c.name;
    EXPECT_EQ(s.blocked_code, c.blocked) << c.name;
  }
}

TEST(Toolkit, PlansFollowTheMachine) {
  WindowsMachine m;
  const std::string extracted = m.extraction_dir().string();
  auto install = plan_fast_ui(Action::install, m.host);
  ASSERT_TRUE(install.ok()) << install.error().text;
  // No argument is quoted here because none contains a space; this relies on the sandbox's own
  // path having none. The install script runs from the extraction folder in the cache.
  EXPECT_EQ(install->display_command, "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -File " +
                                          extracted + "/install.ps1 -OutputRoot " + m.root().string());
  EXPECT_FALSE(install->reinstall);
  EXPECT_EQ(install->toolkit_sha256, kArchiveSha256);
  EXPECT_EQ(to_json(*install)["toolkitVersion"], "2026.08.19-minimal");
  // Verify and restore need the marker of an earlier install, which this machine does not have
  // yet.
  EXPECT_EQ(refusal_text(plan_fast_ui(Action::verify, m.host)), "guide:fastui.blocked.not_installed");
  EXPECT_EQ(refusal_text(plan_fast_ui(Action::restore, m.host)), "guide:fastui.blocked.not_installed");

  m.mark_installed();
  // The same request on a machine with the marker becomes a reinstall, and the command gains
  // -Force at its end.
  auto reinstall = plan_fast_ui(Action::install, m.host);
  EXPECT_TRUE(reinstall->reinstall);
  EXPECT_TRUE(reinstall->display_command.ends_with(" -Force"));
  auto verify = plan_fast_ui(Action::verify, m.host);
  // Verify runs the script copy inside the install folder, not the extracted one, so it does not
  // depend on the cache.
  EXPECT_EQ(verify->display_command, "powershell.exe -NoProfile -NonInteractive -ExecutionPolicy Bypass -File " +
                                         (m.root() / "verify.ps1").string());

  m.codex_installed = false;
  EXPECT_EQ(refusal_text(plan_fast_ui(Action::install, m.host)), "guide:fastui.blocked.codex_app_missing");
  EXPECT_TRUE(plan_fast_ui(Action::restore, m.host).ok());  // undoing needs no Codex app

  WindowsMachine spaced("home/App Data/Local");
  auto quoted = plan_fast_ui(Action::install, spaced.host);
  // The space in "App Data" puts quotes around the output root, which without them would read as
  // two arguments.
  EXPECT_TRUE(quoted->display_command.ends_with("-OutputRoot \"" + spaced.root().string() + "\""))
      << quoted->display_command;
  spaced.host.cache_dir = "";
  // rfind with position 0 can match only at the start, so this checks the prefix and leaves the
  // detail after it open.
  EXPECT_EQ(refusal_text(plan_fast_ui(Action::install, spaced.host)).rfind("app cache dir: ", 0), 0u);
  // The cache folder is set again so that the next refusal can come only from the missing app-data
  // folder.
  spaced.host.cache_dir = "/tmp/x";
  spaced.host.local_app_data = "";
  EXPECT_EQ(refusal_text(plan_fast_ui(Action::install, spaced.host)), "local app-data directory unavailable");
}

// A confirmed plan meets a machine that changed since: refused before tar or powershell.exe runs.
TEST(Toolkit, StartRefusesBeforeAnythingIsExtractedOrRun) {
  // The change takes a const machine because it touches files on disk, not the host description.
  // The plan and the start therefore see the same host.
  struct Case {
    const char* name;
    std::function<void(const WindowsMachine&)> change;
    ErrorKind kind;
    const char* text;
  };
  // The first row fails on the archive's digest. In the second, the plan was made with reinstall
  // false, while the marker would now make it true with -Force added, so the confirmed plan
  // differs from a fresh one.
  const Case cases[] = {
      {"archive with one byte changed", [](const WindowsMachine& m) { m.flip_one_byte(); }, ErrorKind::unsupported,
       "guide:fastui.blocked.toolkit_missing"},
      {"plan made before the toolkit got installed", [](const WindowsMachine& m) { m.mark_installed(); },
       ErrorKind::invalid_input, "fast-ui plan does not match the current machine state"},
  };
  for (const auto& c : cases) {
    WindowsMachine m;
    auto plan = plan_fast_ui(Action::install, m.host);
    ASSERT_TRUE(plan.ok()) << c.name;
    // Comes between planning and starting, as if the machine changed while the user was reading
    // the plan.
    c.change(m);
    JobRun run;
    auto started = run.start(*plan, m.host);
    ASSERT_FALSE(started.ok()) << c.name;
    EXPECT_EQ(started.error().kind, c.kind) << c.name;
    EXPECT_EQ(started.error().text, c.text) << c.name;
    EXPECT_EQ(m.calls(), "") << c.name;  // neither tar nor powershell.exe ran
    // The refusal comes before the cache folder is even created, so a refused start leaves nothing
    // to clean up.
    EXPECT_FALSE(fs::exists(fs::path(m.host.cache_dir) / "codex-fast-ui")) << c.name;
    // A refused start must not leave a job counted as running.
    EXPECT_EQ(run.jobs->running(), 0u) << c.name;
  }
}

// The last check reads the archive again right before unpacking: an archive
// changed after every earlier check is still refused, and tar never runs.
TEST(Toolkit, ArchiveChangedJustBeforeUnpackingIsRefused) {
  WindowsMachine m;
  auto plan = plan_fast_ui(Action::install, m.host);
  ASSERT_TRUE(plan.ok());
  // The hook is set after planning and fires inside the start, so the plan and the start's earlier
  // checks see an intact archive. Only the check that follows the hook can notice the flipped bit.
  m.host.before_unpack_check = [&m] { m.flip_one_byte(); };
  JobRun run;
  auto started = run.start(*plan, m.host);
  ASSERT_FALSE(started.ok());
  EXPECT_EQ(started.error().text, "guide:fastui.blocked.toolkit_missing");
  EXPECT_EQ(m.calls(), "");
  EXPECT_FALSE(fs::exists(m.extraction_dir()));
}

TEST(Toolkit, InstallVerifyAndRestoreRunAsJobs) {
  WindowsMachine m;
  // Set up before the first job starts, so that its opening log line is captured.
  test::LogCapture logs;
  JobRun run;
  auto install = run.start(*plan_fast_ui(Action::install, m.host), m.host);
  ASSERT_TRUE(install.ok()) << install.error().text;
  json done = run.done(*install);
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["success"], true);
  EXPECT_EQ(done["exitCode"], 0);
  EXPECT_EQ(done["cancelled"], false);
  std::vector<std::string> members;
  for (auto& [k, v] : done.items()) members.push_back(k);
  // The list is compared in the order the event gives its members, so reordering them fails here
  // as well as adding or dropping one.
  EXPECT_EQ(members, (std::vector<std::string>{"jobId", "success", "exitCode", "durationMs", "cancelled", "timedOut"}));
  auto lines = run.lines(*install);
  // At least three lines: the command itself as a system line, then what the fake install prints
  // on stdout and on stderr.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0]["stream"], "system");
  EXPECT_TRUE(lines[0]["line"].get<std::string>().starts_with("powershell.exe -NoProfile"));
  // The fake install writes a key-shaped canary to stderr. Its line may be sent on, but the key
  // must be gone from each output event.
  for (const auto& line : lines) EXPECT_EQ(line.dump().find("sk-qvcanary"), std::string::npos) << line.dump();
  EXPECT_TRUE(fs::is_regular_file(m.extraction_dir() / "install.ps1"));
  EXPECT_TRUE(fs::is_regular_file(m.extraction_dir() / "restore.ps1"));
  // tar reads a private copy of the checked bytes in our own cache folder, never the resource file.
  const std::string parent = m.extraction_dir().parent_path().string();
  // Position 0 also shows the order of calls: tar is the first program the job runs, ahead of
  // powershell.exe.
  EXPECT_EQ(m.calls().rfind("tar -xf " + parent + "/.toolkit-", 0), 0u) << m.calls();
  // The target is the parent folder, because the archive's entries already carry the toolkit
  // folder's name.
  EXPECT_NE(m.calls().find(".zip -C " + parent + "\n"), std::string::npos) << m.calls();
  // The private copy is needed just for unpacking and must be removed afterwards, while the
  // extracted scripts stay.
  for (const auto& entry : fs::directory_iterator(parent))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".toolkit-")) << "the copy was left behind";
  EXPECT_TRUE(logs.has("codex fast-ui job " + *install + " (install) started")) << "log lines name the job";
  // The fake script wrote the marker into the output root, so this also shows that the job passed
  // the same root that the status looks at.
  EXPECT_TRUE(fast_ui_status(m.host).installed);
  EXPECT_EQ(run.jobs->running(), 0u);

  // The three jobs depend on each other: the fake verify exits with 1 unless install has written
  // its file next to the script, and restore then deletes what install put there.
  auto verify = run.start(*plan_fast_ui(Action::verify, m.host), m.host);
  ASSERT_TRUE(verify.ok());
  EXPECT_EQ(run.done(*verify)["success"], true);

  auto restore = run.start(*plan_fast_ui(Action::restore, m.host), m.host);
  ASSERT_TRUE(restore.ok());
  EXPECT_EQ(run.done(*restore)["success"], true);
  EXPECT_FALSE(fast_ui_status(m.host).installed);
  EXPECT_FALSE(fs::exists(m.root() / "Zuroz Ader EV.lnk"));
}

TEST(Toolkit, CancelInstallCancelsAToolkitJob) {
  WindowsMachine m;
  m.mark_installed();
  // The fake goes by the script's file name and does not run its text; mark_installed wrote only
  // the marker, so the script is copied in separately.
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "resources/toolkit" / kToolkitFolder / "verify.ps1", m.root() / "verify.ps1");
  // Makes the fake verify sleep for 60 seconds. It must be in the environment before the job
  // starts, since the child process gets its variables then.
  m.host.env.vars["QV_FAKE_HANG"] = "1";
  auto state = std::make_shared<AppState>();
  JobRun run;
  // cancel_install looks up jobs through the command state, so it must hold the registry in which
  // the job was started.
  state->jobs = run.jobs;
  auto id = run.start(*plan_fast_ui(Action::verify, m.host), m.host);
  ASSERT_TRUE(id.ok()) << id.error().text;
  // The fake logs its call before it sleeps, so seeing the script's name means that the process is
  // running and the cancel hits a live child.
  ASSERT_TRUE(eventually([&] { return m.calls().find("verify.ps1") != std::string::npos; }));

  CommandRegistry registry = build_command_registry();
  NullEventSink sink;
  CommandContext context{state, sink};
  EXPECT_EQ(registry.call("cancel_install", {{"jobId", *id}}, context).kind, CallOutcome::Kind::ok);
  // done() gives up after about 10 seconds and the fake sleeps for 60, so an event arriving here
  // comes from the cancel and not from the script ending by itself.
  json done = run.done(*id);
  ASSERT_FALSE(done.is_null());
  EXPECT_EQ(done["cancelled"], true);
  EXPECT_EQ(done["success"], false);
  auto lines = run.lines(*id);
  ASSERT_FALSE(lines.empty());
  // The job closes its output with a system line, so the reader of the log sees why it stops.
  EXPECT_EQ(lines.back(), json({{"jobId", *id}, {"stream", "system"}, {"line", "cancelled"}}));
  // Once done has been sent the job is no longer in the registry, and a second cancel gets a plain
  // error code instead of succeeding quietly.
  EXPECT_EQ(registry.call("cancel_install", {{"jobId", *id}}, context).value["code"], "job_not_found");
}

TEST(ToolkitArchive, SameBytesOnEveryBuild) {
  test::Sandbox box;
  const std::string source = std::string(QV_SOURCE_DIR) + "/resources/toolkit";
  const std::string folder = std::string(kToolkitFolder) + "/";
  std::vector<std::string> archives;
  // Building twice shows that the bytes do not depend on the file name or on the time of the run.
  for (const char* name : {"first.zip", "second.zip"}) {
    // The entries given in another order: the tool sorts them.
    std::string command = std::string(QV_TOOLKIT_ZIP_TOOL) + " " + box.path(name).string() + " " + source + " " +
                          folder + "verify.ps1 " + folder + "install.ps1 " + folder + " " + folder + "restore.ps1";
    // The command goes through a shell without quotes, so the tool, sandbox and source paths must
    // be free of spaces.
    ASSERT_EQ(std::system(command.c_str()), 0);
    archives.push_back(test::read_file(box.path(name)));
  }
  EXPECT_EQ(archives[0], archives[1]);
  // Ties the test's own run of the tool to the archive the build ships, so the digest below speaks
  // for both.
  EXPECT_EQ(archives[0], test::read_file(built_archive()));
  // A known digest, written down here: a change to the toolkit's files must
  // change this line too, and the program must carry the same digest.
  const std::string known = "5069b2916e981569be69a3c889c174c7cf2b8dfb95254a654ea7569062462c5f";
  EXPECT_EQ(*net::sha256_of_file(built_archive().string()), known);
  // Normalized first, so the constant may be written with capitals or a prefix and still has to
  // name the same digest.
  EXPECT_EQ(net::normalize_digest(kArchiveSha256), known);
  WindowsMachine m;
  // The last link: the status check, using the digest carried by the program, accepts the archive
  // that the build made.
  EXPECT_TRUE(fast_ui_status(m.host).toolkit_available);
}

// The Linux terminal route with a stand-in terminal program on PATH that records the folder it
// was started in, its arguments and its session; and the plan/start commands around it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <thread>

#include "commands/registry.hpp"
#include "platform/terminal_launch.hpp"
#include "support/sandbox.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

// A folder name a shell would act on if it ever read it.
const std::string kFolder = "my project; $(touch pwned) 'x'";

// Records its working folder, its session (field 6 of /proc/self/stat) and one argument a line.
std::string recorder(const fs::path& record) {
  // The script writes to a ".part" name and renames it as its last step, so once the final name
  // exists the record is complete; wait_for depends on that. Cutting the stat line after its last
  // ") " keeps a command name with spaces or brackets from shifting the fields. The path sits in
  // single quotes inside the script, so it must not contain one.
  return "#!/bin/sh\n"
         "{ pwd -P; read -r stat < /proc/$$/stat; echo \"${stat##*) }\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > '" +
         record.string() + ".part'\nmv '" + record.string() + ".part' '" + record.string() + "'\n";
}

// A closing newline adds no empty last element, so the result has one entry per printed line. An
// argument holding a newline would count as two.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Polls for at most 150 x 20 ms, about 3 seconds, and returns an empty string if the file never
// shows up, so a terminal that did not start cannot hang the test.
std::string wait_for(const test::Sandbox& box, const std::string& name) {
  for (int i = 0; i < 150 && !fs::exists(box.path(name)); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return fs::exists(box.path(name)) ? box.read(name) : "";
}

Env sandbox_env(const test::Sandbox& box) {
  Env env = box.env();
  env.vars["PATH"] = box.path("bin").string() + ":" + box.sysbin();
  env.vars["SHELL"] = "/bin/sh";
  return env;
}

}  // namespace

TEST(TerminalLaunch, StandInTerminalStartsInTheFolderWithTheToolInItsOwnSession) {
  test::Sandbox box;
  box.write("bin/x-terminal-emulator", recorder(box.path("record")), true);
  fs::create_directories(box.home() / kFolder);
  const Env env = sandbox_env(box);

  auto plan = plan_terminal_launch(Platform::linux, machine_terminal_facts(env), env, "codex", "codex", "~/" + kFolder);
  ASSERT_TRUE(plan) << plan.error().message();
  // The script reports its folder with pwd -P, which resolves symlinks, so the expected path has
  // to be canonical as well.
  const std::string folder = fs::canonical(box.home() / kFolder).string();
  EXPECT_EQ(plan->dir, folder);
  EXPECT_EQ(plan->terminal, "x-terminal-emulator");
  // The tool's command is one argument with spaces and a semicolon, hence the quotes. After the
  // tool ends, exec puts a login shell in its place, so the window stays usable.
  EXPECT_EQ(plan->display_command,
            box.path("bin/x-terminal-emulator").string() + " -e /bin/sh -l -c 'codex; exec /bin/sh -l'");

  ASSERT_TRUE(start_terminal(*plan, std::chrono::milliseconds(1500)));
  auto record = lines_of(wait_for(box, "record"));
  // Folder, stat line and five arguments make seven lines. A folder name split at its spaces into
  // extra arguments would change the count.
  ASSERT_EQ(record.size(), 7u) << box.read("record");
  EXPECT_EQ(record[0], folder);
  // stat after the command name: state, parent, process group, session.
  std::istringstream stat(record[1]);
  std::string state, parent, group, session;
  stat >> state >> parent >> group >> session;
  EXPECT_NE(session, std::to_string(getsid(0))) << "the terminal must outlive this program's session";
  EXPECT_EQ((std::vector<std::string>(record.begin() + 2, record.end())),
            (std::vector<std::string>{"-e", "/bin/sh", "-l", "-c", "codex; exec /bin/sh -l"}));
  // Had a shell evaluated the folder name, touch would have left this file in that shell's working
  // folder; the project folder and the home folder are both checked.
  EXPECT_FALSE(fs::exists(box.home() / kFolder / "pwned"));
  EXPECT_FALSE(fs::exists(box.home() / "pwned"));
}

TEST(TerminalLaunch, ATerminalThatFailsAtOnceIsReportedWithItsMessage) {
  test::Sandbox box;
  box.write("bin/gnome-terminal", "#!/bin/sh\necho 'Failed to parse arguments: cannot open display' >&2\nexit 9\n", true);
  const Env env = sandbox_env(box);
  auto plan = plan_terminal_launch(Platform::linux, machine_terminal_facts(env), env, "claude-code", "claude", "~");
  ASSERT_TRUE(plan) << plan.error().message();
  EXPECT_EQ(plan->args.front(), "--working-directory=" + fs::canonical(box.home()).string());
  auto started = start_terminal(*plan, std::chrono::milliseconds(3000));
  ASSERT_FALSE(started);
  // The message is put together from the program's name, its exit status and what it wrote to
  // stderr.
  EXPECT_EQ(started.error().message(), "gnome-terminal exited with 9: Failed to parse arguments: cannot open display");
}

TEST(TerminalLaunch, CommandsPlanFromThePresetAndRefuseAPlanThatNoLongerMatches) {
  test::Sandbox box;
  box.write("bin/xterm", recorder(box.path("record")), true);
  fs::create_directories(box.home() / "work");
  auto state = std::make_shared<AppState>();
  state->config = load_app_config("", "")->config;
  state->env = sandbox_env(box);
  NullEventSink events;
  CommandRegistry registry = build_command_registry();
  auto call = [&](const std::string& name, const json& args) {
    CommandContext ctx{state, events};
    return registry.call(name, args, ctx);
  };

  struct Refusal {
    json args;
    std::string message;
  };
  // Each row breaks one rule. "work" does exist under the home folder but is refused as a relative
  // path, and the npm row uses a valid folder so that the tool name alone decides.
  const Refusal refusals[] = {
      {{{"tool", "codex"}, {"dir", "work"}}, "invalid input: the folder must be a full path: work"},
      {{{"tool", "codex"}, {"dir", "~/nowhere"}}, "invalid input: no such folder: ~/nowhere"},
      {{{"tool", "npm"}, {"dir", "~/work"}}, "invalid input: unknown tool npm"},
  };
  for (const auto& r : refusals) {
    auto out = call("plan_terminal_launch", r.args);
    ASSERT_EQ(out.kind, CallOutcome::Kind::failed) << r.message;
    EXPECT_EQ(out.value["message"], r.message);
  }

  auto planned = call("plan_terminal_launch", {{"tool", "claude-code"}, {"dir", "~/work"}});
  ASSERT_EQ(planned.kind, CallOutcome::Kind::ok) << planned.value.dump();
  // The preset's command for Claude Code is "claude".
  EXPECT_EQ(planned.value["args"], json({"-e", "/bin/sh", "-l", "-c", "claude; exec /bin/sh -l"}));

  json changed = planned.value;
  // Index 4 is the command string after "-e", "/bin/sh", "-l" and "-c". The rest of the plan stays
  // as it was made, so the refusal names args.
  changed["args"][4] = "rm -rf ~";
  auto refused = call("start_terminal_launch", {{"plan", changed}});
  ASSERT_EQ(refused.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(refused.value["message"],
            "invalid input: the terminal plan no longer matches this machine (args); make the plan again");
  // This has to be checked before the unchanged plan is started below, because that start creates
  // the same record.
  EXPECT_FALSE(fs::exists(box.path("record")));

  ASSERT_EQ(call("start_terminal_launch", {{"plan", planned.value}}).kind, CallOutcome::Kind::ok);
  EXPECT_EQ(lines_of(wait_for(box, "record")).front(), fs::canonical(box.home() / "work").string());
}

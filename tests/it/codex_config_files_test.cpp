// Codex's config.toml written, checked and restored in a sandbox home, through
// the real commands; and the import link handed to a fake xdg-open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "codex_config/codex_config.hpp"
#include "commands/registry.hpp"
#include "core/atomic_file.hpp"
#include "support/capture.hpp"
#include "support/sandbox.hpp"

using namespace qv;
namespace fs = std::filesystem;

namespace {

constexpr const char* kCanary = "sk-canary0123456789abcdef";

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 07777;
}

// The registry with a sandbox home; every result and event is kept for the canary check.
struct Machine {
  Machine() {
    state->config = load_app_config("", "")->config;
    state->config.gateway.base_url = "https://gw.quillmarsh.example/v1";
    state->config.gateway.preset_provider_name = "Quillmarsh";
    state->env = box.env();
  }
  CallOutcome call(const std::string& name, const json& args = json::object()) {
    CommandContext ctx{state, events};
    CallOutcome outcome = registry.call(name, args, ctx);
    seen += to_json_text(outcome.value) + outcome.message + "\n";
    return outcome;
  }
  fs::path codex_dir() const { return box.home() / ".codex"; }
  fs::path config_file() const { return codex_dir() / "config.toml"; }
  json filled_template(const std::string& model = "gpt-5") {
    json request = {{"providerName", "Q"}, {"baseUrl", "https://gw.quillmarsh.example"}, {"model", model},
                    {"reasoningEffort", ""}, {"autoCompactScope", "body_after_prefix"}};
    std::string text = call("get_codex_config_template", {{"request", request}}).value.get<std::string>();
    return text.replace(text.find("<API-KEY>"), 9, kCanary);
  }

  test::Sandbox box;
  test::LogCapture logs;
  test::RecordingSink events;
  std::shared_ptr<AppState> state = std::make_shared<AppState>();
  CommandRegistry registry = build_command_registry();
  std::string seen;  // everything the commands returned
};

}  // namespace

TEST(CodexConfigFiles, ApplyCreatesOwnerOnlyFileAndFolderThenBacksUp) {
  Machine m;
  std::string content = m.filled_template();
  auto status = m.call("codex_config_status", {{"template", content}});
  ASSERT_EQ(status.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(status.value["path"], m.config_file().string());
  EXPECT_EQ(status.value["exists"], false);
  EXPECT_TRUE(status.value["matchesTemplate"].is_null());
  EXPECT_EQ(status.value["backups"], json::array());

  ::umask(022);
  auto first = m.call("apply_codex_config", {{"request", {{"content", content}}}});
  ASSERT_EQ(first.kind, CallOutcome::Kind::ok) << first.value;
  EXPECT_TRUE(first.value["backupPath"].is_null());
  EXPECT_EQ(first.value["bytes"], content.size());
  EXPECT_EQ(test::read_file(m.config_file()), content);
  EXPECT_EQ(mode_of(m.codex_dir()), 0700u);
  EXPECT_EQ(mode_of(m.config_file()), 0600u);

  status = m.call("codex_config_status", {{"template", content}});
  EXPECT_EQ(status.value["exists"], true);
  EXPECT_EQ(status.value["matchesTemplate"], true);
  EXPECT_EQ(m.call("codex_config_status", {{"template", m.filled_template("other")}}).value["matchesTemplate"], false);
  EXPECT_TRUE(m.call("codex_config_status", {{"template", nullptr}}).value["matchesTemplate"].is_null());

  // A wider file written by hand is backed up with its content, both owner-only: it holds a key.
  fs::permissions(m.config_file(), fs::perms(0644));
  auto second = m.call("apply_codex_config", {{"request", {{"content", "model = \"x\"\r\nkey = \"" + std::string(kCanary) + "\""}}}});
  ASSERT_EQ(second.kind, CallOutcome::Kind::ok) << second.value;
  std::string backup = second.value["backupPath"];
  EXPECT_EQ(test::read_file(backup), content);
  EXPECT_EQ(mode_of(backup), 0600u);
  EXPECT_EQ(mode_of(m.config_file()), 0600u);
  EXPECT_EQ(test::read_file(m.config_file()), "model = \"x\"\nkey = \"" + std::string(kCanary) + "\"\n");
  EXPECT_EQ(second.value["bytes"], test::read_file(m.config_file()).size());

  status = m.call("codex_config_status", {{"template", content}});
  EXPECT_EQ(status.value["backups"], json::array({backup}));
  EXPECT_EQ(status.value["matchesTemplate"], false);

  // The key reached the file and nowhere else.
  EXPECT_FALSE(m.logs.has("canary"));
  EXPECT_TRUE(m.logs.has("codex config.toml written to " + m.config_file().string()));
  EXPECT_EQ(m.seen.find("canary"), std::string::npos) << m.seen;
  EXPECT_TRUE(m.events.events().empty());
}

TEST(CodexConfigFiles, RestoreTakesNewestAndCanBeUndone) {
  Machine m;
  ASSERT_EQ(m.call("restore_codex_config").value["message"], "invalid input: no backup to restore");
  m.box.write("home/.codex/config.toml.quillmarsh-20250101-100000.bak", "old = 1\n");
  m.box.write("home/.codex/config.toml.quillmarsh-20250102-100000.bak", "newer = 1\n");
  m.box.write("home/.codex/config.toml.quillmarsh-20250102-100000-2.bak", "newest = 1\n");
  m.box.write("home/.codex/config.toml.bak", "a plain copy of the user's own\n");
  m.box.write("home/.codex/config.toml", "live = 1\n");

  auto listed = m.call("codex_config_status", {{"template", nullptr}}).value["backups"];
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_TRUE(listed[0].get<std::string>().ends_with("100000-2.bak"));
  EXPECT_TRUE(listed[2].get<std::string>().ends_with("20250101-100000.bak"));

  auto restored = m.call("restore_codex_config");
  ASSERT_EQ(restored.kind, CallOutcome::Kind::ok) << restored.value;
  EXPECT_EQ(test::read_file(m.config_file()), "newest = 1\n");
  EXPECT_EQ(restored.value["bytes"], 11);
  std::string kept = restored.value["backupPath"];
  EXPECT_EQ(test::read_file(kept), "live = 1\n");
  EXPECT_FALSE(fs::exists(listed[0].get<std::string>()));
  EXPECT_EQ(mode_of(m.config_file()), 0600u);

  // Restoring again brings the replaced file back.
  ASSERT_EQ(m.call("restore_codex_config").kind, CallOutcome::Kind::ok);
  EXPECT_EQ(test::read_file(m.config_file()), "live = 1\n");
  EXPECT_TRUE(m.logs.has("codex config.toml restored from "));
}

TEST(CodexConfigFiles, BadContentIsRefusedAndTheFileStaysAsItWas) {
  Machine m;
  m.box.write("home/.codex/config.toml", "mine = true\n");
  struct Case {
    std::string content;
    std::string starts;
  } cases[] = {
      {"  \n\t", "config.toml content is empty"},
      {"model = \"" + std::string(kCanary) + "\nline\"", "config.toml is not valid TOML: "},
      {"[a]\n[a]\n", "config.toml is not valid TOML: "},
      {"a = \"" + std::string(kMaxCodexConfigBytes, 'x') + "\"", "config.toml content is too large"},
  };
  for (const auto& c : cases) {
    auto refused = m.call("apply_codex_config", {{"request", {{"content", c.content}}}});
    ASSERT_EQ(refused.kind, CallOutcome::Kind::failed);
    EXPECT_EQ(refused.value["code"], "invalid_input");
    EXPECT_TRUE(refused.value["message"].get<std::string>().starts_with("invalid input: " + c.starts))
        << refused.value["message"];
  }
  EXPECT_EQ(m.box.read("home/.codex/config.toml"), "mine = true\n");
  EXPECT_EQ(m.call("codex_config_status").value["backups"], json::array());
  EXPECT_EQ(m.seen.find("canary"), std::string::npos);
  EXPECT_EQ(m.call("apply_codex_config", {{"request", json::object()}}).kind, CallOutcome::Kind::rejected);
}

TEST(CodexConfigFiles, SymbolicLinkStaysALink) {
  Machine m;
  m.box.write("dotfiles/codex.toml", "old = 1\n");
  fs::create_directories(m.codex_dir());
  fs::create_symlink(m.box.path("dotfiles/codex.toml"), m.config_file());
  auto applied = m.call("apply_codex_config", {{"request", {{"content", "new = 1"}}}});
  ASSERT_EQ(applied.kind, CallOutcome::Kind::ok) << applied.value;
  EXPECT_TRUE(fs::is_symlink(m.config_file()));
  EXPECT_EQ(m.box.read("dotfiles/codex.toml"), "new = 1\n");
  EXPECT_EQ(test::read_file(applied.value["backupPath"].get<std::string>()), "old = 1\n");
}

TEST(CodexConfigFiles, WriteFailuresLeaveTheOldFile) {
  Machine m;
  m.box.write("home/.codex/config.toml", "mine = true\n");

  // A full disk just before the rename: the backup stays, the file is untouched.
  atomic_file_testing::set_fail_before_rename(true);
  auto full = m.call("apply_codex_config", {{"request", {{"content", "new = 1"}}}});
  atomic_file_testing::set_fail_before_rename(false);
  ASSERT_EQ(full.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(full.value["code"], "io");
  EXPECT_EQ(m.box.read("home/.codex/config.toml"), "mine = true\n");
  EXPECT_EQ(m.call("codex_config_status").value["backups"].size(), 1u);

  // The folder cannot hold the file: here it is a plain file.
  Machine blocked;
  blocked.box.write("home/.codex", "not a folder");
  auto refused = blocked.call("apply_codex_config", {{"request", {{"content", "new = 1"}}}});
  ASSERT_EQ(refused.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(refused.value["code"], "io");
  EXPECT_EQ(blocked.box.read("home/.codex"), "not a folder");

  // A read-only folder: refused, as another user (the superuser writes anyway).
  test::hand_to_ordinary_user(m.box);
  fs::permissions(m.codex_dir(), fs::perms(0500));
  EXPECT_TRUE(test::as_ordinary_user([&] {
    auto read_only = m.call("apply_codex_config", {{"request", {{"content", "new = 1"}}}});
    return read_only.kind == CallOutcome::Kind::failed && read_only.value["code"] == "io";
  }));
  fs::permissions(m.codex_dir(), fs::perms(0700));
  EXPECT_EQ(m.box.read("home/.codex/config.toml"), "mine = true\n");
}

// A desktop whose database names no handler for ccswitch links: nothing is handed to anybody,
// though its xdg-open, like one that passes unknown links to a browser, would report success.
TEST(CodexConfigFiles, ImportLinkWithoutAHandlerIsNeverHandedOver) {
  Machine m;
  std::string saved = std::getenv("PATH") ? std::getenv("PATH") : "";
  m.box.write("bin/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + m.box.path("opened").string() + "'\n", true);
  setenv("PATH", (m.box.path("bin").string() + ":" + m.box.sysbin()).c_str(), 1);
  // GIO reads these once.
  for (const char* name : {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"})
    setenv(name, m.box.path("empty-desktop").c_str(), 1);
  json request = {{"tool", "codex"}, {"providerName", "Q"}, {"baseUrl", "https://gw.quillmarsh.example"},
                  {"apiKey", kCanary}, {"model", "gpt-5"}};

  auto handler = m.call("get_cc_switch_link_handler", json::object());
  ASSERT_EQ(handler.kind, CallOutcome::Kind::ok) << handler.value;
  EXPECT_EQ(handler.value.dump(), R"({"available":false,"program":null})");
  auto preview = m.call("preview_cc_switch_import", {{"request", request}});
  ASSERT_EQ(preview.kind, CallOutcome::Kind::ok) << preview.value;
  EXPECT_NE(preview.value["displayUrl"].get<std::string>().find("apiKey=sk-****cdef"), std::string::npos);
  auto refused = m.call("open_cc_switch_import", {{"request", request}});
  ASSERT_EQ(refused.kind, CallOutcome::Kind::failed);
  EXPECT_EQ(refused.value["code"], "other");
  EXPECT_EQ(refused.value["message"], "nothing on this computer takes ccswitch:// links: CC Switch is not installed");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(fs::exists(m.box.path("opened")));
  setenv("PATH", saved.c_str(), 1);

  EXPECT_EQ(m.seen.find("canary"), std::string::npos) << m.seen;
  EXPECT_FALSE(m.logs.has("canary"));
}

// With a handler for ccswitch links on the desktop, the link goes to it from
// this process: no xdg-open command line ever holds the key.
TEST(CodexConfigFiles, ImportLinkGoesStraightToTheSchemeHandler) {
  Machine m;
  const std::string handler = m.box.write("bin/ccswitch-handler", "#!/bin/sh\nprintf '%s' \"$1\" > '" +
                                                                     m.box.path("handled").string() + "'\n",
                                          true).string();
  m.box.write("bin/xdg-open", "#!/bin/sh\ntouch '" + m.box.path("xdg-open-ran").string() + "'\n", true);
  m.box.write("share/applications/qv-ccswitch.desktop",
              "[Desktop Entry]\nType=Application\nName=CC Switch\nExec=" + handler +
                  " %u\nMimeType=x-scheme-handler/ccswitch;\n");
  m.box.write("config/mimeapps.list", "[Default Applications]\nx-scheme-handler/ccswitch=qv-ccswitch.desktop\n");
  // GIO reads the desktop's folders from this process's environment, once.
  setenv("XDG_DATA_HOME", m.box.path("share").c_str(), 1);
  setenv("XDG_DATA_DIRS", m.box.path("no-system-share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", m.box.path("config").c_str(), 1);
  setenv("XDG_CONFIG_DIRS", m.box.path("no-system-config").c_str(), 1);
  setenv("PATH", (m.box.path("bin").string() + ":" + m.box.sysbin()).c_str(), 1);
  json request = {{"tool", "claude-code"}, {"providerName", "Q"}, {"baseUrl", "https://gw.quillmarsh.example"},
                  {"apiKey", kCanary}, {"model", ""}};

  auto known = m.call("get_cc_switch_link_handler", json::object());
  ASSERT_EQ(known.kind, CallOutcome::Kind::ok) << known.value;
  EXPECT_EQ(known.value.dump(), R"({"available":true,"program":"qv-ccswitch.desktop"})");
  auto preview = m.call("preview_cc_switch_import", {{"request", request}});
  ASSERT_EQ(preview.kind, CallOutcome::Kind::ok) << preview.value;
  EXPECT_EQ(preview.value["route"], "handler_arguments");
  auto opened = m.call("open_cc_switch_import", {{"request", request}});
  ASSERT_EQ(opened.kind, CallOutcome::Kind::ok) << opened.value;
  for (int i = 0; i < 100 && !fs::exists(m.box.path("handled")); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(m.box.read("handled"), "ccswitch://v1/import?resource=provider&app=claude&name=Q&endpoint="
                                   "https%3A%2F%2Fgw.quillmarsh.example&apiKey=" + std::string(kCanary));
  EXPECT_FALSE(fs::exists(m.box.path("xdg-open-ran")));
  EXPECT_EQ(m.seen.find("canary"), std::string::npos) << m.seen;
}

TEST(CodexConfigFiles, GuideAndTemplateCommands) {
  Machine m;
  auto guide = m.call("get_config_guide", {{"tool", "claude-code"}});
  ASSERT_EQ(guide.kind, CallOutcome::Kind::ok);
  EXPECT_EQ(guide.value["steps"].size(), 9u);
  EXPECT_EQ(m.call("get_config_guide", {{"tool", "cursor"}}).kind, CallOutcome::Kind::rejected);
  auto text = m.call("get_codex_config_template",
                     {{"request", {{"providerName", ""}, {"baseUrl", "https://gw.quillmarsh.example"}, {"model", ""},
                                   {"reasoningEffort", ""}, {"autoCompactScope", "total"}}}});
  ASSERT_EQ(text.kind, CallOutcome::Kind::ok);
  EXPECT_NE(text.value.get<std::string>().find("name = \"Quillmarsh\""), std::string::npos);
  EXPECT_NE(text.value.get<std::string>().find("base_url = \"https://gw.quillmarsh.example/v1\""), std::string::npos);
}

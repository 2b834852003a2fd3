/*
 * Picks the terminal programs out of a process list and reduces them to one entry per application.
 * scan_terminals fetches the list and passes it on with this program's own id. find_terminals then
 * maps processes to their parents, leaves out this program and its descendants, names the rest
 * through display_name, drops children of a same-named parent, sorts and cuts. Nothing is kept
 * between calls, and a list that cannot be read ends as an empty result, not an error.
 */
#include "verify/terminals.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "core/logging.hpp"
#include "core/redact.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

struct Bundle {
  std::string_view bundle;
  std::string_view display;
};

constexpr Bundle kMacBundles[] = {
    {"Terminal.app", "Terminal"},   {"iTerm.app", "iTerm2"},       {"Warp.app", "Warp"},
    {"Hyper.app", "Hyper"},         {"Alacritty.app", "Alacritty"}, {"kitty.app", "kitty"},
    {"WezTerm.app", "WezTerm"},     {"Ghostty.app", "Ghostty"},     {"Visual Studio Code.app", "Visual Studio Code"},
    {"Cursor.app", "Cursor"},
};

// Entries are compared with a lower-cased name whose .exe is gone, so a new one must be written
// that way or it will not match.
std::vector<std::string_view> terminal_names(Platform platform) {
  switch (platform) {
    case Platform::windows:
      return {"windowsterminal", "wt", "cmd", "powershell", "pwsh", "mintty", "git-bash", "alacritty", "hyper",
              "wezterm-gui", "code", "cursor"};
    case Platform::macos:
      return {"terminal", "iterm2", "warp", "hyper", "alacritty", "kitty", "wezterm", "wezterm-gui", "ghostty",
              "code", "cursor"};
    case Platform::linux:
      return {"gnome-terminal-server", "konsole", "xterm", "tilix", "xfce4-terminal", "alacritty", "kitty",
              "wezterm-gui", "ghostty", "code", "cursor"};
    default: return {};
  }
}

// "…/Visual Studio Code.app/Contents/MacOS/Electron" is that application; a
// helper deeper inside the bundle is not.
std::optional<std::string> bundle_display_name(const std::string& exe_path) {
  for (const auto& b : kMacBundles) {
    // The leading slash ties the match to a whole directory name, so "/MyTerminal.app/" does not
    // count as Terminal.app.
    const std::string marker = "/" + std::string(b.bundle) + "/Contents/MacOS/";
    size_t at = exe_path.rfind(marker);
    if (at != std::string::npos && exe_path.find('/', at + marker.size()) == std::string::npos)
      return std::string(b.display);
  }
  return std::nullopt;
}

// On macOS the bundle path decides first; a process it does not recognise can still match by name.
// " Cmd.exe " is looked up as "cmd" but shown as "Cmd.exe", while "Code.exe" is shown as Visual
// Studio Code.
std::optional<std::string> display_name(const ProcessEntry& process, Platform platform) {
  if (platform == Platform::macos)
    if (auto name = bundle_display_name(process.exe_path)) return name;
  const std::string reported = trim(process.name);
  std::string normalised = ascii_lower(reported);
  if (normalised.ends_with(".exe")) normalised.resize(normalised.size() - 4);
  auto names = terminal_names(platform);
  if (std::find(names.begin(), names.end(), normalised) == names.end()) return std::nullopt;
  return normalised == "code" ? std::string("Visual Studio Code") : reported;
}

// Whether `pid` is `own_pid` or descends from it. The walk up stops at a
// process missing from the list, and after as many steps as there are
// processes: ids are reused, so parents can form a loop.
bool started_by(uint32_t pid, uint32_t own_pid, const std::map<uint32_t, std::optional<uint32_t>>& parents) {
  for (size_t steps = 0; steps <= parents.size(); ++steps) {
    // Compared before the lookup, so an own_pid that is itself absent from the list is still found
    // as a parent.
    if (pid == own_pid) return true;
    auto entry = parents.find(pid);
    if (entry == parents.end() || !entry->second || *entry->second == pid) return false;
    pid = *entry->second;
  }
  return false;
}

}  // namespace

json to_json(const TerminalProcess& terminal) {
  json out;
  out["pid"] = terminal.pid;
  out["name"] = terminal.name;
  return out;
}

json to_json(const std::vector<TerminalProcess>& terminals) {
  json out = json::array();
  for (const auto& t : terminals) out.push_back(to_json(t));
  return out;
}

std::vector<TerminalProcess> find_terminals(const std::vector<ProcessEntry>& processes, Platform platform,
                                            std::optional<uint32_t> own_pid) {
  std::map<uint32_t, std::optional<uint32_t>> parents;
  for (const auto& process : processes) parents[process.pid] = process.parent_pid;
  std::map<uint32_t, std::string> matched;  // pid -> display name
  std::vector<std::pair<const ProcessEntry*, std::string>> found;
  // Matches are gathered in full before children are dropped, because a parent may come later in
  // the list than its child.
  for (const auto& process : processes) {
    if (own_pid && started_by(process.pid, *own_pid, parents)) continue;
    if (auto name = display_name(process, platform)) {
      matched[process.pid] = *name;
      found.emplace_back(&process, *name);
    }
  }
  std::vector<TerminalProcess> out;
  for (const auto& [process, name] : found) {
    // Looking at the direct parent is enough. If code 100 starts code 101 and that starts code
    // 102, just 100 stays: 101 is still in `matched` when 102 is checked, although it was dropped
    // itself.
    if (process->parent_pid && *process->parent_pid != process->pid) {
      auto parent = matched.find(*process->parent_pid);
      if (parent != matched.end() && parent->second == name) continue;
    }
    out.push_back({process->pid, name});
  }
  std::sort(out.begin(), out.end(), [](const TerminalProcess& a, const TerminalProcess& b) {
    return a.name != b.name ? a.name < b.name : a.pid < b.pid;
  });
  // Cut after sorting, so which entries survive depends on name and pid, not on the order of the
  // list.
  if (out.size() > kMaxTerminals) out.resize(kMaxTerminals);
  return out;
}

std::vector<TerminalProcess> scan_terminals(ProcessList& processes, Platform platform) {
  try {
    auto list = processes.list();
    if (!list) {
      log::get("verify")->warn("verify: terminal scan panicked: {}", redact(list.error().message()));
      return {};
    }
    return find_terminals(*list, platform, own_process_id());
  } catch (const std::exception& e) {
    log::get("verify")->warn("verify: terminal scan panicked: {}", redact(e.what()));
    return {};
  }
}

}  // namespace qv

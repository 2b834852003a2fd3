// CC Switch, the Codex desktop client and Windows Terminal.
#include <filesystem>
#include <sstream>

#include "core/fs_path.hpp"
#include "core/logging.hpp"
#include "checks/checks.hpp"
#include "core/files.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

constexpr std::chrono::milliseconds kAppxProbeTimeout{90'000};
constexpr const char* kWindowsTerminalPage = "https://aka.ms/terminal";
// Prints the install location and then the version, each on its own line, for the newest package
// only; with no package it prints nothing. probe_codex_appx relies on that order.
constexpr const char* kAppxProbeScript =
    "$p = Get-AppxPackage -Name OpenAI.Codex | Sort-Object Version -Descending | Select-Object -First 1; "
    "if ($p) { Write-Output $p.InstallLocation; Write-Output $p.Version }";

struct Installation {
  std::string path;
  std::optional<std::string> version;
};

// The first application bundle of `names` in /Applications, then ~/Applications.
std::optional<Installation> find_bundle(const CheckContext& ctx, std::initializer_list<const char*> names) {
  std::vector<std::string> roots{ctx.applications_dir};
  if (!ctx.env.home.empty()) roots.push_back(ctx.env.home + "/Applications");
  // The folder outranks the name: any of the names in /Applications is taken before the preferred
  // name in the home folder. A bundle without Contents/Info.plist is passed over, as a
  // half-removed application would be.
  for (const auto& root : roots)
    for (const char* name : names) {
      std::string bundle = root + "/" + name;
      std::string plist = bundle + "/Contents/Info.plist";
      if (!is_directory(bundle) || !is_regular_file(plist)) continue;
      Installation found{bundle, std::nullopt};
      // An unreadable plist, or one without the version key, still counts as an installation, just
      // without a version.
      if (auto text = read_text_file(plist)) found.version = plist_short_version(*text);
      return found;
    }
  return std::nullopt;
}

// Linux and Windows have no bundles: CC Switch is an executable on PATH or in
// the usual per-user install places.
std::optional<Installation> find_cc_switch_program(CheckContext& ctx) {
  if (ctx.platform == Platform::windows) {
    // Both places below LOCALAPPDATA are tried before those below ProgramFiles, so a per-user
    // install wins over one for all users. An unset variable is skipped.
    for (const char* var : {"LOCALAPPDATA", "ProgramFiles"})
      if (auto dir = ctx.env.get(var))
        for (const char* rel : {"\\Programs\\CC Switch\\cc-switch.exe", "\\CC Switch\\cc-switch.exe"})
          if (is_regular_file(*dir + rel)) return Installation{*dir + rel, std::nullopt};
    return std::nullopt;
  }
  // PATH comes first, under each of the usual spellings; only then are the home folders searched
  // for an AppImage, whose file name may carry more than the bare program name.
  for (const char* name : {"cc-switch", "CC-Switch", "cc_switch"})
    if (auto found = ctx.session->which(name, {})) return Installation{*found, std::nullopt};
  if (ctx.env.home.empty()) return std::nullopt;
  std::error_code ec;
  // A folder that is missing or cannot be read sets ec, which ends its loop without an exception,
  // and the search goes on with the next folder.
  for (const char* rel : {"/Applications", "/.local/bin"})
    for (auto it = std::filesystem::directory_iterator(path_from_utf8(ctx.env.home + rel), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
      // Compared in lower case, so "CC-Switch-x86_64.AppImage" matches by its start "cc-switch"
      // and its end ".appimage". The first match in directory order is taken.
      std::string lower = ascii_lower(path_to_utf8(it->path().filename()));
      if ((lower.rfind("cc-switch", 0) == 0 || lower.rfind("cc_switch", 0) == 0) &&
          lower.size() > 9 && lower.ends_with(".appimage"))
        return Installation{path_to_utf8(it->path()), std::nullopt};
    }
  return std::nullopt;
}

// Asks PowerShell for the package and reads its answer line by line. A failed start, a timeout or
// a non-zero exit ends as "not found" with a log entry, so the caller cannot tell these from a
// missing package. Of the context only env is used, which codex_app_install_location depends on.
std::optional<Installation> probe_codex_appx(CheckContext& ctx) {
  RunSpec spec = RunSpec::of("powershell.exe", {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass",
                                                "-Command", kAppxProbeScript});
  spec.timeout = kAppxProbeTimeout;
  spec.inherited = &ctx.env;
  auto out = run(spec);
  if (!out || !out->succeeded()) {
    std::string code = "None";
    if (out && out->exit_code) code = "Some(" + std::to_string(*out->exit_code) + ")";
    log::get("checks::codex_app")->info("codex appx probe exited with {}", code);
    return std::nullopt;
  }
  std::vector<std::string> lines;
  std::istringstream in(out->stdout_text);
  // Trimming also removes the carriage return that Windows puts before each line feed, and blank
  // lines are dropped, so the first line kept is the location and the second the version.
  for (std::string line; std::getline(in, line);)
    if (std::string t = trim(line); !t.empty()) lines.push_back(t);
  if (lines.empty()) return std::nullopt;
  Installation found{lines[0], std::nullopt};
  if (lines.size() > 1) found.version = lines[1];
  return found;
}

}  // namespace

std::optional<std::string> plist_short_version(const std::string& plist_text) {
  return plist_string_value(plist_text, "CFBundleShortVersionString");
}

// Installing comes first, then at most one link: the intranet mirror when it is set, else the
// download page. If both are blank after trimming, only the install action remains.
std::vector<FixAction> cc_switch_fixes(const CcSwitchSpec& spec) {
  std::vector<FixAction> fixes{fix::Install{"cc-switch"}};
  std::string address = trim(spec.intranet_mirror);
  if (address.empty()) address = trim(spec.download_page);
  if (!address.empty()) fixes.push_back(fix::OpenUrl{shown_url(address), "cc_switch_download"});
  return fixes;
}

// Tells three cases apart: the program is found (pass), only its data folder exists (warn), or
// neither does (fail). The data folder alone is weaker evidence, as it may outlast the program or
// belong to a copy in a place not searched. dataDir is reported in each case, even when the folder
// does not exist.
CheckResult check_cc_switch(CheckContext& ctx) {
  const CcSwitchSpec& spec = ctx.config.cc_switch;
  std::optional<Installation> found = ctx.platform == Platform::macos
                                          ? find_bundle(ctx, {"CC Switch.app", "cc-switch.app"})
                                          : find_cc_switch_program(ctx);
  const std::string data_dir = expand_home(spec.data_dir, ctx.env.home);
  const bool data_exists = is_directory(data_dir);

  CheckResult r;
  if (found) {
    r = new_result(CheckStatus::pass, "cc_switch.ok");
    if (found->version) r.params["version"] = *found->version;
    // A path on Linux may hold arbitrary bytes; one that is not valid UTF-8 is left out of the
    // result, while the check still passes.
    if (valid_utf8(found->path)) {
      r.params["path"] = found->path;
      r.details.push_back(found->path);
    }
    r.params["source"] = ctx.platform == Platform::macos ? "app_bundle" : "program";
    if (data_exists) r.details.push_back(data_dir);
  } else if (data_exists) {
    r = new_result(CheckStatus::warn, "cc_switch.data_only");
    r.fixes = cc_switch_fixes(spec);
    r.fixes.push_back(fix::Rerun{});
  } else {
    r = new_result(CheckStatus::fail, "cc_switch.missing");
    r.fixes = cc_switch_fixes(spec);
  }
  r.params["dataDir"] = data_dir;
  return r;
}

// A context with nothing but the environment is enough for the probe; its session, registry and
// HTTP client stay null, so no other check may be run with it.
std::optional<std::string> codex_app_install_location(const Env& env) {
  CheckContext ctx;
  ctx.env = env;
  auto found = probe_codex_appx(ctx);
  if (!found) return std::nullopt;
  return found->path;
}

CheckResult check_codex_app(CheckContext& ctx) {
  // There is no Codex desktop client for Linux: nothing to find, nothing to warn about.
  if (ctx.platform == Platform::linux) return new_result(CheckStatus::skipped, "codex_app.not_applicable");
  const CodexAppSpec& spec = ctx.config.codex_app;
  std::optional<Installation> found;
  if (ctx.platform == Platform::macos) found = find_bundle(ctx, {"ChatGPT.app", "Codex.app"});
  if (ctx.platform == Platform::windows) found = probe_codex_appx(ctx);

  if (found) {
    CheckResult r = new_result(CheckStatus::pass, "codex_app.ok");
    r.params["path"] = found->path;
    if (found->version) r.params["version"] = *found->version;
    r.details.push_back(found->path);
    return r;
  }
  // A missing client is a warning and not a failure. The fixes are pushed in order of preference:
  // install, then on Windows the Store page (only with a product id) and the region settings, then
  // the download page if one is configured, and last a new run of the check.
  CheckResult r = new_result(CheckStatus::warn, "codex_app.missing");
  r.fixes.push_back(fix::Install{"codex-app"});
  if (ctx.platform == Platform::windows) {
    if (!trim(spec.store_product_id).empty()) r.fixes.push_back(fix::OpenSystemUri{"ms_store_codex_app"});
    r.fixes.push_back(fix::OpenSystemUri{"windows_region_settings"});
  }
  if (std::string page = trim(spec.download_page); !page.empty())
    r.fixes.push_back(fix::OpenUrl{shown_url(page), "codex_app_download"});
  r.fixes.push_back(fix::Rerun{});
  return r;
}

CheckResult check_windows_terminal(CheckContext& ctx) {
  if (ctx.platform != Platform::windows)
    return new_result(CheckStatus::skipped, "windows_terminal.not_applicable");
  std::vector<std::string> extra;
  // Windows keeps the launch aliases of Store applications such as wt in this folder, so it is
  // searched even when the PATH lacks it.
  if (auto local = ctx.env.get("LOCALAPPDATA")) extra.push_back(*local + "\\Microsoft\\WindowsApps");
  if (auto found = ctx.session->which("wt", extra)) {
    CheckResult r = new_result(CheckStatus::pass, "windows_terminal.ok");
    r.params["path"] = *found;
    r.details.push_back(*found);
    return r;
  }
  CheckResult r = new_result(CheckStatus::warn, "windows_terminal.missing");
  r.fixes = {fix::OpenUrl{kWindowsTerminalPage, "windows_terminal_download"},
             fix::Instructions{"checks:windows_terminal.instructions.install", {}}, fix::Rerun{}};
  return r;
}

}  // namespace qv

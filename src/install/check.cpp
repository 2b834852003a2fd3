// The checks of start_install, and where a downloaded installer may live.
// A plan comes back from the page; nothing in it is trusted beyond what the
// checks compare, and the command that runs is rebuilt from what was checked.
#include <filesystem>

#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "core/text.hpp"
#include "install/install.hpp"
#include "net/download.hpp"
#include "net/mirror_probe.hpp"

namespace qv::install {

namespace fs = std::filesystem;

namespace {

constexpr const char* kOutsideDownloads = "path is outside the app downloads directory";

AppError rejected(const std::string& reason) { return AppError::invalid_input("install plan rejected: " + reason); }

bool has_dot_dot(const std::string& path) {
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (path.compare(start, end - start, "..") == 0 && end - start == 2) return true;
    start = end + 1;
  }
  return false;
}

bool same_path(const std::string& a, const std::string& b) {
  return a == b || path_from_utf8(a) == path_from_utf8(b);
}

bool same_mirror(const std::optional<MirrorEntry>& a, const std::optional<MirrorEntry>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->id == b->id && a->url == b->url && a->download_page == b->download_page);
}

// The first member in which the plan that came back differs from the one
// rebuilt from the machine: every member counts, the ones that only explain
// too (the explanation code also decides which exit codes mean success).
std::optional<std::string> first_difference(const InstallPlan& given, const InstallPlan& rebuilt) {
  if (given.target != rebuilt.target) return "target";
  if (given.program != rebuilt.program) return "program";
  if (given.args != rebuilt.args) return "args";
  if (given.env != rebuilt.env) return "env";
  if (given.display_command != rebuilt.display_command) return "displayCommand";
  if (!same_mirror(given.registry, rebuilt.registry)) return "registry";
  if (given.requires_admin != rebuilt.requires_admin) return "requiresAdmin";
  if (given.explanation_code != rebuilt.explanation_code) return "explanationCode";
  if (given.download_url != rebuilt.download_url) return "downloadUrl";
  if (given.installer_path != rebuilt.installer_path) return "installerPath";
  if (given.installer_sha256 != rebuilt.installer_sha256) return "installerSha256";
  return std::nullopt;
}

Status same_as_rebuilt(const InstallPlan& given, const Result<InstallPlan>& rebuilt) {
  if (!rebuilt) return rejected("the plan cannot be made again here");
  if (auto member = first_difference(given, *rebuilt)) return rejected(*member + " does not match the plan made here");
  return ok_status();
}

// The Node.js mirror whose download page the plan shows, among those configured
// (or the official one, which stands in when none is).
MirrorEntry node_mirror_shown(const InstallPlan& plan, const AppConfig& config) {
  std::vector<MirrorEntry> known = config.mirrors.node_dist;
  known.push_back({"official", net::kOfficialNodeDist, net::kOfficialNodeDownloadPage});
  for (const auto& mirror : known)
    if (node_download_url(mirror) == plan.download_url) return mirror;
  return known.back();
}

Result<CheckedCommand> check_brew_plan(const InstallPlan& plan, InstallMachine& machine, const AppConfig& config) {
  if (program_base_name(plan.program) != "brew") return rejected("program must be brew");
  if (plan.args != std::vector<std::string>{"install", "node"}) return rejected("unexpected arguments");
  // Only the Homebrew this machine has, never another program that happens to be called brew.
  auto brew = machine.find_brew();
  if (!brew || *brew != trim(plan.program)) return rejected("program is not the Homebrew found on this machine");
  PlanFacts facts;
  facts.platform = machine.platform();
  facts.brew_path = brew;
  facts.node_mirror = node_mirror_shown(plan, config);
  auto rebuilt = build_plan(InstallTarget::node, facts, config);
  QV_TRY(matches, same_as_rebuilt(plan, rebuilt));
  return CheckedCommand{rebuilt->program, rebuilt->args, rebuilt->target, rebuilt->explanation_code};
}

Result<CheckedCommand> check_npm_plan(const InstallPlan& plan, InstallMachine& machine, const AppConfig& config) {
  if (program_base_name(plan.program) != "npm") return rejected("program must be npm");
  const ToolSpec* tool = config.tool(target_id(plan.target));
  if (!tool) return rejected("tool is not configured");
  const auto& a = plan.args;
  if (a.size() != 5) return rejected("unexpected argument shape");
  if (a[0] != "install" || a[1] != "-g" || a[3] != "--registry") return rejected("unexpected arguments");
  if (a[2] != tool->npm_package) return rejected("package does not match the preset");
  const MirrorEntry* registry = nullptr;
  for (const auto& r : config.mirrors.npm_registries)
    if (r.url == a[4]) registry = &r;
  if (!registry) return rejected("registry is not one of the configured mirrors");
  // The npm a new terminal finds now, as plan_install found it; a path edited
  // into the plan would otherwise run any program named npm. No npm: nothing
  // the plan names may stand in for it.
  auto npm = machine.find_npm();
  if (!npm) return AppError::command_not_found("npm");
  if (*npm != trim(plan.program)) return rejected("program is not the npm found on this machine");
  PlanFacts facts;
  facts.platform = machine.platform();
  facts.npm_program = *npm;
  facts.registry = *registry;
  // Whether npm's folder needs administrator rights is advice shown with the plan; it changes
  // nothing that runs, and finding out again would run npm before the job does.
  facts.prefix_writable = !plan.requires_admin;
  auto rebuilt = build_plan(plan.target, facts, config);
  QV_TRY(matches, same_as_rebuilt(plan, rebuilt));
  return CheckedCommand{rebuilt->program, rebuilt->args, rebuilt->target, rebuilt->explanation_code};
}

Result<CheckedCommand> check_installer_plan(const InstallPlan& plan, InstallMachine& machine) {
  const std::string dir = machine.download_dir();
  if (dir.empty()) return AppError::other("app cache dir: no cache directory is known for this user");
  QV_TRY(resolved, resolve_downloaded_file(dir, *plan.installer_path));
  if (!same_path(*resolved, *plan.installer_path)) return rejected("installer path is not the downloaded file");
  // The file must still be the one the user confirmed: a swap after planning is refused.
  if (!plan.installer_sha256) return rejected("installer plan carries no digest of the file");
  QV_TRY(digest, net::sha256_of_file(*resolved));
  if (!net::digests_match(*plan.installer_sha256, *digest)) return rejected("the installer file changed since the plan");
  auto built = installer_plan(plan.target, *resolved, machine.platform());
  if (!built) return rejected("installer plan is not supported here");
  if (plan.program != built->program || plan.args != built->args)
    return rejected("installer command does not match the downloaded file");
  if (plan.explanation_code != built->explanation_code) return rejected("installer plan code mismatch");
  built->installer_sha256 = *digest;
  QV_TRY(matches, same_as_rebuilt(plan, built));
  return CheckedCommand{built->program, built->args, plan.target, built->explanation_code};
}

}  // namespace

std::string without_verbatim_prefix(const std::string& path) {
  if (path.rfind("\\\\?\\UNC\\", 0) == 0) return "\\\\" + path.substr(8);
  if (path.size() >= 6 && path.rfind("\\\\?\\", 0) == 0 && path[5] == ':') {
    char drive = path[4];
    if ((drive >= 'A' && drive <= 'Z') || (drive >= 'a' && drive <= 'z')) return path.substr(4);
  }
  return path;
}

Result<std::string> resolve_downloaded_file(const std::string& download_dir, const std::string& path) {
  if (has_dot_dot(path)) return AppError::invalid_input(kOutsideDownloads);
  std::error_code ec;
  fs::path dir = fs::canonical(path_from_utf8(download_dir), ec);
  if (ec) return AppError::invalid_input(kOutsideDownloads);
  fs::path file = fs::canonical(path_from_utf8(path), ec);
  if (ec || !is_regular_file(path_to_utf8(file))) return AppError::invalid_input(kOutsideDownloads);
  if (!same_path(path_to_utf8(file.parent_path()), path_to_utf8(dir))) return AppError::invalid_input(kOutsideDownloads);
  return without_verbatim_prefix(path_to_utf8(file));
}

Result<CheckedCommand> check_plan(const InstallPlan& plan, InstallMachine& machine, const AppConfig& config) {
  if (trim(plan.program).empty()) return AppError::invalid_input("install plan has no command to execute");
  if (!plan.env.empty()) return rejected("environment overrides are not allowed");
  Result<CheckedCommand> checked = AppError::other("unreachable");
  if (plan.installer_path) {
    checked = check_installer_plan(plan, machine);
  } else {
    switch (plan.target) {
      case InstallTarget::node: checked = check_brew_plan(plan, machine, config); break;
      case InstallTarget::codex:
      case InstallTarget::claude_code: checked = check_npm_plan(plan, machine, config); break;
      case InstallTarget::cc_switch: return rejected("CC Switch has no command to run");
      case InstallTarget::codex_app: return rejected("the Codex app has no command plan");
    }
  }
  if (!checked) return checked;
  const std::string& program = checked->program;
  if (program.find_first_of("/\\") != std::string::npos && !is_regular_file(program))
    return AppError::command_not_found(program);
  return checked;
}

}  // namespace qv::install

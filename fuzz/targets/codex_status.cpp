// The Codex configuration on disk as the status view and the diagnostic report
// read it. Input: config.toml, a NUL, the Claude Code settings.json (also used
// as the template the status compares with).
#include "codex_config/codex_config.hpp"
#include "fuzz/target.hpp"
#include "report/report.hpp"

using namespace qv;

QV_FUZZ_TARGET(codex_status) {
  auto [toml_text, other] = fuzz::split_at_nul(fuzz::text(data, size));
  static const Env env = [] {
    Env e;
    e.home = (fuzz::scratch_dir() / "codex-home").string();
    e.vars = {{"HOME", e.home}};
    return e;
  }();
  fuzz::write_file(std::filesystem::path(env.home) / ".codex/config.toml", toml_text);
  fuzz::write_file(std::filesystem::path(env.home) / ".claude/settings.json", other);

  const AppConfig& config = fuzz::bundled_config();
  auto status = codex_config_status(std::string(other), config, env);
  QV_FUZZ_CHECK("codex_status", status.ok(), "no status for an existing file");
  to_json_text(to_json(*status));
  (void)check_toml(toml_text);
  same_config_text(toml_text, other);
  for (const auto& line : config_presence_lines(config, env))
    QV_FUZZ_CHECK("codex_status", line.find('\n') == std::string::npos, "presence line with a line feed: " + line);
  return 0;
}

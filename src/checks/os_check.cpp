/*
 * Judges the detected operating system against the configured requirements and describes it for
 * display. Detection comes first, then one judge for the platform picks status and code and adds
 * its own parameters, and finally the common parameters and detail lines are added to that result.
 * The judges differ in strictness: Windows and macOS can fail for being too old, while Linux gets
 * at worst a warning.
 */
#include <algorithm>

#include "checks/checks.hpp"

namespace qv {

namespace {

// An undetected build is a warning, not a failure. With a minimum of 19041, build 18363 fails and
// 19041 passes.
CheckResult judge_windows(const OsInfo& info, const AppConfig& config) {
  const auto& req = config.requirements.os.windows;
  CheckResult r = !info.build ? new_result(CheckStatus::warn, "os.unknown")
                  : *info.build < req.min_build ? new_result(CheckStatus::fail, "os.too_old")
                                                : new_result(CheckStatus::pass, "os.ok");
  r.params["minBuild"] = std::to_string(req.min_build);
  r.params["label"] = req.label;
  return r;
}

// An unreadable system version warns, but an unreadable minimum passes, since there is nothing to
// compare with. Both tests must come before the comparison, which dereferences the two values.
CheckResult judge_macos(const OsInfo& info, const AppConfig& config) {
  const auto& req = config.requirements.os.macos;
  auto version = parse_version(info.version);
  auto minimum = parse_version(req.min_version);
  CheckResult r = !version               ? new_result(CheckStatus::warn, "os.unknown")
                  : !minimum             ? new_result(CheckStatus::pass, "os.ok")
                  : *version < *minimum  ? new_result(CheckStatus::fail, "os.too_old")
                                         : new_result(CheckStatus::pass, "os.ok");
  r.params["minVersion"] = req.min_version;
  r.params["label"] = req.label;
  return r;
}

// Linux: the distributions the program is built and tested on pass, named; any other
// (or an older release of one of them) is a warning that names it — it may well work.
CheckResult judge_linux(const OsInfo& info, const AppConfig& config) {
  // Without a distribution there is no name to show, so this result leaves out both name and
  // supported.
  if (!info.distribution) return new_result(CheckStatus::warn, "os.unknown");
  const auto& listed = config.requirements.os.linux.distributions;
  auto entry = std::find_if(listed.begin(), listed.end(),
                            [&](const LinuxDistribution& d) { return d.id == info.distribution->id; });
  auto version = parse_version(info.distribution->version);
  // An unlisted distribution has no minimum, which makes the test below false without touching the
  // end iterator.
  auto minimum = entry == listed.end() ? std::nullopt : parse_version(entry->min_version);
  // Needs a readable version on both sides. With a listed minimum of 22.04, release 22.04 passes
  // and 20.04 is reported as untested, as is an unlisted distribution.
  bool tested = version && minimum && !(*version < *minimum);
  CheckResult r = new_result(tested ? CheckStatus::pass : CheckStatus::warn, tested ? "os.linux_ok" : "os.linux_untested");
  r.params["name"] = info.distribution->display();
  std::string labels;
  for (const auto& d : listed) labels += (labels.empty() ? "" : ", ") + d.label;
  r.params["supported"] = labels;
  return r;
}

}  // namespace

CheckResult check_os(CheckContext& ctx) {
  OsInfo info = detect_os_info(ctx.platform, ctx.env, *ctx.os_source);
  CheckResult r = ctx.platform == Platform::windows ? judge_windows(info, ctx.config)
                  : ctx.platform == Platform::macos ? judge_macos(info, ctx.config)
                  : ctx.platform == Platform::linux ? judge_linux(info, ctx.config)
                                                    : new_result(CheckStatus::warn, "os.unknown");
  // Added after judging because the judges build the result from scratch; what is set here holds
  // for every platform, including an unknown one.
  r.params["platform"] = info.platform;
  r.params["version"] = info.version;
  if (info.build) r.params["build"] = std::to_string(*info.build);
  r.params["arch"] = info.arch;
  r.params["shell"] = info.shell;
  // A known distribution replaces the platform and version text. Build and kernel are appended
  // only when detected, so the line has no empty brackets.
  std::string line = info.distribution ? info.distribution->display() : info.platform + " " + info.version;
  if (info.build) line += " (build " + std::to_string(*info.build) + ")";
  if (info.kernel) line += " (kernel " + *info.kernel + ")";
  r.details = {line, info.arch, info.shell};
  return r;
}

}  // namespace qv

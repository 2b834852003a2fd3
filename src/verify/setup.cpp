/*
 * Turns one verification request into a verdict with diagnoses. verify_setup builds the new
 * terminal's environment once, reads the tool's connection from it, then runs the version check,
 * the terminal scan and the page's comparison probe on their own threads while the tool's own
 * probe runs on the caller's. The optional real run comes after these, because it needs the path
 * the version check found and a configured connection. Failures become symptoms, which are handed
 * to the diagnosis rules together. Process output and gateway addresses have the key scrubbed out
 * before they enter a result or a symptom.
 */
#include "verify/setup.hpp"

#include <re2/re2.h>

#include <cctype>
#include <future>

#include "core/files.hpp"
#include "core/logging.hpp"
#include "core/json_read.hpp"
#include "core/redact.hpp"
#include "core/scrub.hpp"
#include "core/text.hpp"
#include "net/proxy.hpp"
#include "net/trusted_roots.hpp"
#include "platform/session.hpp"
#include "process/runner.hpp"

namespace qv {

namespace {

auto logger() { return log::get("verify"); }

// The pointer leads into config.tools, so it holds only while that list lives unchanged. Null
// means the tool has no entry; with duplicate ids the first wins.
const ToolSpec* tool_spec(const AppConfig& config, const std::string& tool) {
  for (const auto& spec : config.tools)
    if (spec.id == tool) return &spec;
  return nullptr;
}

// The cast matters: std::isspace is undefined for a negative char, which a UTF-8 byte can be.
std::string trim_end(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

// The last lines of both streams, redacted and without the secret; absent when blank.
std::optional<std::string> tail_of(const RunOutput& output, std::string_view secret) {
  // Each stream loses its trailing blanks first, so exactly one newline joins them. The outer trim
  // drops that newline when a stream is blank: empty stdout and "boom\n" on stderr give "\nboom",
  // then "boom".
  std::string both = trim(trim_end(output.stdout_text) + "\n" + trim_end(output.stderr_text));
  std::string tail = trim(scrub_secret(output_tail(both), secret));
  if (tail.empty()) return std::nullopt;
  return tail;
}

// Leaves ok false and version absent. A path is passed when a program file was located, even one
// outside the session PATH.
CliCheck failed(ErrorClass error_class, std::optional<std::string> path = std::nullopt,
                std::optional<std::string> tail = std::nullopt) {
  CliCheck check;
  check.error_class = error_class;
  check.path = std::move(path);
  check.output_tail = std::move(tail);
  return check;
}

// A tool npm installed but no new terminal would find: it sits in npm's
// global folder, which the session PATH lacks.
std::optional<std::string> in_npm_global_bin(const std::string& binary, const Env& env, Platform platform) {
  auto prefix = guess_npm_prefix(env, platform);
  if (!prefix) return std::nullopt;
  // The search list is this single folder, so a hit elsewhere cannot be mistaken for npm's copy.
  return find_on_path(binary, {npm_global_bin_dir(*prefix, platform)});
}

}  // namespace

Result<VerifyRequest> verify_request_from_json(const json& value) {
  return jr::read_record([&] {
    const json& o = jr::object_at(value, "");
    VerifyRequest r;
    r.tool = jr::req_str(o, "", "tool");
    // Later code tests only for "codex" and treats any other name as the Node.js tool, so an
    // unknown name has to stop here.
    if (r.tool != "codex" && r.tool != "claude-code")
      jr::fail("unknown variant `" + r.tool + "` at tool, expected `codex` or `claude-code`");
    // A missing member and an explicit null both mean that no comparison was asked for. The
    // dereference of probe further down relies on jr::fail leaving the lambda.
    if (const json* gateway = jr::optional_member(o, "gateway"); gateway && !gateway->is_null()) {
      auto probe = probe_request_from_json(*gateway);
      if (!probe) jr::fail("gateway: " + probe.error().text);
      r.gateway = std::move(*probe);
    }
    if (const json* real = jr::optional_member(o, "realTool"); real && !real->is_null())
      r.real_tool = jr::as_bool(*real, "realTool");
    return r;
  });
}

// Each key is written even when its value is absent, as null, so a reader meets the same shape for
// success and failure.
json to_json(const CliCheck& check) {
  auto or_null = [](const std::optional<std::string>& v) { return v ? json(*v) : json(nullptr); };
  json out;
  out["ok"] = check.ok;
  out["version"] = or_null(check.version);
  out["path"] = or_null(check.path);
  out["outputTail"] = or_null(check.output_tail);
  out["errorClass"] = check.error_class ? json(error_class_name(*check.error_class)) : json(nullptr);
  return out;
}

json to_json(const VerifyResult& result) {
  json out;
  out["tool"] = result.tool;
  out["cli"] = to_json(result.cli);
  out["config"] = to_json(result.config);
  out["gateway"] = result.gateway ? to_json(*result.gateway) : json(nullptr);
  out["pageGateway"] = result.page_gateway ? to_json(*result.page_gateway) : json(nullptr);
  out["realRun"] = result.real_run ? to_json(*result.real_run) : json(nullptr);
  out["runningTerminals"] = to_json(result.running_terminals);
  out["ok"] = result.ok;
  out["diagnoses"] = to_json(result.diagnoses);
  return out;
}

std::optional<std::string> find_version_number(std::string_view text) {
  // The character before the number must not be a letter, digit or dot, so "abc1.2" gives nothing.
  // At least two numeric parts are needed: "codex-cli 0.42.1" gives "0.42.1", "v2.0.5-beta.1"
  // gives "2.0.5-beta.1", and a lone "12" gives nothing. Being static, the pattern is compiled
  // once.
  static const RE2 pattern(R"((?:^|[^0-9A-Za-z.])[vV]?(\d+\.\d+(?:\.\d+)?(?:[-+][0-9A-Za-z.+\-]+)?))");
  std::string number;
  if (!RE2::PartialMatch(text, pattern, &number)) return std::nullopt;
  return number;
}

// For callers without an environment at hand; verify_setup uses the other overload so that its
// pieces share one.
CliCheck check_cli(const std::string& tool, const VerifyContext& ctx, std::string_view secret) {
  return check_cli(tool, ctx, fresh_session_env(ctx.env), secret);
}

CliCheck check_cli(const std::string& tool, const VerifyContext& ctx, const EnvMap& fresh, std::string_view secret) {
  const ToolSpec* spec = tool_spec(ctx.config, tool);
  if (!spec) {
    logger()->warn("verify: no ToolSpec for {} in app config", redact(tool));
    return failed(ErrorClass::unknown);
  }
  // A new terminal's environment; the login shell falls back to ours by itself.
  RunSpec run_spec = RunSpec::of(spec->binary, spec->version_args);
  // Without this, variables of this program could reach the tool and hide a fault that a new
  // terminal would show.
  run_spec.clear_env = true;
  run_spec.env = fresh;
  run_spec.timeout = kToolVersionTimeout;

  // Resolved before running, and from the same spec, so that the path can be reported even when
  // the run then fails.
  auto found = resolve_program(run_spec);
  if (!found) return failed(ErrorClass::command_not_found, in_npm_global_bin(spec->binary, ctx.env, ctx.platform));
  run_spec.program = *found;

  auto output = run(run_spec);
  if (!output) {
    // A file that was just resolved can still fail to start as not found, for instance when
    // removed in between. Its path is kept, unlike the case above where nothing was resolved.
    if (output.error().kind == ErrorKind::command_not_found) return failed(ErrorClass::command_not_found, *found);
    return failed(ErrorClass::command_failed, *found, scrub_secret(redact(output.error().message()), secret));
  }
  // Tested before success, so that a run stopped by the time limit keeps its own class instead of
  // counting as a failed command.
  if (output->ending == RunEnding::timed_out) return failed(ErrorClass::timeout, *found, tail_of(*output, secret));
  if (!output->succeeded()) return failed(ErrorClass::command_failed, *found, tail_of(*output, secret));

  CliCheck check;
  check.ok = true;
  check.path = *found;
  check.version = find_version_number(output->stdout_text);
  // stderr is searched only when stdout holds no number. Finding none in either leaves version
  // absent but the check still ok.
  if (!check.version) check.version = find_version_number(output->stderr_text);
  return check;
}

// Gives at most one symptom for the command and one for the gateway. A command check of class
// unknown, such as a tool with no ToolSpec, adds none.
std::vector<Symptom> verify_symptoms(const std::string& tool, const CliCheck& cli,
                                     const std::optional<GatewayCheck>& gateway,
                                     const std::optional<GatewayProbeRequest>& probe) {
  std::vector<Symptom> symptoms;
  // The reference points into the vector and dies with the next push_back, so fill in one symptom
  // before adding another.
  auto add = [&](SymptomKind kind) -> Symptom& {
    symptoms.push_back(Symptom{});
    symptoms.back().kind = kind;
    return symptoms.back();
  };
  if (cli.error_class == ErrorClass::command_not_found) {
    Symptom& s = add(SymptomKind::command_not_found);
    s.tool = tool;
    s.path = cli.path.value_or("");  // found off PATH, or nowhere: a PATH fault or a missing tool
  } else if (cli.error_class == ErrorClass::command_failed || cli.error_class == ErrorClass::timeout) {
    Symptom& s = add(SymptomKind::command_failed);
    s.tool = tool;
    s.output_tail = cli.output_tail.value_or("");
  }

  if (!gateway || gateway->ok || !gateway->error_class) return symptoms;
  // The address is cleaned as well, since a key can be part of a URL. Without a probe it stays
  // empty.
  const std::string target = probe ? scrub_secret(redact(trim(probe->base_url)), probe->api_key) : std::string();
  auto status_symptom = [&] {
    if (!gateway->http_status) return false;
    Symptom& s = add(SymptomKind::http_status);
    s.status = *gateway->http_status;
    s.tool = tool;
    s.message = gateway->message.value_or("");  // tells a rejected model from a wrong address
    return true;
  };
  switch (*gateway->error_class) {
    case ErrorClass::protocol_mismatch: add(SymptomKind::protocol_mismatch).tool = tool; break;
    case ErrorClass::network:
    case ErrorClass::tls: {
      Symptom& s = add(SymptomKind::network_error);
      s.target = target;
      s.message = gateway->message.value_or("");  // a certificate's or a proxy's own words
      break;
    }
    // A timeout that came with an HTTP status, 504 for example, is reported by that status; only
    // one without a status names the address that stayed silent.
    case ErrorClass::timeout:
      if (!status_symptom()) add(SymptomKind::timeout).target = target;
      break;
    // Other classes count only through their status. A check made by unavailable() carries none
    // and so adds no symptom.
    default: status_symptom(); break;
  }
  return symptoms;
}

Result<std::shared_ptr<net::HttpClient>> tool_client(const std::string& tool, const EnvMap& fresh,
                                                     const VerifyContext& ctx) {
  Env network;
  // Both spellings are copied because variable names are case-sensitive outside Windows. Names the
  // new terminal lacks stay unset.
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy",
                           "NO_PROXY", "no_proxy"})
    if (auto it = fresh.find(name); it != fresh.end()) network.vars[name] = it->second;
  Env roots_env;
  std::string roots;
  if (tool == "codex") {
    auto named = fresh.find("SSL_CERT_FILE");
    // A blank SSL_CERT_FILE counts as unset and falls back to the system bundle.
    std::string file = named != fresh.end() && !trim(named->second).empty() ? trim(named->second) : ctx.system_roots_file;
    // Codex trusts this file instead of a built-in list. Where there is none to read (another
    // layout, another system), the built-in roots stand in for the system's store.
    if (!file.empty()) roots = read_text_file(file).value_or("");
    // A file that can be read but holds no certificate is treated like a missing one; its leftover
    // text would otherwise skip the fallback below.
    if (net::count_pem_certificates(roots) == 0) roots.clear();
  } else if (auto extra = fresh.find("NODE_EXTRA_CA_CERTS"); extra != fresh.end()) {
    roots_env.vars["NODE_EXTRA_CA_CERTS"] = extra->second;
  }
  // Always reached for tools other than Codex. For Codex roots_env is empty, so
  // NODE_EXTRA_CA_CERTS has no influence on it.
  if (roots.empty()) {
    QV_TRY(built_in, net::trusted_roots_pem(roots_env));
    roots = std::move(*built_in);
  }
  return std::make_shared<net::HttpClient>(net::gateway_client_options(), net::ProxySettings::from_env(network), roots);
}

namespace {

GatewayCheck unavailable(const char* why) {
  GatewayCheck check;
  check.error_class = ErrorClass::unknown;
  check.message = why;
  return check;
}

// The tool's own request, sent as the tool would send it from a new terminal.
std::optional<GatewayCheck> probe_as_the_tool(const ToolConnection& config, const EnvMap& fresh, const VerifyContext& ctx) {
  if (!config.configured) return std::nullopt;
  // Here the program's own client serves only as a switch: null turns probing off, while the
  // request itself goes through the client built below.
  if (!ctx.gateway_client) return unavailable("the gateway HTTP client is not available");
  auto client = tool_client(config.tool, fresh, ctx);
  if (!client) return unavailable("the tool's network settings could not be read");
  return probe_gateway(probe_request_of(config), **client);
}

// Returns a reference, so the fallback names are static; the other case refers into config. A
// blank binary in the config counts as none.
const std::string& binary_of(const std::string& tool, const AppConfig& config) {
  static const std::string codex = "codex", claude = "claude";
  if (const ToolSpec* spec = tool_spec(config, tool); spec && !trim(spec->binary).empty()) return spec->binary;
  return tool == "codex" ? codex : claude;
}

// The installed tool asked for one answer, only when it starts and has a gateway of its own: with
// neither, the request would fail for a reason already shown, or go to a public service.
RealToolRun real_run_of(const VerifyRequest& request, const VerifyResult& result, const EnvMap& fresh,
                        const VerifyContext& ctx) {
  const std::string& binary = binary_of(request.tool, ctx.config);
  // Needs result.cli and result.config filled in beforehand. When both conditions fail, the
  // command's failure is the reason given.
  if (!result.cli.ok || !result.cli.path) return skipped_real_run(request.tool, binary, RealRunSkip::cli_failed);
  if (!result.config.configured) return skipped_real_run(request.tool, binary, RealRunSkip::not_configured);
  // These are views, not copies: the strings in result and request must stay untouched until the
  // run returns.
  std::vector<std::string_view> secrets = {result.config.api_key};
  if (request.gateway) secrets.push_back(request.gateway->api_key);
  return run_real_tool(request.tool, *result.cli.path, binary, fresh, secrets, ctx.real_tool_timeout);
}

// A tool that gave no answer: its own last words tell the rules why; silence until the time
// limit reads as a gateway that could not be reached.
std::optional<Symptom> real_run_symptom(const std::string& tool, const std::optional<RealToolRun>& run,
                                        const ToolConnection& config) {
  if (!run || (run->status != RealRunStatus::failed && run->status != RealRunStatus::timed_out)) return std::nullopt;
  Symptom s;
  // Output takes precedence over the time limit, so a run that printed something and then timed
  // out becomes command_failed, not timeout.
  if (run->output_tail) {
    s.kind = SymptomKind::command_failed;
    s.tool = tool;
    s.output_tail = *run->output_tail;
  } else if (run->status == RealRunStatus::timed_out) {
    s.kind = SymptomKind::timeout;
    s.target = scrub_secret(redact(trim(config.base_url)), config.api_key);
  } else {
    // A failed run without output gives the rules nothing to match. The verdict is still negative,
    // because the run's status is not answered.
    return std::nullopt;
  }
  return s;
}

}  // namespace

VerifyResult verify_setup(const VerifyRequest& request, const VerifyContext& ctx) {
  // A new terminal's environment: what the tool starts with and reaches the network with.
  const EnvMap fresh = fresh_session_env(ctx.env);
  VerifyResult result;
  result.tool = request.tool;
  result.config = read_tool_connection(request.tool, ctx.config, ctx.env, fresh);
  // A copy, so that the worker thread does not read from result while this thread fills it.
  const std::string secret = result.config.api_key;

  // The pieces share nothing; each waits on its own process, socket or /proc.
  auto cli = std::async(std::launch::async, [&] { return check_cli(request.tool, ctx, fresh, secret); });
  auto terminals = std::async(std::launch::async, [&] { return scan_terminals(ctx.processes, ctx.platform); });
  auto page = std::async(std::launch::async, [&]() -> std::optional<GatewayCheck> {
    if (!request.gateway) return std::nullopt;
    if (!ctx.gateway_client) return unavailable("the gateway HTTP client is not available");
    // Uses this program's own client and proxies, unlike the tool's probe below.
    return probe_gateway(*request.gateway, *ctx.gateway_client);
  });
  result.gateway = probe_as_the_tool(result.config, fresh, ctx);
  result.cli = cli.get();
  // The page's key may have reached the tool's output too (a variable the user set by hand).
  if (request.gateway && result.cli.output_tail)
    result.cli.output_tail = scrub_secret(*result.cli.output_tail, request.gateway->api_key);
  result.running_terminals = terminals.get();
  result.page_gateway = page.get();
  const bool configured = result.config.configured;
  if (request.real_tool) result.real_run = real_run_of(request, result, fresh, ctx);
  // A run that was not requested counts as answered; a requested one that was skipped, failed or
  // timed out does not.
  const bool answered = !result.real_run || result.real_run->status == RealRunStatus::answered;
  result.ok = result.cli.ok && configured && result.gateway && result.gateway->ok && answered;

  // The probe is rebuilt here only for its address and key, which name the target in a symptom.
  auto symptoms = verify_symptoms(request.tool, result.cli, result.gateway,
                                  configured ? std::optional(probe_request_of(result.config)) : std::nullopt);
  if (!configured) {
    Symptom missing;
    missing.kind = SymptomKind::not_configured;
    missing.tool = request.tool;
    symptoms.push_back(missing);
  }
  if (auto real = real_run_symptom(request.tool, result.real_run, result.config)) symptoms.push_back(*real);
  // Host details are gathered only when there is something to explain; without symptoms diagnoses
  // stays empty.
  if (!symptoms.empty()) {
    DiagnoseHost host = diagnose_host(ctx.env);
    Env terminal;
    terminal.vars = fresh;
    host.proxies = proxy_settings(terminal);  // the tool's proxies, not this program's
    result.diagnoses = diagnose(DiagnoseRequest{symptoms, std::nullopt}, ctx.config, host);
  }
  return result;
}

}  // namespace qv

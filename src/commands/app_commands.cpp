// Commands about the program itself: identity, configuration and openers.
#include "platform/opener.hpp"
#include "commands/registry.hpp"
#include "core/platform.hpp"

namespace qv {

namespace {

// Answers the page's questions about the program and opens links outside it. Each argument struct
// turns the request's JSON into the typed value its handler takes, so a missing or wrong field is
// dealt with in `read`. The two information commands only read the app state. The three open
// commands go through the state's opener; the mail and system ones first build their link from the
// preset, and an error there ends the command before anything is opened.
struct OpenExternalArgs {
  std::string url;
  static OpenExternalArgs read(const json& a) { return {jr::req_str(a, "", "url")}; }
};

struct OpenSystemUriArgs {
  std::string uri;  // one of the names `is_system_uri_name` knows
  static OpenSystemUriArgs read(const json& a) {
    // Gives a known name back unchanged, because the field stays a string and `system_uri_for`
    // maps it later; `windows_region_settings` returns itself, while a name like `foo` gives
    // nullopt.
    auto known = [](const std::string& name) { return is_system_uri_name(name) ? std::optional(name) : std::nullopt; };
    return {jr::req_variant(a, "", "uri", known, "`ms_store_codex_app` or `windows_region_settings`")};
  }
};

// The page gives the words; the address is the preset's, so the page cannot mail anywhere else.
struct SupportMailArgs {
  std::string subject;
  std::string body;
  static SupportMailArgs read(const json& a) { return {jr::req_str(a, "", "subject"), jr::req_str(a, "", "body")}; }
};

Result<json> get_app_info(const NoArgs&, CommandContext& ctx) {
  const AppState& s = *ctx.state;
  json info;
  info["name"] = kPackageName;
  info["version"] = kVersion;
  info["platform"] = platform_name(kBuildPlatform);
  info["arch"] = kBuildArch;
  info["localeHint"] = locale_hint(s.env);
  info["configSource"] = config_source_name(s.config_source);
  info["logDir"] = s.log_dir;
  return info;
}

Result<json> get_app_config(const NoArgs&, CommandContext& ctx) { return app_config_to_json(ctx.state->config); }

Result<Unit> open_external(const OpenExternalArgs& args, CommandContext& ctx) {
  return open_web_link(*ctx.state->opener, args.url);
}

Result<Unit> open_support_mail(const SupportMailArgs& args, CommandContext& ctx) {
  const std::string& address = ctx.state->config.support.email;
  // Checked before the link is built, so a preset without an address gives a clear error instead
  // of a mail with no recipient.
  if (address.empty()) return AppError::invalid_input("the preset names no support mail address");
  QV_TRY(link, support_mail_link(address, args.subject, args.body));
  return ctx.state->opener->open(link.value());
}

Result<Unit> open_system_uri(const OpenSystemUriArgs& args, CommandContext& ctx) {
  // The page picks only the name; platform and store product id come from the build and the
  // preset.
  QV_TRY(uri, system_uri_for(kBuildPlatform, args.uri, ctx.state->config.codex_app.store_product_id));
  return ctx.state->opener->open(uri.value());
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
  registry.add("get_app_info", get_app_info);
  registry.add("get_app_config", get_app_config);
  registry.add("open_external", open_external);
  registry.add("open_system_uri", open_system_uri);
  registry.add("open_support_mail", open_support_mail);
}

}  // namespace qv

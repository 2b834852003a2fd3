// Commands about the program itself: identity, configuration and openers.
#include "app/opener.hpp"
#include "commands/registry.hpp"
#include "core/platform.hpp"

namespace qv {

namespace {

Result<json> get_app_info(const Args&, CommandContext& ctx) {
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

Result<json> get_app_config(const Args&, CommandContext& ctx) {
  return app_config_to_json(ctx.state->config);
}

Result<json> open_external(const Args& args, CommandContext& ctx) {
  auto opened = open_web_link(*ctx.state->opener, args.string("url"));
  if (!opened) return opened.error();
  return json(nullptr);
}

Result<json> open_system_uri(const Args& args, CommandContext& ctx) {
  std::string name = args.string("uri");
  if (!is_system_uri_name(name))
    args.fail("uri", "unknown variant `" + name +
                         "`, expected `ms_store_codex_app` or `windows_region_settings`");
  auto uri = system_uri_for(kBuildPlatform, name, ctx.state->config.codex_app.store_product_id);
  if (!uri) return uri.error();
  auto opened = ctx.state->opener->open(uri.value());
  if (!opened) return opened.error();
  return json(nullptr);
}

}  // namespace

void register_app_commands(CommandRegistry& registry) {
  registry.add("get_app_info", get_app_info);
  registry.add("get_app_config", get_app_config);
  registry.add("open_external", open_external);
  registry.add("open_system_uri", open_system_uri);
}

}  // namespace qv

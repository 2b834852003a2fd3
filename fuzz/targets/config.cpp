// The configuration loader: a resource file or user override that is not
// what the program expects is ignored with a warning, never fatal.
// Input: the override file (app-config.json in the configuration folder).
#include "core/json_input.hpp"
#include "fuzz/target.hpp"

using namespace qv;

QV_FUZZ_TARGET(config) {
  const std::string_view input = fuzz::text(data, size);
  const auto dir = fuzz::scratch_dir() / "config";
  fuzz::write_file(dir / "app-config.json", input);
  auto loaded = load_app_config("", dir.string());
  QV_FUZZ_CHECK("config", loaded.ok(), "the override made loading fail");
  app_config_to_json(loaded->config).dump();

  // The reader on its own, and a written configuration read back unchanged.
  if (auto value = parse_json_text(input)) {
    if (auto config = app_config_from_json(*value)) {
      const json written = app_config_to_json(*config);
      auto back = app_config_from_json(written);
      QV_FUZZ_CHECK("config", back.ok(), "a written configuration does not read back");
      QV_FUZZ_CHECK("config", app_config_to_json(*back) == written, "a configuration changes when read back");
    }
  }
  return 0;
}

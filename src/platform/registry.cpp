/*
 * Finds one environment value by going through what values() returns for the scope, and hands out
 * its expanded text. value() is virtual, so user_value and machine_value use a subclass's direct
 * lookup where it has one.
 */
#include "platform/registry.hpp"

#include "core/env.hpp"

namespace qv {

std::optional<RegistryValue> RegistryEnvironment::value(RegistryScope scope, const std::string& name) {
  for (auto& v : values(scope))
    if (same_env_name(Platform::windows, v.name, name)) return std::move(v);
  return std::nullopt;
}

std::optional<std::string> RegistryEnvironment::user_value(const std::string& name) {
  auto v = value(RegistryScope::user, name);
  if (!v) return std::nullopt;
  return v->expanded;
}

std::optional<std::string> RegistryEnvironment::machine_value(const std::string& name) {
  auto v = value(RegistryScope::machine, name);
  if (!v) return std::nullopt;
  return v->expanded;
}

}  // namespace qv

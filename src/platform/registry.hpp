#pragma once
// The Windows registry: the user and machine environment keys, and reading any
// key's values. Only a Windows build has a real registry; tests pass fakes to
// exercise the Windows rules.
#include <memory>
#include <optional>
#include <string>

#include "core/result.hpp"
#include "process/runner.hpp"

namespace qv {

class RegistryEnvironment {
 public:
  virtual ~RegistryEnvironment() = default;
  virtual std::optional<std::string> user_value(const std::string& name) = 0;
  virtual std::optional<std::string> machine_value(const std::string& name) = 0;
};

// Any key's values: the class keys that register URL protocols, for one.
class RegistryReader {
 public:
  virtual ~RegistryReader() = default;
  // The value `name` of `key` (a full path such as "HKCU\\Software\\Classes\\ccswitch"); the
  // empty name is the key's default value. Absent when the key or the value does not exist.
  virtual std::optional<std::string> value(const std::string& key, const std::string& name) = 0;
};

inline constexpr const char* kUserEnvironmentKey = "HKCU\\Environment";
inline constexpr const char* kMachineEnvironmentKey =
    "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The same keys, with the changes the repairs make.
class RegistryEditor : public RegistryEnvironment {
 public:
  // Writes a user value as REG_EXPAND_SZ.
  virtual Status set_user_expand_value(const std::string& name, const std::string& value) = 0;
  virtual Status delete_user_value(const std::string& name) = 0;
  // Runs reg.exe elevated, so Windows shows its own administrator prompt; a
  // refused prompt is a failure.
  virtual Status delete_machine_value(const std::string& name) = 0;
  // Runs the program that broadcasts WM_SETTINGCHANGE for "Environment".
  virtual Result<RunOutput> broadcast_environment_change() = 0;
};

// The real registry for this build, or null where there is none.
std::shared_ptr<RegistryEditor> make_registry_editor();

}  // namespace qv

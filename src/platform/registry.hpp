#pragma once
// The Windows registry: the user and machine environment keys, and reading any
// key's values. Only a Windows build has a real registry; tests pass fakes to
// exercise the Windows rules.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qv {

enum class RegistryScope { user, machine };

// One value of an environment key. A REG_EXPAND_SZ value keeps references such
// as %USERPROFILE% in its stored text; programs see it expanded.
struct RegistryValue {
  std::string name;      // as the key spells it
  std::string raw;       // the stored text: what a repair rewrites
  std::string expanded;  // with this process's variables put in; equals raw unless expandable
  bool expandable = false;  // REG_EXPAND_SZ (else REG_SZ)

  // A value stored as REG_SZ: nothing to expand.
  static RegistryValue plain(std::string name, std::string text) {
    return {name, text, text, false};
  }
  bool operator==(const RegistryValue&) const = default;
};

class RegistryEnvironment {
 public:
  virtual ~RegistryEnvironment() = default;
  // Every text value of the key (other types are not environment variables).
  virtual std::vector<RegistryValue> values(RegistryScope scope) = 0;
  // One value by name, ignoring case as the registry does.
  virtual std::optional<RegistryValue> value(RegistryScope scope, const std::string& name);

  // The text a program started now sees: the expanded form.
  std::optional<std::string> user_value(const std::string& name);
  std::optional<std::string> machine_value(const std::string& name);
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
  // Writes a user value as REG_EXPAND_SZ; `raw` is stored as given, references unexpanded.
  virtual Status set_user_expand_value(const std::string& name, const std::string& raw) = 0;
  virtual Status delete_user_value(const std::string& name) = 0;
  // Runs reg.exe elevated, so Windows shows its own administrator prompt; a
  // refused prompt is a failure.
  virtual Status delete_machine_value(const std::string& name) = 0;
  // Tells running programs (Explorer above all, which starts new terminals)
  // that the environment keys changed, so that what they start next sees it.
  // A failure names its reason; the change itself stands either way.
  virtual Status broadcast_environment_change() = 0;
};

// The real registry for this build, or null where there is none.
std::shared_ptr<RegistryEditor> make_registry_editor();
// Reading any key of the real registry (HKCU, HKCR or HKLM paths); null where there is none.
std::shared_ptr<RegistryReader> make_registry_reader();

}  // namespace qv

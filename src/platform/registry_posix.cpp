#include "platform/registry.hpp"

namespace qv {

std::shared_ptr<RegistryEditor> make_registry_editor() {
  // Only a Windows build has a registry.
  return nullptr;
}

std::shared_ptr<RegistryReader> make_registry_reader() { return nullptr; }

}  // namespace qv

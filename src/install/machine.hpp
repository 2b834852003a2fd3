#pragma once
#include <memory>

#include "app/state.hpp"
#include "install/install.hpp"

namespace qv::install {

// This machine, as the running program sees it: the build platform, a new
// terminal's PATH, npm's prefix, the mirror probe and the download folder.
class LocalInstallMachine : public InstallMachine {
 public:
  explicit LocalInstallMachine(const AppState& state) : state_(state) {}
  Platform platform() const override { return kBuildPlatform; }
  std::optional<std::string> find_brew() override;
  std::optional<std::string> find_npm() override;
  std::optional<std::string> npm_prefix() override;
  std::pair<MirrorEntry, MirrorEntry> choose_mirrors(const std::optional<std::string>& excluded) override;
  std::string download_dir() override;

 private:
  const AppState& state_;
};

}  // namespace qv::install

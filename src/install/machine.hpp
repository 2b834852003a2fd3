#pragma once
#include <memory>

#include "config/app_config.hpp"
#include "core/env.hpp"
#include "install/install.hpp"
#include "net/http_client.hpp"

namespace qv::install {

// This machine, as the running program sees it: the build platform, a new
// terminal's PATH, npm's prefix, the mirror probe and the download folder.
class LocalInstallMachine : public InstallMachine {
 public:
  // What of the running program it reads; all of it outlives the machine.
  struct Sources {
    const AppConfig& config;
    const Env& env;
    std::shared_ptr<const net::HttpClient> http;  // null: the first mirrors, unprobed
    std::string cache_dir;                        // "" when unknown
  };
  explicit LocalInstallMachine(Sources sources) : state_(std::move(sources)) {}
  Platform platform() const override { return kBuildPlatform; }
  std::optional<std::string> find_brew() override;
  std::optional<std::string> find_npm() override;
  std::optional<std::string> npm_prefix() override;
  std::pair<MirrorEntry, MirrorEntry> choose_mirrors(const std::optional<std::string>& excluded) override;
  std::string download_dir() override;

 private:
  Sources state_;
};

}  // namespace qv::install

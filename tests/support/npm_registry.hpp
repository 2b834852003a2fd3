#pragma once
// The test npm registry (tests/support/npm-registry.mjs) run by the real node
// program: serves a Codex and a Claude Code test package that print a version.
#include <string>
#include <thread>

#include "process/runner.hpp"

namespace qv::test {

class NpmRegistry {
 public:
  // `stall`: tarball requests get their headers and then nothing.
  explicit NpmRegistry(bool stall = false);
  ~NpmRegistry();
  NpmRegistry(const NpmRegistry&) = delete;
  NpmRegistry& operator=(const NpmRegistry&) = delete;

  // "http://127.0.0.1:PORT/", or "" when it did not start.
  const std::string& url() const { return url_; }

 private:
  CancelSignal stop_;
  std::thread thread_;
  std::string url_;
};

}  // namespace qv::test

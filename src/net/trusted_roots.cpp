#include "net/trusted_roots.hpp"

#include <map>
#include <mutex>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/logging.hpp"
#include "core/embedded.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"
#include "net/tls_trust.hpp"

namespace qv::net {

namespace {

struct ExtraSource {
  std::string variable;
  std::string path;
};

std::optional<ExtraSource> extra_source(const Env& env) {
  for (const char* name : {"QUILLMARSH_EXTRA_CA_CERTS", "NODE_EXTRA_CA_CERTS"}) {
    std::string value = env.get_or_empty(name);
    if (!value.empty()) return ExtraSource{name, value};
  }
  return std::nullopt;
}

std::string extra_certificates(const Env& env) {
  auto source = extra_source(env);
  if (!source) return "";
  auto warn = [&](const std::string& cause) {
    log::get("net")->warn("ignoring extra CA certificates from {} ({}): {}", source->variable,
                          redact(source->path), cause);
  };
  auto text = read_regular_file(source->path);
  if (!text || !*text) {
    warn(text ? "no such file" : redact(text.error().message()));
    return "";
  }
  auto certs = pem_certificates(**text);
  if (certs.empty()) {
    warn("no PEM certificate in the file");
    return "";
  }
  log::get("net")->info("trusting {} extra CA certificate(s) from {}", certs.size(),
                        source->variable);
  std::string bundle;
  for (const auto& cert : certs) bundle += cert;
  return bundle;
}

// Every client of a run trusts the same extra file: read and check it once
// per variable and path.
std::string cached_extra_certificates(const Env& env) {
  static std::mutex mutex;
  static std::map<std::pair<std::string, std::string>, std::string> cache;
  auto source = extra_source(env);
  if (!source) return "";
  std::lock_guard lock(mutex);
  auto key = std::make_pair(source->variable, source->path);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, extra_certificates(env)).first;
  return it->second;
}

}  // namespace

size_t count_pem_certificates(const std::string& pem) { return pem_certificates(pem).size(); }

Result<std::string> trusted_roots_pem(const Env& env) {
  std::string pem(embedded::public_roots_pem());
  // The built-in set comes from our own build; a marker count is enough to
  // know it is there, curl parses it on the first TLS connection.
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string::npos)
    return AppError::network("the built-in root certificates cannot be read");
  if (pem.back() != '\n') pem += '\n';
  pem += cached_extra_certificates(env);
  return pem;
}

}  // namespace qv::net

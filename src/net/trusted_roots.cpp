#include "net/trusted_roots.hpp"

#include <map>
#include <mutex>

#include <openssl/pem.h>
#include <openssl/x509.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "core/logging.hpp"
#include "core/embedded.hpp"
#include "core/files.hpp"
#include "core/redact.hpp"

namespace qv::net {

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;
using X509Ptr = std::unique_ptr<X509, decltype(&X509_free)>;

std::vector<X509Ptr> read_certificates(const std::string& pem) {
  std::vector<X509Ptr> certs;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!in) return certs;
  while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr))
    certs.emplace_back(cert, X509_free);
  return certs;
}

// Re-encodes certificates so that nothing else in the file (keys, comments,
// a broken block) reaches the bundle the TLS layer parses.
std::string write_certificates(const std::vector<X509Ptr>& certs) {
  BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
  if (!out) return "";
  for (const auto& cert : certs) PEM_write_bio_X509(out.get(), cert.get());
  char* data = nullptr;
  long size = BIO_get_mem_data(out.get(), &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : "";
}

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
  auto certs = read_certificates(**text);
  if (certs.empty()) {
    warn("no PEM certificate in the file");
    return "";
  }
  log::get("net")->info("trusting {} extra CA certificate(s) from {}", certs.size(),
                        source->variable);
  return write_certificates(certs);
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

size_t count_pem_certificates(const std::string& pem) { return read_certificates(pem).size(); }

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

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include "net/tls_trust.hpp"

namespace qv::net {

struct TrustStore {
  X509_STORE* store = nullptr;
  ~TrustStore() { X509_STORE_free(store); }
};

namespace {

using BioPtr = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Hands every TLS connection the client's own certificate store.
CURLcode install_store(CURL*, void* ssl_ctx, void* store) {
  SSL_CTX_set1_cert_store(static_cast<SSL_CTX*>(ssl_ctx), static_cast<TrustStore*>(store)->store);
  return CURLE_OK;
}

}  // namespace

// An OpenSSL store with the flags curl sets on a store it builds itself. The
// whole public set costs more to parse than a local TLS handshake, hence once.
std::shared_ptr<TrustStore> parse_trust_store(const std::string& pem_text) {
  auto trust = std::make_shared<TrustStore>();
  trust->store = X509_STORE_new();
  X509_STORE_set_flags(trust->store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
  BioPtr pem(BIO_new_mem_buf(pem_text.data(), static_cast<int>(pem_text.size())), BIO_free);
  while (X509* cert = PEM_read_bio_X509(pem.get(), nullptr, nullptr, nullptr)) {
    X509_STORE_add_cert(trust->store, cert);
    X509_free(cert);
  }
  ERR_clear_error();  // the end of the text reads as an error
  return trust;
}

// Servers are checked against the parsed store; curl loads no file, directory
// or blob of its own for them. The blob stays for an https proxy, whose
// connection curl sets up separately.
void apply_trust(CURL* easy, const std::string& roots, TrustStore* store) {
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, &install_store);
  curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, store);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAPATH, nullptr);
}

std::vector<std::string> pem_certificates(const std::string& pem) {
  std::vector<std::string> blocks;
  BioPtr in(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!in) return blocks;
  while (X509* cert = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
    BioPtr out(BIO_new(BIO_s_mem()), BIO_free);
    if (out && PEM_write_bio_X509(out.get(), cert)) {
      char* data = nullptr;
      long size = BIO_get_mem_data(out.get(), &data);
      if (size > 0) blocks.emplace_back(data, static_cast<size_t>(size));
    }
    X509_free(cert);
  }
  ERR_clear_error();
  return blocks;
}

}  // namespace qv::net

#include <windows.h>
#include <wincrypt.h>

#include <optional>
#include <string_view>

#include "net/tls_trust.hpp"

namespace qv::net {

// Schannel takes the roots as PEM text and builds its own chain engine from
// them for every connection; there is nothing to parse ahead.
struct TrustStore {};

std::shared_ptr<TrustStore> parse_trust_store(const std::string&) { return std::make_shared<TrustStore>(); }

void apply_trust(CURL* easy, const std::string& roots, TrustStore*) {
  curl_blob blob{const_cast<char*>(roots.data()), roots.size(), CURL_BLOB_NOCOPY};
  curl_easy_setopt(easy, CURLOPT_CAINFO, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAPATH, nullptr);
  curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  curl_easy_setopt(easy, CURLOPT_PROXY_CAINFO_BLOB, &blob);
  // With roots of its own, Schannel would otherwise also ask the network
  // whether each certificate was revoked, which an office proxy or a local
  // authority cannot answer; the Linux build does not ask either.
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  curl_easy_setopt(easy, CURLOPT_PROXY_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
}

namespace {

constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----";
constexpr std::string_view kEnd = "-----END CERTIFICATE-----";

// The DER bytes of one PEM block's base64 body, when it is a certificate CryptoAPI can read.
std::optional<std::string> certificate_der(std::string_view block) {
  DWORD size = 0;
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                            &size, nullptr, nullptr) || size == 0)
    return std::nullopt;
  std::string der(size, '\0');
  if (!CryptStringToBinaryA(block.data(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER,
                            reinterpret_cast<BYTE*>(der.data()), &size, nullptr, nullptr))
    return std::nullopt;
  der.resize(size);
  PCCERT_CONTEXT cert = CertCreateCertificateContext(X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
                                                     static_cast<DWORD>(der.size()));
  if (!cert) return std::nullopt;
  CertFreeCertificateContext(cert);
  return der;
}

std::string pem_block(const std::string& der) {
  DWORD size = 0;
  const DWORD flags = CRYPT_STRING_BASE64HEADER;
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()), flags, nullptr,
                       &size);
  std::string text(size, '\0');
  CryptBinaryToStringA(reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()), flags, text.data(),
                       &size);
  text.resize(size);
  // Line ends as the rest of the bundle has them.
  std::string out;
  for (char c : text)
    if (c != '\r') out += c;
  return out;
}

}  // namespace

std::vector<std::string> pem_certificates(const std::string& pem) {
  std::vector<std::string> blocks;
  size_t at = 0;
  while ((at = pem.find(kBegin, at)) != std::string::npos) {
    size_t end = pem.find(kEnd, at);
    if (end == std::string::npos) break;
    end += kEnd.size();
    if (auto der = certificate_der(std::string_view(pem).substr(at, end - at))) blocks.push_back(pem_block(*der));
    at = end;
  }
  return blocks;
}

}  // namespace qv::net

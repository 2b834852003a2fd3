#pragma once
// How a transfer is told which roots to trust, and the reading of PEM
// certificates, with the platform's own TLS library: OpenSSL on Linux,
// Schannel and CryptoAPI on Windows.
#include <memory>
#include <string>
#include <vector>

#include <curl/curl.h>

namespace qv::net {

// The roots parsed once for every connection of a client (what parsing means
// is the TLS library's business; Schannel takes the PEM text itself).
struct TrustStore;
std::shared_ptr<TrustStore> parse_trust_store(const std::string& pem);

// Trust only `roots` (the same text `store` was parsed from) for the server
// and for an https proxy; nothing of the system's own, no revocation lookups
// (so a closed office network behaves as it does on every platform).
void apply_trust(CURL* easy, const std::string& roots, TrustStore* store);

// The certificates of a PEM text, each re-encoded as one PEM block, so that
// nothing else in a file (keys, comments, a broken block) reaches a bundle.
std::vector<std::string> pem_certificates(const std::string& pem);

}  // namespace qv::net

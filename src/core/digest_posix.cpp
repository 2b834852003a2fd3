/*
 * Computes SHA-256, random bytes and a constant-time comparison through libcrypto. A digest object
 * owns one context: the constructor starts it, update feeds it, and hex finishes it, so no update
 * may follow hex.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "core/digest.hpp"
#include "core/text.hpp"

namespace qv {

struct Sha256::State {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  // Also runs when the Sha256 constructor throws, as state_ is complete by then; freeing a null
  // context does nothing.
  ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  if (!state_->context || EVP_DigestInit_ex(state_->context, EVP_sha256(), nullptr) != 1)
    throw std::runtime_error("SHA-256 is not available");
}

// Defined here because unique_ptr needs the complete State to delete it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(state_->context, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  unsigned char bytes[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(state_->context, bytes, &size);
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

void random_bytes(unsigned char* out, size_t size) {
  if (RAND_bytes(out, static_cast<int>(size)) != 1) throw std::runtime_error("no random bytes");
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  // CRYPTO_memcmp needs equal lengths, so texts of different length are told apart at once; only
  // the contents are compared in constant time.
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace qv

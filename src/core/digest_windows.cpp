/*
 * Computes SHA-256, random bytes and a constant-time comparison through BCrypt. Each digest object
 * owns a hash handle made from one shared provider, which stays open for the life of the process.
 * Update feeds the hash and hex finishes it, so no update may follow hex.
 */
#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <stdexcept>

#include "core/digest.hpp"
#include "core/text.hpp"

namespace qv {

namespace {

// Success and informational codes are zero or positive; warnings and errors have the top bit set
// and are negative.
bool succeeded(NTSTATUS status) { return status >= 0; }

// Opened once and shared: a provider handle is safe to use from any thread.
BCRYPT_ALG_HANDLE sha256_provider() {
  // The initialiser runs once even when threads race. A failed open is remembered as null, so each
  // later Sha256 constructor throws.
  static BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE opened = nullptr;
    if (!succeeded(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) opened = nullptr;
    return opened;
  }();
  return provider;
}

}  // namespace

struct Sha256::State {
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~State() {
    // Null when the constructor threw before a hash was made.
    if (hash) BCryptDestroyHash(hash);
  }
};

Sha256::Sha256() : state_(std::make_unique<State>()) {
  BCRYPT_ALG_HANDLE provider = sha256_provider();
  if (!provider || !succeeded(BCryptCreateHash(provider, &state_->hash, nullptr, 0, nullptr, 0, 0)))
    throw std::runtime_error("SHA-256 is not available");
}

Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) {
  // BCryptHashData takes at most 4 GiB a call.
  while (!bytes.empty()) {
    // Pieces of at most 1 GiB fit a ULONG: 2.5 GiB goes in as 1, 1 and 0.5 GiB.
    ULONG piece = static_cast<ULONG>(std::min<size_t>(bytes.size(), 1u << 30));
    BCryptHashData(state_->hash, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())), piece, 0);
    bytes.remove_prefix(piece);
  }
}

std::string Sha256::hex() {
  // BCryptFinishHash wants a buffer of exactly the hash's length, 32 bytes for SHA-256, which
  // gives 64 hex digits.
  unsigned char bytes[32];
  BCryptFinishHash(state_->hash, bytes, sizeof bytes, 0);
  return to_hex(std::string_view(reinterpret_cast<const char*>(bytes), sizeof bytes));
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 digest;
  digest.update(bytes);
  return digest.hex();
}

void random_bytes(unsigned char* out, size_t size) {
  // The system-preferred flag requires a null algorithm handle.
  if (!succeeded(BCryptGenRandom(nullptr, out, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
    throw std::runtime_error("no random bytes");
}

bool equal_in_constant_time(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  // Gathers differing bits without an early exit: 'a' against 'c' leaves 2, and no later byte can
  // clear it.
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  // Through a volatile so the loop is not cut short by the optimiser.
  volatile unsigned char result = difference;
  return result == 0;
}

}  // namespace qv

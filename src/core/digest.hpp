#pragma once
// SHA-256 and random bytes from the platform's own cryptography: OpenSSL's
// libcrypto on Linux (already there for libcurl), BCrypt on Windows.
#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace qv {

// An incremental SHA-256, for files read or downloaded piece by piece.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest as 64 lower-case hex digits; the object is spent afterwards.
  std::string hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// SHA-256 of `bytes` as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);

// Fills `out` from the system's cryptographic random source.
void random_bytes(unsigned char* out, size_t size);

// Compares in time that does not depend on where the texts differ (tokens).
bool equal_in_constant_time(std::string_view a, std::string_view b);

}  // namespace qv

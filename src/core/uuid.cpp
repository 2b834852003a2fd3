/*
 * Makes a random UUID by filling sixteen bytes, overwriting the version and variant bits, and
 * cutting their hexadecimal text into groups.
 */
#include "core/uuid.hpp"


#include "core/digest.hpp"
#include "core/text.hpp"

namespace qv {

std::string random_uuid() {
  unsigned char b[16];
  random_bytes(b, sizeof b);
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  std::string hex = to_hex(std::string_view(reinterpret_cast<const char*>(b), sizeof b));
  // The 32 digits split as 8-4-4-4-12.
  return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
         hex.substr(20);
}

}  // namespace qv

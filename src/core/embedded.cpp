/*
 * Inflates the packed certificates on the first call; the static string keeps returned views
 * valid.
 */
#include "core/embedded.hpp"

#include <string>

#include "core/brotli.hpp"

namespace qv::embedded {

std::string_view public_roots_pem() {
  static const std::string pem = inflate_brotli(public_roots_pem_packed());
  return pem;
}

}  // namespace qv::embedded

#pragma once
#include <string>

#include "core/env.hpp"
#include "core/result.hpp"

namespace qv::net {

// The certificates every HTTP client trusts, as one PEM text: the public web
// roots built into the program, followed by the certificates of the file named
// by QUILLMARSH_EXTRA_CA_CERTS (or, when that is unset, NODE_EXTRA_CA_CERTS).
// Extra certificates are only ever added; a file that cannot be read or holds
// no certificate is logged as a warning and ignored. Fails when the built-in
// roots hold no certificate.
Result<std::string> trusted_roots_pem(const Env& env);

// Number of PEM certificates in a text (0 when none can be read).
size_t count_pem_certificates(const std::string& pem);

}  // namespace qv::net

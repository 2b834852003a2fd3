// A published checksum list (SHASUMS256.txt): the digest it gives for a file.
// Input: the file name, a NUL, the list.
#include "fuzz/target.hpp"
#include "install/release.hpp"
#include "net/download.hpp"

using namespace qv;

QV_FUZZ_TARGET(checksum) {
  auto [name, list] = fuzz::split_at_nul(fuzz::text(data, size));
  if (auto digest = install::checksum_for(list, name)) {
    QV_FUZZ_CHECK("checksum", digest->size() == 64, "digest of the wrong length: " + *digest);
    for (char c : *digest)
      QV_FUZZ_CHECK("checksum", (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'), "digest not lower-case hex");
    QV_FUZZ_CHECK("checksum", net::digests_match(*digest, "sha256:" + *digest), "digest does not match itself");
  }
  net::normalize_digest(list);
  net::file_name_problem(std::string(name));
  return 0;
}

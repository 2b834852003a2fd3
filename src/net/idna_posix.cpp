/*
 * Converts host names to ASCII and looks for right-to-left characters through the linked ICU
 * library. Conversions share one UTS #46 handle opened on first use; the direction check needs no
 * handle and works even if that opening failed.
 */
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/utf8.h>

#include <climits>

#include "net/idna.hpp"

namespace qv {

namespace {

const UIDNA* uts46() {
  // Immutable once opened and safe to share between threads.
  static const UIDNA* idna = [] {
    UErrorCode error = U_ZERO_ERROR;
    UIDNA* opened = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                        UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                    &error);
    // A failed opening is remembered as null, so later conversions return nullopt without trying
    // again.
    return U_FAILURE(error) ? nullptr : opened;
  }();
  return idna;
}

}  // namespace

std::optional<std::string> icu_to_ascii(std::string_view name) {
  const UIDNA* idna = uts46();
  // The cap keeps the buffer size below, twice the name plus 64, within the int32_t that ICU
  // takes.
  if (!idna || name.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(name.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // Reset on each pass, because ICU functions return at once when handed a failure code.
    UErrorCode error = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &error);
    if (error == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow ICU returns the full length needed, so the second pass has room, with one byte
      // for the terminator.
      out.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(error)) return std::nullopt;
    // The checks the URL Standard switches off.
    constexpr uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                  UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                  UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool is_bidi_domain(std::string_view name) {
  for (size_t i = 0; i < name.size();) {
    UChar32 c;
    U8_NEXT(name.data(), i, name.size(), c);
    // U8_NEXT gives a negative value for malformed UTF-8; U+FFFD stands in and is not
    // right-to-left.
    UCharDirection d = u_charDirection(c < 0 ? 0xFFFD : c);
    if (d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC || d == U_ARABIC_NUMBER) return true;
  }
  return false;
}

}  // namespace qv

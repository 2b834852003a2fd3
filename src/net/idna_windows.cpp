// Windows 10 1903+ carries ICU as the system's icu.dll, with the C functions
// under their plain names. It is loaded from System32 on first use; without
// it (older Windows, Wine) a non-ASCII host name cannot be converted and is
// refused as the URL parser refuses any name ICU rejects.
#include <windows.h>

#include <climits>
#include <cstdint>
#include <mutex>

#include "net/idna.hpp"

namespace qv {

namespace {

// The few ICU declarations used, as icu.h and the ICU headers give them.
struct UIDNA;
using UErrorCode = int;
using UChar32 = int32_t;
// The DLL writes through a pointer to this struct, so field order and widths must match ICU's own
// layout, 16 bytes in total.
struct UIDNAInfo {
  int16_t size;
  int8_t isTransitionalDifferent;
  int8_t reservedB3;
  uint32_t errors;
  int32_t reservedI2;
  int32_t reservedI3;
};
// ICU warnings are negative and errors positive, which is why failure is tested as greater than
// this value.
constexpr UErrorCode kZeroError = 0;
constexpr UErrorCode kBufferOverflow = 15;
constexpr uint32_t kCheckBidi = 4, kCheckContextJ = 8, kNontransitionalToAscii = 0x10,
                   kNontransitionalToUnicode = 0x20;
constexpr uint32_t kErrorEmptyLabel = 1, kErrorLabelTooLong = 2, kErrorDomainNameTooLong = 4,
                   kErrorLeadingHyphen = 8, kErrorTrailingHyphen = 0x10, kErrorHyphen34 = 0x20;
constexpr int kRightToLeft = 1, kArabicNumber = 5, kRightToLeftArabic = 13;

using OpenUts46 = UIDNA* (*)(uint32_t options, UErrorCode* error);
using NameToAscii = int32_t (*)(const UIDNA*, const char*, int32_t, char*, int32_t, UIDNAInfo*, UErrorCode*);
using CharDirection = int (*)(UChar32);

// Either all three members are null, or both functions are set and only uts46 may be null.
struct Icu {
  const UIDNA* uts46 = nullptr;
  NameToAscii name_to_ascii = nullptr;
  CharDirection char_direction = nullptr;
};

// The static is filled once, even with concurrent first callers, and a failed load is kept as
// well. The DLL is never freed, so the stored pointers stay valid for the life of the process.
const Icu& icu() {
  static Icu loaded = [] {
    Icu icu;
    HMODULE dll = LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!dll) return icu;
    auto open = reinterpret_cast<OpenUts46>(reinterpret_cast<void*>(GetProcAddress(dll, "uidna_openUTS46")));
    icu.name_to_ascii =
        reinterpret_cast<NameToAscii>(reinterpret_cast<void*>(GetProcAddress(dll, "uidna_nameToASCII_UTF8")));
    icu.char_direction =
        reinterpret_cast<CharDirection>(reinterpret_cast<void*>(GetProcAddress(dll, "u_charDirection")));
    // One missing export discards everything, so callers need to test only the member they use.
    if (!open || !icu.name_to_ascii || !icu.char_direction) return Icu{};
    UErrorCode error = kZeroError;
    icu.uts46 = open(kCheckBidi | kCheckContextJ | kNontransitionalToAscii | kNontransitionalToUnicode, &error);
    // Only conversion is lost here; char_direction stays set and is_bidi_domain keeps working.
    if (error > kZeroError) icu.uts46 = nullptr;
    return icu;
  }();
  return loaded;
}

// The next code point of UTF-8 text; 0xFFFD for a broken sequence (one byte consumed).
UChar32 next_code_point(std::string_view text, size_t& i) {
  // Going through unsigned char stops bytes of 0x80 and above from turning negative, which would
  // break the shifts and comparisons.
  auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  unsigned char lead = byte(i);
  // The high bits of the lead byte give the length: 110 means 2, 1110 means 3, 11110 means 4. A
  // stray continuation byte matches none and gets 0.
  int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > text.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For D7 90, 0xD7 & 0x1F is 0x17; shifted by 6
  // and joined with 0x10 it gives U+05D0.
  UChar32 c = length == 1 ? lead : lead & (0x7F >> length);
  for (int k = 1; k < length; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) {
      // Only the lead byte is skipped, so the byte that broke the sequence is read again as a
      // possible lead.
      ++i;
      return 0xFFFD;
    }
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  i += length;
  return c;
}

}  // namespace

std::optional<std::string> icu_to_ascii(std::string_view name) {
  const Icu& lib = icu();
  if (!lib.uts46 || name.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(name.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode error = kZeroError;
    // The size must be filled in before the call, since ICU rejects a struct that does not state
    // it.
    UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
    int32_t length = lib.name_to_ascii(lib.uts46, name.data(), static_cast<int32_t>(name.size()), out.data(),
                                       static_cast<int32_t>(out.size()), &info, &error);
    if (error == kBufferOverflow) {
      // The first buffer is a guess: 84 bytes for a 10-byte name. If it is too small, ICU reports
      // the length it needs and the second pass uses that.
      out.assign(static_cast<size_t>(length) + 1, '\0');
      continue;
    }
    if (error > kZeroError) return std::nullopt;
    constexpr uint32_t kIgnored = kErrorEmptyLabel | kErrorLabelTooLong | kErrorDomainNameTooLong |
                                  kErrorLeadingHyphen | kErrorTrailingHyphen | kErrorHyphen34;
    // Faults in the name itself arrive in info.errors while the error code still reports success,
    // so both have to be checked.
    if ((info.errors & ~kIgnored) != 0) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
  }
  return std::nullopt;
}

bool is_bidi_domain(std::string_view name) {
  const Icu& lib = icu();
  // Without the direction function uts46 is null too, so a name reported here as not bidi is still
  // refused by icu_to_ascii.
  if (!lib.char_direction) return false;
  for (size_t i = 0; i < name.size();) {
    int d = lib.char_direction(next_code_point(name, i));
    if (d == kRightToLeft || d == kRightToLeftArabic || d == kArabicNumber) return true;
  }
  return false;
}

}  // namespace qv

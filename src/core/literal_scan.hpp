#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

// Finds where any of a few short ASCII literals occurs, sixteen bytes at a time.
// Redaction uses it to start the regular-expression engine only where a rule
// could match at all: in a long log most bytes are far from any literal.
class LiteralScan {
 public:
  struct Literal {
    std::string text;   // ASCII, at least two bytes
    bool fold = false;  // ASCII letters match in either case
  };

  explicit LiteralScan(std::vector<Literal> literals);

  // The first position at or after `from` where one of the literals begins,
  // or std::string_view::npos.
  size_t find(std::string_view text, size_t from) const;

 private:
  bool literal_at(std::string_view text, size_t pos) const;
  // Bit i set: the first two bytes of a literal may begin at block[i].
  uint32_t pair_hits(const char* block) const;

  // The first two bytes of each literal as the compare sees them: a letter of
  // a folded literal is compared with bit 0x20 of the text's byte set.
  struct Pair {
#if defined(__SSE2__)
    __m128i byte[2];      // the byte, in every lane
    __m128i case_bit[2];  // 0x20 or 0, in every lane
#else
    uint8_t byte[2];
    uint8_t case_bit[2];  // 0x20 or 0
#endif
  };
  static constexpr size_t kMaxLiterals = 8;
  std::vector<Literal> literals_;
  Pair pairs_[kMaxLiterals] = {};
  size_t pair_count_ = 0;
};

}  // namespace qv

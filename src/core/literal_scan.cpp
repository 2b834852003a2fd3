/*
 * Searches text in two stages: pair_hits marks the positions in a block where the first two bytes
 * of some literal fit, and literal_at then compares whole literals at those positions only. The
 * constructor prepares both the folded literals and their byte pairs, and the search changes
 * neither. With SSE2 a block is compared in one go, otherwise byte by byte, with the same bit mask
 * as result.
 */
#include "core/literal_scan.hpp"

#include <cassert>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv {

namespace {

constexpr size_t kBlock = 16;

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Only letters may be folded: setting 0x20 on '@' (0x40) would turn it into a backtick (0x60).
char fold_byte(char c) { return is_ascii_letter(c) ? static_cast<char>(c | 0x20) : c; }

}  // namespace

LiteralScan::LiteralScan(std::vector<Literal> literals) : literals_(std::move(literals)) {
  // pairs_ is a fixed array with one entry per literal, so the count must stay within it.
  assert(literals_.size() <= kMaxLiterals);
  for (auto& literal : literals_) {
    assert(literal.text.size() >= 2);
    if (literal.fold)
      for (char& c : literal.text) c = fold_byte(c);
    Pair& pair = pairs_[pair_count_++];
    for (size_t i = 0; i < 2; ++i) {
      // (b | 0x20) == a lower-case letter holds exactly for that letter in either case.
      char case_bit = literal.fold && is_ascii_letter(literal.text[i]) ? 0x20 : 0;
#if defined(__SSE2__)
      pair.byte[i] = _mm_set1_epi8(literal.text[i]);
      pair.case_bit[i] = _mm_set1_epi8(case_bit);
#else
      pair.byte[i] = static_cast<uint8_t>(literal.text[i]);
      pair.case_bit[i] = static_cast<uint8_t>(case_bit);
#endif
    }
  }
}

bool LiteralScan::literal_at(std::string_view text, size_t pos) const {
  for (const auto& literal : literals_) {
    // Cannot wrap, since find passes only positions inside the text. A literal too long for the
    // remainder is skipped, as a shorter one may still fit.
    if (text.size() - pos < literal.text.size()) continue;
    bool same = true;
    for (size_t i = 0; same && i < literal.text.size(); ++i) {
      char c = text[pos + i];
      same = (literal.fold ? fold_byte(c) : c) == literal.text[i];
    }
    if (same) return true;
  }
  return false;
}

// `block` has kBlock + 1 readable bytes.
uint32_t LiteralScan::pair_hits(const char* block) const {
#if defined(__SSE2__)
  const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
  // Loaded one byte further on, so lane i holds block[i + 1], the partner of lane i in first.
  const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
  __m128i hits = _mm_setzero_si128();
  for (size_t i = 0; i < pair_count_; ++i) {
    const Pair& pair = pairs_[i];
    __m128i a = _mm_cmpeq_epi8(_mm_or_si128(first, pair.case_bit[0]), pair.byte[0]);
    __m128i b = _mm_cmpeq_epi8(_mm_or_si128(second, pair.case_bit[1]), pair.byte[1]);
    hits = _mm_or_si128(hits, _mm_and_si128(a, b));
  }
  return static_cast<uint32_t>(_mm_movemask_epi8(hits));
#else
  uint32_t hits = 0;
  for (size_t i = 0; i < kBlock; ++i)
    for (size_t p = 0; p < pair_count_; ++p) {
      const Pair& pair = pairs_[p];
      if (static_cast<uint8_t>(block[i] | pair.case_bit[0]) == pair.byte[0] &&
          static_cast<uint8_t>(block[i + 1] | pair.case_bit[1]) == pair.byte[1])
        hits |= 1u << i;
    }
  return hits;
#endif
}

size_t LiteralScan::find(std::string_view text, size_t from) const {
  const size_t size = text.size();
  if (from >= size) return std::string_view::npos;
  // Blocks of kBlock positions; a position passes when a literal's first two
  // bytes are there, and only those are checked whole.
  for (size_t pos = from; pos < size; pos += kBlock) {
    uint32_t hits;
    // The pair at position 15 reads byte 16, hence one byte more than the block.
    if (size - pos >= kBlock + 1) {
      hits = pair_hits(text.data() + pos);
    } else {
      // The end of the text: a padded copy, so no read goes past it.
      char padded[kBlock + 1] = {};
      std::memcpy(padded, text.data() + pos, size - pos);
      // Drops hits in the padding: with 5 bytes left the mask is 0x1F, keeping positions 0 to 4.
      hits = pair_hits(padded) & ((1u << (size - pos)) - 1);
    }
    // Clears the lowest set bit each round, so candidates are tried from left to right and the
    // first full match is the leftmost.
    for (; hits != 0; hits &= hits - 1) {
      size_t at = pos + static_cast<size_t>(__builtin_ctz(hits));
      if (literal_at(text, at)) return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace qv

#pragma once
// One name table per enum, written next to the enum's JSON form:
//
//   constexpr EnumNames<Severity, 3> kSeverityNames{{{
//       {Severity::info, "info"}, {Severity::warning, "warning"}, {Severity::blocking, "blocking"}}}};
//   static_assert(kSeverityNames.complete());
//
// `complete()` holds when entry i names the enumerator of value i, and, for an
// enum that ends in `count_`, every enumerator has an entry: reordering the enum
// (or extending one with `count_`) without its table does not compile, instead
// of silently changing the JSON.
#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace qv {

template <class E>
struct EnumName {
  E value;
  std::string_view name;
};

// True when the entries follow the enum's order: entry i holds the value i.
template <class Entries>
constexpr bool in_enum_order(const Entries& entries) {
  for (size_t i = 0; i < std::size(entries); ++i)
    if (static_cast<size_t>(entries[i].value) != i) return false;
  return true;
}

template <class E, size_t N>
struct EnumNames {
  std::array<EnumName<E>, N> entries;

  constexpr std::string_view name(E value) const { return entries[static_cast<size_t>(value)].name; }

  constexpr std::optional<E> parse(std::string_view name) const {
    for (const auto& entry : entries)
      if (entry.name == name) return entry.value;
    return std::nullopt;
  }

  constexpr bool complete() const {
    if constexpr (requires { E::count_; }) {
      if (N != static_cast<size_t>(E::count_)) return false;
    }
    return in_enum_order(entries);
  }
};

}  // namespace qv

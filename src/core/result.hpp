#pragma once
#include <type_traits>
#include <utility>
#include <variant>

#include "core/error.hpp"

namespace qv {

// A value or an AppError. Failures are values: nothing throws across a
// service or command boundary.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(AppError error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const AppError& error() const { return std::get<1>(v_); }

  // The value passed through `f`, or this failure unchanged.
  template <class F>
  auto map(F f) && -> Result<std::invoke_result_t<F, T&&>> {
    if (!ok()) return error();
    return f(std::move(*this).value());
  }
  // The Result `f` makes of the value, or this failure unchanged.
  template <class F>
  auto and_then(F f) && -> std::invoke_result_t<F, T&&> {
    if (!ok()) return error();
    return f(std::move(*this).value());
  }

 private:
  std::variant<T, AppError> v_;
};

struct Unit {
  bool operator==(const Unit&) const = default;
};
using Status = Result<Unit>;
inline Status ok_status() { return Unit{}; }

}  // namespace qv

// Evaluates a Result into `name`; a failure is returned from the calling function
// at once. `name` stays a Result: read its value with `*name` or `name->`.
#define QV_TRY(name, expr) \
  auto name = (expr);      \
  if (!name) return name.error()

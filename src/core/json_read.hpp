#pragma once
// Strict reading of JSON records: helpers that throw JsonReadError naming the
// member that is missing or of the wrong type. Catch it at the edge with
// read_record() and turn it into an AppError.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"

namespace qv::jr {

struct JsonReadError {
  std::string message;
};

inline std::string where(const std::string& path, const std::string& key) {
  return path.empty() ? key : path + "." + key;
}
inline std::string index_path(const std::string& path, size_t i) {
  return path + "[" + std::to_string(i) + "]";
}

[[noreturn]] inline void fail(const std::string& message) { throw JsonReadError{message}; }

inline const json& object_at(const json& v, const std::string& path) {
  if (!v.is_object()) fail("invalid type at " + (path.empty() ? "top level" : path) + ": expected an object");
  return v;
}

inline const json& member(const json& obj, const std::string& path, const std::string& key) {
  auto it = obj.find(key);
  if (it == obj.end()) fail("missing field `" + key + "` at " + (path.empty() ? "top level" : path));
  return *it;
}

inline const json* optional_member(const json& obj, const std::string& key) {
  auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

inline std::string as_string(const json& v, const std::string& path) {
  if (!v.is_string()) fail("invalid type at " + path + ": expected a string");
  return v.get<std::string>();
}

inline uint64_t as_u64(const json& v, const std::string& path,
                       uint64_t max = std::numeric_limits<uint64_t>::max()) {
  if (!v.is_number_unsigned() || v.get<uint64_t>() > max)
    fail("invalid value at " + path + ": expected an unsigned integer");
  return v.get<uint64_t>();
}

inline int64_t as_i64(const json& v, const std::string& path) {
  if (!v.is_number_integer()) fail("invalid value at " + path + ": expected an integer");
  return v.get<int64_t>();
}

inline bool as_bool(const json& v, const std::string& path) {
  if (!v.is_boolean()) fail("invalid type at " + path + ": expected a boolean");
  return v.get<bool>();
}

inline const json& as_array(const json& v, const std::string& path) {
  if (!v.is_array()) fail("invalid type at " + path + ": expected a list");
  return v;
}

inline std::string req_str(const json& obj, const std::string& path, const std::string& key) {
  return as_string(member(obj, path, key), where(path, key));
}

inline std::string opt_str(const json& obj, const std::string& path, const std::string& key) {
  const json* v = optional_member(obj, key);
  return v ? as_string(*v, where(path, key)) : std::string();
}

// A member that must be present and may be null.
inline std::optional<std::string> nullable_str(const json& obj, const std::string& path, const std::string& key) {
  const json& v = member(obj, path, key);
  if (v.is_null()) return std::nullopt;
  return as_string(v, where(path, key));
}

inline bool req_bool(const json& obj, const std::string& path, const std::string& key) {
  return as_bool(member(obj, path, key), where(path, key));
}

inline uint64_t req_u64(const json& obj, const std::string& path, const std::string& key,
                        uint64_t max = std::numeric_limits<uint64_t>::max()) {
  return as_u64(member(obj, path, key), where(path, key), max);
}

template <class F>
auto req_list(const json& obj, const std::string& path, const std::string& key, F read_item) {
  const std::string at = where(path, key);
  const json& v = as_array(member(obj, path, key), at);
  std::vector<decltype(read_item(v, at))> out;
  for (size_t i = 0; i < v.size(); ++i) out.push_back(read_item(v[i], index_path(at, i)));
  return out;
}

inline std::vector<std::string> req_str_list(const json& obj, const std::string& path, const std::string& key) {
  return req_list(obj, path, key, [](const json& v, const std::string& at) { return as_string(v, at); });
}

// A member that may be absent or null.
inline std::optional<std::string> optional_str(const json& obj, const std::string& path, const std::string& key) {
  const json* v = optional_member(obj, key);
  if (!v || v->is_null()) return std::nullopt;
  return as_string(*v, where(path, key));
}

// A member that must be an object, read by its record's own reader (one that
// returns a Result); the reader's complaint is passed on naming the member.
template <class T>
T req_record(const json& obj, const std::string& path, const std::string& key, Result<T> (*read)(const json&)) {
  const std::string at = where(path, key);
  const json& value = member(obj, path, key);
  if (!value.is_object()) fail("invalid type at `" + at + "`: expected an object");
  auto record = read(value);
  if (!record) fail("invalid `" + at + "`: " + record.error().text);
  return std::move(record).value();
}

// A member naming one variant of an enum; `parse` gives nothing for an unknown name.
template <class Parse>
auto req_variant(const json& obj, const std::string& path, const std::string& key, Parse parse,
                 const std::string& expected = "") {
  const std::string at = where(path, key);
  const std::string name = as_string(member(obj, path, key), at);
  auto value = parse(name);
  if (!value)
    fail("unknown variant `" + name + "` at " + at + (expected.empty() ? "" : ", expected " + expected));
  return *value;
}

// Runs a reader; a JsonReadError becomes the given kind of AppError.
template <class F>
auto read_record(F reader, AppError (*make_error)(std::string) = &AppError::serde)
    -> Result<decltype(reader())> {
  try {
    return reader();
  } catch (const JsonReadError& e) {
    return make_error(e.message);
  }
}

}  // namespace qv::jr

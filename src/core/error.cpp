/*
 * Builds the backend's AppError values and turns them into text and JSON. The factories start from
 * make or with_text, so fields their kind does not use keep their defaults. On the way out the
 * kind decides: error_code_name gives the code, message picks the fields to print, and to_object
 * combines both with a params object. A new kind therefore needs an entry in the name table and a
 * case in message, and one in to_object if it has parameters.
 */
#include "core/error.hpp"

#include <array>

namespace qv {

namespace {
AppError make(ErrorKind kind) {
  AppError e;
  e.kind = kind;
  return e;
}
AppError with_text(ErrorKind kind, std::string text) {
  AppError e = make(kind);
  e.text = std::move(text);
  return e;
}
}  // namespace

AppError AppError::config(std::string t) { return with_text(ErrorKind::config, std::move(t)); }
AppError AppError::io(std::string t) { return with_text(ErrorKind::io, std::move(t)); }
AppError AppError::command_not_found(std::string program) {
  AppError e = make(ErrorKind::command_not_found);
  e.program = std::move(program);
  return e;
}
// An empty `code` stands for a run that gave no exit code; message then prints None and to_object
// leaves the parameter out.
AppError AppError::command_failed(std::string program, std::optional<int32_t> code,
                                  std::string stderr_tail) {
  AppError e = make(ErrorKind::command_failed);
  e.program = std::move(program);
  e.exit_code = code;
  e.stderr_tail = std::move(stderr_tail);
  return e;
}
AppError AppError::command_timeout(std::string program, uint64_t timeout_ms) {
  AppError e = make(ErrorKind::command_timeout);
  e.program = std::move(program);
  e.timeout_ms = timeout_ms;
  return e;
}
AppError AppError::network(std::string t) { return with_text(ErrorKind::network, std::move(t)); }
AppError AppError::http(uint16_t status, std::string url) {
  AppError e = make(ErrorKind::http);
  e.status = status;
  e.url = std::move(url);
  return e;
}
AppError AppError::hash_mismatch(std::string expected, std::string actual) {
  AppError e = make(ErrorKind::hash_mismatch);
  e.expected = std::move(expected);
  e.actual = std::move(actual);
  return e;
}
AppError AppError::invalid_input(std::string t) {
  return with_text(ErrorKind::invalid_input, std::move(t));
}
AppError AppError::unsupported(std::string reason) {
  return with_text(ErrorKind::unsupported, std::move(reason));
}
// The id is kept in `text`, the field message reads it back from.
AppError AppError::job_not_found(std::string id) {
  return with_text(ErrorKind::job_not_found, std::move(id));
}
AppError AppError::serde(std::string t) { return with_text(ErrorKind::serde, std::move(t)); }
AppError AppError::other(std::string t) { return with_text(ErrorKind::other, std::move(t)); }

std::string_view error_code_name(ErrorKind kind) {
  // Indexed by the enum's numeric value, so the order must match ErrorKind: http is 6, and
  // names[6] is "http". A kind added to the enum without a name here would index past the end.
  static constexpr std::array<std::string_view, 13> names = {
      "config",  "io",           "command_not_found", "command_failed", "command_timeout",
      "network", "http",         "hash_mismatch",     "invalid_input",  "unsupported",
      "job_not_found", "serde",  "other"};
  return names[static_cast<size_t>(kind)];
}

std::string AppError::code() const { return std::string(error_code_name(kind)); }

// The switch has no default, so a compiler can warn about a kind that was left out. Program "git"
// with exit code 2 and stderr tail "bad ref" reads "command `git` failed with exit code Some(2):
// bad ref".
std::string AppError::message() const {
  switch (kind) {
    case ErrorKind::config: return "configuration error: " + text;
    case ErrorKind::io: return "io error: " + text;
    case ErrorKind::command_not_found: return "command `" + program + "` not found";
    case ErrorKind::command_failed: {
      // The exit code is written in optional form: Some(n) or None.
      std::string code_text = exit_code ? "Some(" + std::to_string(*exit_code) + ")" : "None";
      return "command `" + program + "` failed with exit code " + code_text + ": " + stderr_tail;
    }
    case ErrorKind::command_timeout:
      return "command `" + program + "` timed out after " + std::to_string(timeout_ms) + " ms";
    case ErrorKind::network: return "network error: " + text;
    case ErrorKind::http: return "http " + std::to_string(status) + " from " + url;
    case ErrorKind::hash_mismatch: return "hash mismatch: expected " + expected + ", got " + actual;
    case ErrorKind::invalid_input: return "invalid input: " + text;
    case ErrorKind::unsupported: return "not supported on this platform: " + text;
    case ErrorKind::job_not_found: return "job " + text + " not found";
    case ErrorKind::serde: return "serialization error: " + text;
    case ErrorKind::other: return text;
  }
  // Reached only when `kind` holds a value outside the enum.
  return text;
}

json AppError::to_object() const {
  // Starts as an object rather than null, so kinds without parameters still send {}.
  json params = json::object();
  switch (kind) {
    case ErrorKind::command_not_found: params["program"] = program; break;
    case ErrorKind::command_failed:
      params["program"] = program;
      // The number is sent as a string, "2" rather than Some(2), and the key is absent when there
      // is no exit code. The stderr tail travels only in the message.
      if (exit_code) params["code"] = std::to_string(*exit_code);
      break;
    case ErrorKind::command_timeout:
      params["program"] = program;
      params["timeoutMs"] = std::to_string(timeout_ms);
      break;
    case ErrorKind::http:
      params["status"] = std::to_string(status);
      params["url"] = url;
      break;
    case ErrorKind::unsupported: params["reason"] = text; break;
    // The remaining kinds, hash_mismatch included, carry their details only in the message.
    default: break;
  }
  json out = json::object();
  out["code"] = code();
  out["message"] = message();
  out["params"] = std::move(params);
  return out;
}

}  // namespace qv

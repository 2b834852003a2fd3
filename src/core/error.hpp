#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "core/json.hpp"

namespace qv {

// Error kinds in their fixed order; the code of each is its name.
enum class ErrorKind {
  config,
  io,
  command_not_found,
  command_failed,
  command_timeout,
  network,
  http,
  hash_mismatch,
  invalid_input,
  unsupported,
  job_not_found,
  serde,
  other,
};

// The single failure type of the backend. Only the members that belong to the
// kind are filled; the factories below are the way to build one.
struct AppError {
  ErrorKind kind = ErrorKind::other;
  std::string text;  // config, io, network, invalid_input, unsupported, job id, serde, other
  std::string program;
  std::optional<int32_t> exit_code;
  std::string stderr_tail;
  uint64_t timeout_ms = 0;
  uint16_t status = 0;
  std::string url;
  std::string expected;
  std::string actual;

  static AppError config(std::string text);
  static AppError io(std::string text);
  static AppError command_not_found(std::string program);
  static AppError command_failed(std::string program, std::optional<int32_t> code,
                                 std::string stderr_tail);
  static AppError command_timeout(std::string program, uint64_t timeout_ms);
  static AppError network(std::string text);
  static AppError http(uint16_t status, std::string url);
  static AppError hash_mismatch(std::string expected, std::string actual);
  static AppError invalid_input(std::string text);
  static AppError unsupported(std::string reason);
  static AppError job_not_found(std::string id);
  static AppError serde(std::string text);
  static AppError other(std::string text);

  std::string code() const;
  std::string message() const;
  // {code, message, params}: what a caller receives when a command fails.
  json to_object() const;
};

std::string_view error_code_name(ErrorKind kind);

}  // namespace qv

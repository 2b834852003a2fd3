#pragma once
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/spdlog.h>

namespace qv::log {

enum class ConsoleStream { stdout_stream, stderr_stream, none };

struct LogOptions {
  std::string log_dir;  // empty: no log file
  ConsoleStream console = ConsoleStream::stdout_stream;
  spdlog::level::level_enum console_level = spdlog::level::info;
};

// Installs the shared outputs. Loggers created before or after share them.
// Returns the log file path, or "" when no file could be opened.
std::string init(const LogOptions& options);

// Logger for a module, named after its path under quillmarsh_vidodivazu_lib,
// e.g. get("config") -> "quillmarsh_vidodivazu_lib::config".
std::shared_ptr<spdlog::logger> get(const std::string& module);

// Extra output (the page console): called for every line at info or above.
using LineListener = std::function<void(spdlog::level::level_enum, const std::string& target,
                                        const std::string& message)>;
void set_listener(LineListener listener);

// What every logger does to a message before it is written: line breaks, tabs
// and other control characters (C0, DEL, C1, U+2028, U+2029) become visible
// escapes, so text from outside can never start a line of its own.
std::string escape_controls(std::string_view text);

}  // namespace qv::log

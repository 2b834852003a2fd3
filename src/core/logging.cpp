#include "core/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string_view>
#include <utility>
#include <mutex>
#include <vector>

#include "core/files.hpp"
#include "core/fs_path.hpp"

namespace qv::log {

namespace {

constexpr const char* kRoot = "quillmarsh_vidodivazu_lib";
constexpr size_t kMaxLogBytes = 5 * 1024 * 1024;
constexpr size_t kKeptLogFiles = 3;

std::mutex g_mutex;
std::vector<spdlog::sink_ptr> g_sinks;
LineListener g_listener;

class ListenerSink : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    LineListener listener;
    {
      std::lock_guard lock(g_mutex);
      listener = g_listener;
    }
    if (!listener) return;
    listener(msg.level, std::string(msg.logger_name.begin(), msg.logger_name.end()),
             std::string(msg.payload.begin(), msg.payload.end()));
  }
  void flush_() override {}
};

// Repeated warnings of one shape (the same text once its numbers are set
// aside) are written at most this often a window; the rest are counted, and
// the count is written when the next window opens. A local user who can make
// us warn at will must not be able to rotate the log away.
constexpr size_t kRepeatsPerWindow = 10;
constexpr auto kRepeatWindow = std::chrono::seconds(60);
constexpr size_t kMaxShapes = 1000;

std::string shape_of(std::string_view logger, spdlog::level::level_enum level, std::string_view text) {
  std::string shape(logger);
  shape += '\x1f';
  shape += static_cast<char>('0' + level);
  for (char c : text) {
    const bool digit = c >= '0' && c <= '9';
    if (!digit) shape += c;
    else if (shape.back() != '#') shape += '#';
  }
  return shape;
}

class RepeatLimiter {
 public:
  // Whether the line may be written, and how many of its kind were held back
  // in the window that just ended (written first, as a line of its own).
  std::pair<bool, size_t> admit(const std::string& shape, spdlog::log_clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (seen_.size() > kMaxShapes) seen_.clear();
    Seen& seen = seen_[shape];
    size_t held_back = 0;
    if (now - seen.window_start >= kRepeatWindow) {
      held_back = seen.suppressed;
      seen = Seen{now, 0, 0};
    }
    if (seen.written < kRepeatsPerWindow) {
      ++seen.written;
      return {true, held_back};
    }
    ++seen.suppressed;
    return {false, held_back};
  }

 private:
  struct Seen {
    spdlog::log_clock::time_point window_start;
    size_t written = 0, suppressed = 0;
  };
  std::mutex mutex_;
  std::map<std::string, Seen> seen_;
};

RepeatLimiter g_repeats;

// Every logger writes through this: one entry is one line, whatever the text
// from outside held, and repeated warnings are thinned out.
class GuardedLogger : public spdlog::logger {
 public:
  using spdlog::logger::logger;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    const std::string text = escape_controls(std::string_view(msg.payload.data(), msg.payload.size()));
    if (msg.level >= spdlog::level::warn) {
      auto [admitted, held_back] =
          g_repeats.admit(shape_of(std::string_view(msg.logger_name.data(), msg.logger_name.size()), msg.level, text),
                          msg.time);
      if (held_back > 0) {
        const std::string note = std::to_string(held_back) + " more like the next line were left out";
        spdlog::details::log_msg counted(msg);
        counted.payload = note;
        spdlog::logger::sink_it_(counted);
      }
      if (!admitted) return;
    }
    spdlog::details::log_msg escaped(msg);
    escaped.payload = text;
    spdlog::logger::sink_it_(escaped);
  }
};

std::string logger_name(const std::string& module) {
  return module.empty() ? kRoot : std::string(kRoot) + "::" + module;
}

}  // namespace

std::string escape_controls(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  auto hex = [&](unsigned char c) {
    char buffer[5];
    std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
    out += buffer;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (c < 0x20 || c == 0x7F) hex(c);
    // C1 controls (U+0080-U+009F) and the Unicode line and paragraph separators.
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F &&
             static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      out += "\\u00";
      char buffer[3];
      std::snprintf(buffer, sizeof buffer, "%02X", static_cast<unsigned char>(text[++i]));
      out += buffer;
    } else if (c == 0xE2 && i + 2 < text.size() && text[i + 1] == '\x80' &&
               (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string init(const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  std::string file_path;
  if (!options.log_dir.empty()) {
    // The log may name the user's files and folders: for the user's eyes only.
    make_private_dir(options.log_dir);
    spdlog::file_event_handlers owner_only;
#ifndef _WIN32
    // Windows: the log folder is in the user's profile, whose access list is already the user's alone.
    owner_only.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
#endif
    try {
      const std::filesystem::path log_file = path_from_utf8(options.log_dir) / "quillmarsh-onboarding.log";
      file_path = path_to_utf8(log_file);
      // Wide names reach _wfsopen; narrow ones would go through the ANSI code page.
#ifdef SPDLOG_WCHAR_FILENAMES
      const spdlog::filename_t file_name = log_file.wstring();
#else
      const spdlog::filename_t file_name = file_path;
#endif
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file_name, kMaxLogBytes,
                                                                          kKeptLogFiles, false, owner_only);
      file->set_level(spdlog::level::debug);
      sinks.push_back(file);
    } catch (const spdlog::spdlog_ex&) {
      file_path.clear();  // an unwritable log directory must not stop the program
    }
  }
  if (options.console != ConsoleStream::none) {
    spdlog::sink_ptr console;
    if (options.console == ConsoleStream::stdout_stream)
      console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
    else
      console = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    console->set_level(options.console_level);
    sinks.push_back(console);
  }
  auto listener = std::make_shared<ListenerSink>();
  listener->set_level(spdlog::level::info);
  sinks.push_back(listener);
  for (auto& sink : sinks)
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "%Y-%m-%dT%H:%M:%S.%eZ %l %n: %v", spdlog::pattern_time_type::utc));

  std::lock_guard lock(g_mutex);
  g_sinks = sinks;
  spdlog::apply_all([&](std::shared_ptr<spdlog::logger> logger) {
    logger->sinks() = g_sinks;
    logger->set_level(spdlog::level::debug);
  });
  return file_path;
}

std::shared_ptr<spdlog::logger> get(const std::string& module) {
  const std::string name = logger_name(module);
  std::lock_guard lock(g_mutex);
  if (auto existing = spdlog::get(name)) return existing;
  auto logger = std::make_shared<GuardedLogger>(name, g_sinks.begin(), g_sinks.end());
  logger->set_level(spdlog::level::debug);
  logger->flush_on(spdlog::level::info);
  spdlog::register_logger(logger);
  return logger;
}

void set_listener(LineListener listener) {
  std::lock_guard lock(g_mutex);
  g_listener = std::move(listener);
}

}  // namespace qv::log

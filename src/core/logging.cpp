#include "core/logging.hpp"

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <sys/stat.h>

#include <filesystem>
#include <mutex>
#include <vector>

#include "core/files.hpp"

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

std::string logger_name(const std::string& module) {
  return module.empty() ? kRoot : std::string(kRoot) + "::" + module;
}

}  // namespace

std::string init(const LogOptions& options) {
  std::vector<spdlog::sink_ptr> sinks;
  std::string file_path;
  if (!options.log_dir.empty()) {
    // The log may name the user's files and folders: for the user's eyes only.
    make_private_dir(options.log_dir);
    spdlog::file_event_handlers owner_only;
    owner_only.after_open = [](const spdlog::filename_t&, std::FILE* file) { ::fchmod(::fileno(file), 0600); };
    try {
      file_path = (std::filesystem::path(options.log_dir) / "quillmarsh-onboarding.log").string();
      auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file_path, kMaxLogBytes,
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
  auto logger = std::make_shared<spdlog::logger>(name, g_sinks.begin(), g_sinks.end());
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

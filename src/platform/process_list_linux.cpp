#include "platform/process_list.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <unistd.h>

#include "core/text.hpp"

namespace qv {

namespace {

namespace fs = std::filesystem;

std::optional<uint32_t> as_pid(const std::string& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  uint64_t n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<uint64_t>(c - '0');
  }
  if (n > UINT32_MAX) return std::nullopt;
  return static_cast<uint32_t>(n);
}

std::string read_small(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text;
  std::getline(in, text, '\0');
  return text;
}

// The parent id is the second field after the name in parentheses; the name
// itself may hold spaces and parentheses, so read from the last ")".
std::optional<uint32_t> parent_from_stat(const std::string& stat) {
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat.substr(close + 1));
  std::string state, parent;
  fields >> state >> parent;
  return as_pid(parent);
}

}  // namespace

Result<std::vector<ProcessEntry>> ProcProcessList::list() {
  std::error_code ec;
  fs::directory_iterator it(proc_dir_, ec);
  if (ec) return AppError::io("cannot list " + proc_dir_ + ": " + ec.message());
  std::vector<ProcessEntry> out;
  for (const auto& entry : it) {
    auto pid = as_pid(entry.path().filename().string());
    if (!pid) continue;
    ProcessEntry process;
    process.pid = *pid;
    std::string comm = read_small(entry.path() / "comm");
    if (!comm.empty() && comm.back() == '\n') comm.pop_back();
    if (comm.empty()) continue;  // gone, or a kernel oddity
    process.parent_pid = parent_from_stat(read_small(entry.path() / "stat"));
    process.exe_path = fs::read_symlink(entry.path() / "exe", ec).string();
    if (ec) process.exe_path.clear();
    // The kernel cuts names at 15 bytes ("gnome-terminal-"); the executable's
    // file name is the whole one when it starts the same way.
    std::string exe_name = fs::path(process.exe_path).filename().string();
    process.name = comm.size() == 15 && exe_name.starts_with(comm) ? exe_name : comm;
    out.push_back(std::move(process));
  }
  return out;
}

std::unique_ptr<ProcessList> make_process_list() { return std::make_unique<ProcProcessList>(); }

uint32_t own_process_id() { return static_cast<uint32_t>(::getpid()); }

}  // namespace qv

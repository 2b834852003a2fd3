#pragma once
// The running processes, as the terminal scan needs them. One implementation
// per platform; tests pass fakes to exercise the other platforms' rules.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace qv {

struct ProcessEntry {
  uint32_t pid = 0;
  std::optional<uint32_t> parent_pid;
  std::string name;      // as the system reports it
  std::string exe_path;  // "" when it cannot be read
};

class ProcessList {
 public:
  virtual ~ProcessList() = default;
  virtual Result<std::vector<ProcessEntry>> list() = 0;
};

#ifdef _WIN32
// Windows: a Toolhelp snapshot (name, id, parent id); the executable's path
// where the process may be queried (not for system processes or other users').
class ToolhelpProcessList : public ProcessList {
 public:
  Result<std::vector<ProcessEntry>> list() override;
};
#endif

// Linux: /proc/<pid>/{stat,comm,exe}. Processes that end while being read are skipped.
class ProcProcessList : public ProcessList {
 public:
  explicit ProcProcessList(std::string proc_dir = "/proc") : proc_dir_(std::move(proc_dir)) {}
  Result<std::vector<ProcessEntry>> list() override;

 private:
  std::string proc_dir_;
};

// The process list of the platform the program was built for.
std::unique_ptr<ProcessList> make_process_list();

// This program's own process id.
uint32_t own_process_id();

}  // namespace qv

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "core/files.hpp"
#include "core/fs_path.hpp"
#include "shell/app_start.hpp"

namespace qv::shell {

namespace {
constexpr auto kLockWait = std::chrono::seconds(10);
}

// A lock on a file of the user's own cache folder, which the system drops with
// the process, however it ends.
StartLock::StartLock(const std::string& cache_dir) {
  if (cache_dir.empty() || !make_private_dir(cache_dir)) return;
  const std::string file = path_join(cache_dir, "start.lock");
  int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return;
  const auto give_up = std::chrono::steady_clock::now() + kLockWait;
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() > give_up) {
      ::close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  handle_ = fd;
}

StartLock::~StartLock() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

}  // namespace qv::shell

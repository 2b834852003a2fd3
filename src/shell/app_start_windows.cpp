#include <windows.h>

#include "shell/app_start.hpp"

namespace qv::shell {

namespace {
constexpr DWORD kLockWaitMs = 10'000;
}

// A mutex in the user's own session, which the system releases with the process,
// however it ends (an abandoned mutex is acquired all the same).
StartLock::StartLock(const std::string&) {
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Local\\com.quillmarsh.vidodivazu.start");
  if (!mutex) return;
  const DWORD waited = WaitForSingleObject(mutex, kLockWaitMs);
  if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
    CloseHandle(mutex);
    return;
  }
  handle_ = reinterpret_cast<intptr_t>(mutex);
}

StartLock::~StartLock() {
  if (handle_ == -1) return;
  HANDLE mutex = reinterpret_cast<HANDLE>(handle_);
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

}  // namespace qv::shell

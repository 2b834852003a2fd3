#pragma once
// The system's own words for a Windows error. (Text crossing an OS call is
// made with core/fs_path.hpp.)
#include <string>

namespace qv {

#ifdef _WIN32
// The system's text for a Win32 error code (GetLastError, LSTATUS), without
// its line break, followed by the code itself.
std::string windows_error_text(unsigned long code);
#endif

}  // namespace qv

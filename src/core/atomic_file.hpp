#pragma once
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qv {

// Replaces the file at `path` with `content` in one step: the text goes to a
// temporary file in the same folder, is flushed to disk and then renamed over
// the original. A crash or kill at any moment leaves the old file or the new
// one, never a torn one. An existing file must be a regular file the user may
// write (else an io error, nothing changed) and keeps its owner and permissions; a symbolic
// link is followed so that the link itself stays in place. The folder must exist.
Status write_file_atomic(const std::string& path, std::string_view content);

// The same, for a file that holds a secret: the result has exactly `mode`
// (for example 0600), also when it replaces a file with wider permissions, and
// the temporary file is created with it so the text is never readable by others.
Status write_file_atomic(const std::string& path, std::string_view content, unsigned mode);

namespace atomic_file_testing {
// While set, write_file_atomic fails with an io error after the temporary file
// was written and before the rename, as a full disk or a kill would.
void set_fail_before_rename(bool fail);
}  // namespace atomic_file_testing

}  // namespace qv

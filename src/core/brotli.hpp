#pragma once
#include <string>
#include <string_view>

namespace qv {

// Inflates a brotli stream that this program's own build made (the interface,
// the help documents, the root certificates); a broken stream is a broken build
// and throws std::logic_error.
std::string inflate_brotli(std::string_view packed);

}  // namespace qv

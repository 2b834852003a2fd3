#pragma once
#include <string_view>

// Files compiled into the program at build time (see cmake/embed.cmake).
namespace qv::embedded {
std::string_view app_config_json();
// The public web root certificates (PEM), collected at build time; inflated on first use.
std::string_view public_roots_pem();
// The same, as the brotli copy stored in the program.
std::string_view public_roots_pem_packed();
}

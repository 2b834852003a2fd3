#include "app/console.hpp"

namespace qv {

void use_parent_console() {}

}  // namespace qv

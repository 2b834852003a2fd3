#pragma once
#include <map>
#include <string>

#include "fuzz/target.hpp"

namespace qv::fuzz {
// Every target linked into the replay program, by name.
std::map<std::string, TargetFunction>& targets();
}  // namespace qv::fuzz

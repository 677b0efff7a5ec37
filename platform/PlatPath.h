#pragma once
// Path limits shared by the platform layers.

#include <cstdint>

namespace plat {

// Longest path, in units, with its terminator.
constexpr uint32_t kMaxPath = 260;

} // namespace plat

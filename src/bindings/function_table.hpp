// The module's public surface: the 35 functions in the order they are added to the module.
#pragma once

#include <array>

#include "bindings/call.hpp"

namespace velmora::bindings {

inline constexpr size_t kFunctionCount = 35;

// In the order of addition, which is also the order of `__all__`.
extern const std::array<FunctionSpec, kFunctionCount> kFunctions;

}  // namespace velmora::bindings

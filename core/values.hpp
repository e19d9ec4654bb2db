#pragma once
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace vexa {

// A number field the start-up leaves unset holds NaN.
inline constexpr double unset_number = std::numeric_limits<double>::quiet_NaN();

}  // namespace vexa

#pragma once
// Numbers as the send control compares and shows them.

#include <cmath>
#include <string>

#include "core/number_text.hpp"

namespace vexa {

// x rounded to one decimal place, halves up. The nudge makes decimal halves such as 0.35, which
// binary stores a hair below the half, go up as written.
inline double r1(double x) { return std::floor(x * 10 + 0.5 + 1e-9) / 10; }
// Its text: "5", "0.4".
inline std::string r1_text(double x) { return number_text(r1(x)); }

}  // namespace vexa

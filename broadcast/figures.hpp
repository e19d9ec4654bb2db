#pragma once
// Numbers as the send control compares and shows them.

#include <cmath>
#include <string>

#include "core/number_text.hpp"

namespace vexa {

// x rounded to one decimal place, halves up.
inline double r1(double x) { return std::floor(x * 10 + 0.5) / 10; }
// Its text: "5", "0.4".
inline std::string r1_text(double x) { return number_text(r1(x)); }

}  // namespace vexa

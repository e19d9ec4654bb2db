#pragma once
// The text form of a number as the peer's protocol writes it: shortest round-trip digits, no
// trailing ".0" on whole numbers, plain decimals from 1e-7 up to 1e21 (scientific outside).

#include <string>

namespace vexa {

std::string number_text(double value);

}  // namespace vexa

/*
 * Takes the shortest scientific form from std::to_chars, splits it into bare digits and an
 * exponent, and lays the digits out again by where the decimal point falls. NaN, the infinities
 * and zero return early, so the rest works on a positive finite value.
 */
#include "core/number_text.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace vexa {

std::string number_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
  if (value == 0) return "0";  // also -0

  std::string sign;
  if (value < 0) {
    sign = "-";
    value = -value;
  }
  // Shortest digits that read back to the same double, in the form d.ddde±x.
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const auto e_pos = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_pos)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(sci.substr(e_pos + 1)).c_str());
  const int k = static_cast<int>(digits.size());
  // 150 arrives as "1.5e+02": digits "15", k = 2, n = 3, so one zero is appended.
  const int n = exponent + 1;  // position of the decimal point relative to the digits

  std::string out;
  if (k <= n && n <= 21) {
    out = digits + std::string(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out = digits.substr(0, static_cast<std::size_t>(n)) + "." +
          digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    // 0.05 arrives as "5e-02": n = -1, so one zero goes between the point and the digit.
    out = "0." + std::string(static_cast<std::size_t>(-n), '0') + digits;
  } else {
    const int e = n - 1;
    const std::string exp_text = (e < 0 ? "-" : "+") + std::to_string(std::abs(e));
    out = digits.substr(0, 1);
    if (k > 1) out += "." + digits.substr(1);
    out += "e" + exp_text;
  }
  return sign + out;
}

}  // namespace vexa

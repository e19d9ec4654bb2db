// Numbers as the peer's protocol writes them.

#include "core/number_text.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace vexa {
namespace {

// Plain digits cover 0.000001 up to 123456789012345680000; 1e-7 and 1e21 fall outside and take an
// exponent, written with + when positive. The digits are the fewest that read back as the same
// double, so 0.1 + 0.2 needs 17.
TEST(NumberText, ShortestExactDigitsWithTheProtocolsLayout) {
  const std::pair<double, const char*> cases[] = {
      {240, "240"},
      {1700003600, "1700003600"},
      {240 / 1.14, "210.5263157894737"},
      {0.1 + 0.2, "0.30000000000000004"},
      {-2.5, "-2.5"},
      {-0.0, "0"},
      {0.000001, "0.000001"},
      {0.0000001, "1e-7"},
      {1e21, "1e+21"},
      {123456789012345680000.0, "123456789012345680000"},
      {1.5e-10, "1.5e-10"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(number_text(value), text) << text;
}

}  // namespace
}  // namespace vexa

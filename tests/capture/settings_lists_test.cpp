// The laid-out lists hold the values that the presets, the slider pairing and the adaptive send
// control rely on by position.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "capture/settings_lists.hpp"

namespace vexa {
namespace {

std::vector<std::string> data_of(const std::vector<ui::ListItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.data);
  return out;
}

TEST(SettingsLists, PositionsTheOtherRulesRelyOn) {
  using namespace settings_lists;
  EXPECT_EQ(data_of(fps_items()), (std::vector<std::string>{"30", "24", "15", "7", "1"}));
  const auto bps = data_of(bps_items());
  EXPECT_EQ(bps.at(2), "1450");  // where the motion ladder starts, and the shown default
  EXPECT_EQ(bps.at(3), "1250");
  EXPECT_EQ(bps.at(4), "1024");
  EXPECT_EQ(data_of(quority_items()),
            (std::vector<std::string>{"Image priority", "Motion priority", "Custom"}));
  EXPECT_EQ(data_of(size_hosei_items()), (std::vector<std::string>{"1:1", "16:9", "4:3"}));
  EXPECT_EQ(setmode_items().at(0).data, "Camera size priority");
  const auto q = data_of(qvalue_items());
  EXPECT_EQ(q.front(), "100");
  EXPECT_EQ(q.back(), "0");
}

TEST(SettingsLists, EachSliderValueFromAnItemSelectsThatItemAgain) {
  using namespace settings_lists;
  const auto keyf = keyf_level_items();
  for (std::size_t p = 0; p < keyf.size(); ++p) {
    const double v = std::stod(keyf[p].data);
    EXPECT_GE(v, keyf_slider_min);
    EXPECT_LE(v, keyf_slider_max);
    EXPECT_EQ(std::trunc(8 - v / 6), static_cast<double>(p)) << keyf[p].data;
  }
  EXPECT_EQ(keyf.at(0).data, "48");  // the presets' pairs: 0/48, 1/42, 3/30, 4/24
  EXPECT_EQ(keyf.at(1).data, "42");
  EXPECT_EQ(keyf.at(3).data, "30");
  EXPECT_EQ(keyf.at(4).data, "24");
  const auto gain = input_level_items();
  for (std::size_t p = 0; p < gain.size(); ++p) {
    EXPECT_EQ(std::trunc(10 - std::stod(gain[p].data) / 10), static_cast<double>(p))
        << gain[p].data;
  }
}

}  // namespace
}  // namespace vexa

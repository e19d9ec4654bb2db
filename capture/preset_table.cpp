/*
 * Holds the preset values as tables of list positions and picks one entry in two steps.
 * preset_column chooses the table from the platform name and the quick choice, and video_preset
 * takes the numbered entry from it. The iOS column is a function instead of a table, because two
 * of its presets depend on the power class and the others are shared with Android.
 */
#include "capture/preset_table.hpp"

#include <array>

namespace vexa {

namespace {

constexpr KeyFrameChoice kf48{0, 48}, kf42{1, 42}, kf30{3, 30}, kf24{4, 24};

VideoPreset p(int size, int quality, int fps, std::optional<KeyFrameChoice> kf) {
  // The last two fields start as 0 and none; iOS presets 3 and 6 set quality and bps on the result
  // afterwards.
  return VideoPreset{size, quality, fps, kf, 0, std::nullopt};
}

// Presets 1 to 3 are 16:9 sizes, 4 to 6 the matching 4:3 ones, from slow to fast lines.
const std::array<VideoPreset, 6> android_motion = {p(2, 2, 3, kf42), p(2, 2, 2, kf30),
                                                   p(6, 1, 2, kf30), p(1, 3, 3, kf48),
                                                   p(1, 2, 2, kf30), p(5, 1, 2, kf30)};
const std::array<VideoPreset, 6> android_quality = {p(6, 2, 4, kf42), p(6, 2, 3, kf30),
                                                    p(9, 2, 3, kf30), p(5, 2, 4, kf48),
                                                    p(5, 2, 3, kf30), p(7, 2, 3, kf30)};
// A single table serves the desktop, so the quick choice between motion and quality makes no
// difference there.
const std::array<VideoPreset, 6> desktop = {p(6, 4, 3, kf42), p(6, 3, 2, kf30), p(6, 1, 0, kf30),
                                            p(5, 4, 3, kf48), p(5, 3, 2, kf30), p(5, 1, 0, kf30)};

VideoPreset ios(int number, bool low_power) {
  switch (number) {
    case 3: {
      // The low-power form of this preset carries no key frame choice, unlike that of preset 6.
      if (low_power) return p(2, 1, 2, std::nullopt);
      VideoPreset v = p(6, 1, 2, kf30);
      v.quority = 1;
      v.bps = 2;
      return v;
    }
    case 6: {
      if (low_power) return p(1, 1, 2, kf24);
      VideoPreset v = p(5, 1, 2, kf30);
      v.quority = 1;
      v.bps = 2;
      return v;
    }
    default:
      // Reached with 1, 2, 4 and 5. The number must already be checked, as 0 would index far
      // outside the table.
      return android_motion[static_cast<std::size_t>(number - 1)];  // the same positions
  }
}

}  // namespace

PresetColumn preset_column(std::string_view capabilities_os, bool quality_quick_choice) {
  if (capabilities_os == "iOS") return PresetColumn::ios;
  if (capabilities_os == "Android") {
    return quality_quick_choice ? PresetColumn::android_quality : PresetColumn::android_motion;
  }
  // An unknown or empty platform name gets the desktop column.
  return PresetColumn::desktop;
}

std::optional<VideoPreset> video_preset(PresetColumn column, int number,
                                        std::string_view power_class) {
  // Presets count from 1 and the tables from 0: number 4 reads index 3. This check keeps the index
  // inside all the tables.
  if (number < 1 || number > 6) return std::nullopt;
  const auto i = static_cast<std::size_t>(number - 1);
  switch (column) {
    case PresetColumn::ios:
      // The power class matters in this column alone, and a text other than "LOW" counts as normal
      // power.
      return ios(number, power_class == "LOW");
    case PresetColumn::android_motion:
      return android_motion[i];
    case PresetColumn::android_quality:
      return android_quality[i];
    case PresetColumn::desktop:
      return desktop[i];
  }
  return std::nullopt;
}

}  // namespace vexa

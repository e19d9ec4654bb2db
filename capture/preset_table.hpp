#pragma once
// The list positions each video preset selects, by platform column and device power class.

#include <optional>
#include <string_view>

namespace vexa {

enum class PresetColumn {
  ios = 1,
  android_motion,   // Android with the motion quick choice
  android_quality,  // Android with the quality quick choice
  desktop,
};

struct KeyFrameChoice {
  int position = 0;  // in keyf_level_list
  double value = 0;  // of keyf_Slider
  bool operator==(const KeyFrameChoice&) const = default;
};

struct VideoPreset {
  int size = 0;                              // size_mc
  int quality = 0;                           // qvalue_mc
  int fps = 0;                               // fps_mc
  std::optional<KeyFrameChoice> key_frames;  // none: list and slider stay where they are
  int quority = 0;                           // quority_mc
  std::optional<int> bps;                    // bps_mc; none: unchanged
  bool operator==(const VideoPreset&) const = default;
};

// The column of a platform class ("iOS", "Android", anything else is desktop).
PresetColumn preset_column(std::string_view capabilities_os, bool quality_quick_choice);

// Preset 1 to 6; power_class is Capabilities_os_n ("HIGHT" or "LOW"), read on iOS only.
// A number outside 1..6 gives none.
std::optional<VideoPreset> video_preset(PresetColumn column, int number,
                                        std::string_view power_class);

}  // namespace vexa

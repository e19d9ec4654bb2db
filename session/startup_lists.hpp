#pragma once
// The lists the client fills itself at start-up.

#include <string>
#include <string_view>
#include <vector>

#include "ui/screen.hpp"

namespace vexa {

std::vector<ui::ListItem> audio_codec_items();
std::vector<ui::ListItem> video_codec_items();
// 11 capture sizes; positions 1 and 2 differ on "iOS". Data is the label without the ratio.
std::vector<ui::ListItem> picture_size_items(std::string_view capabilities_os);

struct CameraEntry {
  ui::ListItem item;
  std::string name;  // the entry of theNameArray_cam
};
// A camera name as listed: a Shift_JIS "USB video device" name read one byte per character gets
// its readable form; on "Android" cameras "0" and "1" get rear/front labels.
CameraEntry camera_entry(const std::string& name, std::string_view capabilities_os);

}  // namespace vexa

/*
 * Builds the fixed choice lists for codecs and picture sizes and turns a raw camera name into a
 * list entry. Each function depends on its arguments alone and touches no shared state, so call
 * order is free. Entries pair a shown label with the data behind it. The operating system name
 * affects the sizes offered and the camera labels.
 */
#include "session/startup_lists.hpp"

namespace vexa {

namespace {

// "USB " + ビデオ デバイス in Shift_JIS (83 72 83 66 83 49 20 83 66 83 6F 83 43 83 58), each byte
// read as one character. Such a name reaches us either as those characters in UTF-8 (U+0083 is
// C2 83) or as the raw bytes themselves.
constexpr std::string_view sjis_usb_video_chars =
    "USB \xC2\x83r\xC2\x83"
    "f\xC2\x83I \xC2\x83"
    "f\xC2\x83o\xC2\x83"
    "C\xC2\x83X";
// The literals are cut after some \x83 because a hex escape takes in each hex digit that follows:
// "\x83f" or "\x83C" in one piece would be read as one longer number.
constexpr std::string_view sjis_usb_video_bytes =
    "USB \x83r\x83"
    "f\x83I \x83"
    "f\x83o\x83"
    "C\x83X";
constexpr std::string_view usb_video_readable = "USB  ビデオデバイス";

// substr clamps the length, so a text shorter than the prefix simply compares unequal.
bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<ui::ListItem> audio_codec_items() {
  return {{"Nellymoser", "NELLYMOSER"}, {"Speex", "SPEEX"}};
}

std::vector<ui::ListItem> video_codec_items() {
  return {{"Sorenson", "Sorenson"}, {"H264Baseline", "H264Baseline"}, {"H264Main", "H264Main"}};
}

std::vector<ui::ListItem> picture_size_items(std::string_view capabilities_os) {
  const bool ios = capabilities_os == "iOS";
  const std::vector<std::string> labels = {"160x120(4:3)",
                                           ios ? "384x288(4:3)" : "320x240(4:3)",
                                           ios ? "384x216(16:9)" : "320x180(16:9)",
                                           "480x360(4:3)",
                                           "480x270(16:9)",
                                           "640x480(4:3)",
                                           "640x360(16:9)",
                                           "1024x768(4:3)",
                                           "960x540(16:9)",
                                           "1280x720(16:9)",
                                           "1920x1080(16:9)"};
  std::vector<ui::ListItem> items;
  // The data stops before the bracket: "640x480(4:3)" gives "640x480". A label without a bracket
  // would be kept whole, as find then returns npos.
  for (const auto& label : labels) items.push_back({label, label.substr(0, label.find('('))});
  return items;
}

CameraEntry camera_entry(const std::string& name, std::string_view capabilities_os) {
  // Checked before the platform, so it applies on every system. Only the start has to match;
  // whatever follows the prefix is dropped, and label, data and name all become the readable text.
  if (starts_with(name, sjis_usb_video_chars) || starts_with(name, sjis_usb_video_bytes)) {
    std::string readable(usb_video_readable);
    return {{readable, readable}, readable};
  }
  // Only the label changes here: camera "0" is shown as "Rear camera", but its data and name stay
  // "0". Other names pass through unchanged.
  if (capabilities_os == "Android") {
    if (name == "0") return {{"Rear camera", name}, name};
    if (name == "1") return {{"Front camera", name}, name};
  }
  return {{name, name}, name};
}

}  // namespace vexa

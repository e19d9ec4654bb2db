/*
 * Asks libavdevice for its input sources and turns them into plain entries for cameras and
 * microphones. Both listings go through one helper that copies the strings out and gives an empty
 * list on failure, so callers can't tell a missing input format from one without devices.
 */
#include "media/device_list.hpp"

#include <string_view>

#include "media/ffmpeg_util.hpp"

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavformat/avformat.h>
}

namespace vexa::media {

namespace {

std::vector<DeviceEntry> list_input(const char* format) {
  init_ffmpeg();
  std::vector<DeviceEntry> out;
  const AVInputFormat* input = av_find_input_format(format);
  if (!input) return out;
  AVDeviceInfoList* list = nullptr;
  if (avdevice_list_input_sources(input, nullptr, nullptr, &list) >= 0 && list) {
    for (int i = 0; i < list->nb_devices; ++i) {
      const AVDeviceInfo* d = list->devices[i];
      std::string name =
          d->device_description && *d->device_description ? d->device_description : d->device_name;
      // Descriptions can span several lines; "Card A\nDirect" becomes "Card A".
      if (const auto eol = name.find('\n'); eol != std::string::npos) name.resize(eol);
      out.push_back({name, format, d->device_name ? d->device_name : ""});
    }
  }
  avdevice_free_list_devices(&list);
  return out;
}

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::vector<DeviceEntry> list_cameras() { return list_input("video4linux2"); }

std::vector<DeviceEntry> list_microphones() {
  std::vector<DeviceEntry> out;
  for (DeviceEntry& e : list_input("pulse")) {
    if (e.device.size() >= 8 && e.device.ends_with(".monitor")) continue;
    out.push_back(std::move(e));
  }
  // The list is also empty when the sound server offered nothing but monitors, so ALSA is tried
  // then too.
  if (!out.empty()) return out;
  // ALSA lists plug-ins and virtual devices too; one entry per card's capture device is enough.
  for (DeviceEntry& e : list_input("alsa")) {
    if (!starts_with(e.device, "hw:")) continue;
    // "hw:CARD=X,DEV=0" becomes "plughw:CARD=X,DEV=0".
    e.device = "plug" + e.device;  // let ALSA convert rate and channels
    out.push_back(std::move(e));
  }
  return out;
}

}  // namespace vexa::media

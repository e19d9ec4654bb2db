#pragma once
// The machine's cameras and microphones as libavdevice lists them, in the system's order.

#include <string>
#include <vector>

namespace vexa::media {

struct DeviceEntry {
  std::string name;    // shown to the user
  std::string format;  // libavdevice input: "video4linux2", "pulse", "alsa"
  std::string device;  // what that input opens: "/dev/video0", a source name, "hw:CARD=...,DEV=0"
};

std::vector<DeviceEntry> list_cameras();
// PulseAudio sources when a sound server answers (monitors of outputs left out), else the ALSA
// capture cards.
std::vector<DeviceEntry> list_microphones();

}  // namespace vexa::media

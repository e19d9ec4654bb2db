#pragma once
// The capture configuration: permission steps for camera, microphone and position, then the
// apply step that sets camera, microphone and encoder from the settings window, fits the video
// panels, announces the platform to the peer and saves every choice.

#include <string>
#include <utility>
#include <vector>

#include "core/capture_state.hpp"
#include "core/settings_window_table.hpp"
#include "platform/desktop.hpp"

namespace vexa {

struct Context;
class SettingsStore;
class SettingsWindow;
class Presets;
class ViewSize;

class CaptureConfig {
 public:
  CaptureConfig(Context& ctx, CaptureState& own, ViewSize& view_size, SettingsStore& settings,
                SettingsWindow& settings_window, Presets& presets)
      : ctx_(ctx),
        own_(own),
        view_size_(view_size),
        settings_(settings),
        settings_window_(settings_window),
        presets_(presets) {}

  void startCamera();           // entry: camera permission
  void connectMichrohone();     // microphone permission
  void connectGPS();            // position sensor, with remote assistance only
  void startCamera_pumition();  // the apply step
  void gps_event(const platform::Position& position);
  // The frame rate in force, which the adaptive send control steps down and up.
  void set_frame_rate(double fps) { own_.fps_mc_selectdata_value = fps; }
  // The capture devices as start-up lists them (cameras with their replacement names).
  void take_device_names(std::vector<std::string> cameras, std::vector<std::string> microphones) {
    own_.theNameArray_cam = std::move(cameras);
    own_.theNameArray_mic = std::move(microphones);
  }

 private:
  // Stores what applying the window keeps: list positions and slider values of one part.
  void store_controls(settings_window::Store positions, settings_window::Store values);
  void apply_video(bool remote_assist);
  void apply_audio(bool remote_assist);
  void fit_panels();
  void store_preset_marks();

  Context& ctx_;
  CaptureState& own_;
  ViewSize& view_size_;
  SettingsStore& settings_;
  SettingsWindow& settings_window_;
  Presets& presets_;
};

}  // namespace vexa

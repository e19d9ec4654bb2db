#pragma once
// The capture configuration: permission steps for camera, microphone and position, then the
// apply step that sets camera, microphone and encoder from the settings window, fits the video
// panels, announces the platform to the peer and saves every choice.

#include "core/settings_window_table.hpp"
#include "platform/desktop.hpp"

namespace vexa {

struct Context;
class SettingsStore;
class SettingsWindow;
class Presets;

class CaptureConfig {
 public:
  CaptureConfig(Context& ctx, SettingsStore& settings, SettingsWindow& settings_window,
                Presets& presets)
      : ctx_(ctx), settings_(settings), settings_window_(settings_window), presets_(presets) {}

  void startCamera();           // entry: camera permission
  void connectMichrohone();     // microphone permission
  void connectGPS();            // position sensor, with remote assistance only
  void startCamera_pumition();  // the apply step
  void gps_event(const platform::Position& position);

 private:
  // Stores what applying the window keeps: list positions and slider values of one part.
  void store_controls(settings_window::Store positions, settings_window::Store values);
  void apply_video(bool remote_assist);
  void apply_audio(bool remote_assist);
  void fit_panels();
  void store_preset_marks();

  Context& ctx_;
  SettingsStore& settings_;
  SettingsWindow& settings_window_;
  Presets& presets_;
};

}  // namespace vexa

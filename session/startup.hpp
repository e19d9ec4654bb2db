#pragma once
// The start-up routine: runs once, when the screen and all its elements exist (the timers and the
// screen handlers were made with the client). It sets the start values, makes the HTTP clients
// and web views with their handlers, classifies the platform, fills the client's own lists,
// shows the signed-out look and starts the sign-in, in the 31 named steps of run().

#include <initializer_list>
#include <map>
#include <string>
#include <utility>

#include "core/core_state.hpp"

namespace vexa {

class CaptureConfig;
class Connection;
struct Context;
class ViewSize;
struct CoreState;
class Lifecycle;
class SettingsStore;
class MainScreen;
class VersionNotice;
class Login;
class NetworkCheck;
class RemoteAssistRights;
class TranscoderAddress;
class Transcoder;
class Channels;
class Timers;
class PublishGate;

class Startup {
 public:
  Startup(Context& ctx, CoreState& own, ViewSize& view_size, CaptureConfig& capture_config,
          Connection& connection, Lifecycle& lifecycle, SettingsStore& settings,
          MainScreen& main_screen, VersionNotice& version_notice, Login& login,
          NetworkCheck& network, RemoteAssistRights& rights, TranscoderAddress& transcoder_address,
          Transcoder& transcoder, Channels& channels, Timers& timers, PublishGate& publishing)
      : ctx_(ctx),
        own_(own),
        view_size_(view_size),
        capture_config_(capture_config),
        connection_(connection),
        lifecycle_(lifecycle),
        settings_(settings),
        main_screen_(main_screen),
        version_notice_(version_notice),
        login_(login),
        network_(network),
        rights_(rights),
        transcoder_address_(transcoder_address),
        transcoder_(transcoder),
        channels_(channels),
        timers_(timers),
        publishing_(publishing) {}
  void run();
  bool done() const { return done_; }

 private:
  // The steps of run(), in order.
  void prepare_speed_test();
  void set_initial_values();
  void keep_awake();
  void watch_the_network();
  void open_the_settings_store();
  void take_start_parameters();
  void hide_the_windows();
  void classify_the_platform();
  void show_passive_buttons();
  void make_the_login_client();
  void prepare_the_video_panels();
  void reset_remote_assist_counters();
  void make_the_web_service_clients_and_views();
  void style_the_controls();
  void open_the_settings_window_on_page_one();
  void prepare_remote_assistance();
  void make_the_version_client();
  void sign_in_or_check_the_version();

  void apply_network_state();
  void classify_platform();
  void place_overlays();
  void apply_start_parameters();
  void raise_stacking_order();
  void record_send_video_geometry();
  void record_return_video_geometry();
  void fill_codec_and_size_lists();
  void create_web_views();
  void fill_device_lists();
  void build_text_formats();
  void make_captions();
  void reset_remote_assist_look();

  Context& ctx_;
  CoreState& own_;
  ViewSize& view_size_;
  CaptureConfig& capture_config_;
  Connection& connection_;
  Lifecycle& lifecycle_;
  SettingsStore& settings_;
  MainScreen& main_screen_;
  VersionNotice& version_notice_;
  Login& login_;
  NetworkCheck& network_;
  RemoteAssistRights& rights_;
  TranscoderAddress& transcoder_address_;
  Transcoder& transcoder_;
  Channels& channels_;
  Timers& timers_;
  PublishGate& publishing_;
  bool done_ = false;
  std::map<std::string, std::string> parameters_;  // taken from the host, applied later
};

}  // namespace vexa

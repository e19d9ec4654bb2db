#pragma once
// The composition root: owns the state and one object per behaviour, built in dependency order
// (core, share, views, capture, broadcast, assist, link, account, session), each handed its own
// folder's state struct to write and the few neighbours it calls. A reference to a later neighbour
// is only kept, never used, while the objects are built. Every screen handler is attached here; the
// 25 timers are made with their handlers as the start-up routine begins. The screen model and the
// platform services are handed in by main() (or by a test).

#include "account/login.hpp"
#include "account/remote_assist_rights.hpp"
#include "account/title_picker.hpp"
#include "account/transcoder_address.hpp"
#include "account/version_notice.hpp"
#include "assist/channels.hpp"
#include "assist/commands.hpp"
#include "assist/controls.hpp"
#include "assist/platform_census.hpp"
#include "assist/position_map.hpp"
#include "assist/return_video.hpp"
#include "broadcast/capacity_check.hpp"
#include "broadcast/monitor.hpp"
#include "broadcast/publisher.hpp"
#include "broadcast/send_control.hpp"
#include "broadcast/statistics.hpp"
#include "broadcast/transcoder.hpp"
#include "capture/capture_config.hpp"
#include "capture/presets.hpp"
#include "capture/settings_window.hpp"
#include "capture/speed_measurement.hpp"
#include "core/context.hpp"
#include "core/network_check.hpp"
#include "core/settings_store.hpp"
#include "core/state.hpp"
#include "link/connection.hpp"
#include "link/main_screen.hpp"
#include "link/probe.hpp"
#include "link/teardown.hpp"
#include "platform/services.hpp"
#include "session/lifecycle.hpp"
#include "session/reconnect.hpp"
#include "session/startup.hpp"
#include "session/timer_table.hpp"
#include "share/share_window.hpp"
#include "ui/screen.hpp"
#include "views/full_screen.hpp"
#include "views/overlay_bars.hpp"
#include "views/view_size.hpp"

namespace vexa {

class App;

// One group per controller folder, named as the folder.
struct CoreBehaviours {
  explicit CoreBehaviours(App& app);
  SettingsStore settings;
  NetworkCheck network;
};

struct ShareBehaviours {
  explicit ShareBehaviours(App& app);
  ShareWindow window;
};

struct ViewsBehaviours {
  explicit ViewsBehaviours(App& app);
  ViewSize size;
  FullScreen full_screen;
  OverlayBars bars;
};

struct CaptureBehaviours {
  explicit CaptureBehaviours(App& app);
  CaptureConfig config;
  SettingsWindow window;
  Presets presets;
  SpeedTest speed_test;
};

struct BroadcastBehaviours {
  explicit BroadcastBehaviours(App& app);
  Statistics stats;
  Monitor monitor;
  Publisher publisher;
  SendControl send_control;
  CapacityCheck capacity;
  Transcoder transcoder;
};

struct AssistBehaviours {
  explicit AssistBehaviours(App& app);
  PositionMap map;
  Channels channels;
  PlatformCensus census;
  Commands commands;
  Controls controls;
  ReturnVideo return_video;
};

struct LinkBehaviours {
  explicit LinkBehaviours(App& app);
  Probe probe;
  Teardown teardown;
  MainScreen main_screen;
  Connection connection;
};

struct AccountBehaviours {
  explicit AccountBehaviours(App& app);
  TranscoderAddress transcoder_address;
  RemoteAssistRights rights;
  Login login;
  TitlePicker title_picker;
  VersionNotice version_notice;
};

struct SessionBehaviours {
  explicit SessionBehaviours(App& app);
  Timers timers;
  Reconnect reconnect;
  Lifecycle lifecycle;
  Startup startup;
};

class App {
 public:
  App(platform::Services& services, ui::Screen& screen);
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  platform::Services& svc;
  ui::Screen& screen;
  State state;
  Context ctx{svc, screen, state};

  CoreBehaviours core{*this};
  ShareBehaviours share{*this};
  ViewsBehaviours views{*this};
  CaptureBehaviours capture{*this};
  BroadcastBehaviours broadcast{*this};
  AssistBehaviours assist{*this};
  LinkBehaviours link{*this};
  AccountBehaviours account{*this};
  SessionBehaviours session{*this};
};

}  // namespace vexa

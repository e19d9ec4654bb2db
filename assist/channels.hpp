#pragma once
// The remote-assistance channels: the five shared objects on the publishing connection, the
// scans run on their sync events, the two sends received on "test_so", the glasses-state
// writer and the two share-window selections. The platform census of "os_so" is its own
// behaviour (assist/platform_census.hpp).

#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
struct AssistState;
class PlatformCensus;
class Publisher;
class SettingsStore;
class ReturnVideo;
class ShareWindow;
class Commands;
class PositionMap;

class Channels {
 public:
  Channels(Context& ctx, AssistState& own, Publisher& publisher, PlatformCensus& census,
           ReturnVideo& return_video, ShareWindow& share_window, Commands& commands,
           PositionMap& map)
      : ctx_(ctx),
        own_(own),
        publisher_(publisher),
        census_(census),
        return_video_(return_video),
        share_window_(share_window),
        commands_(commands),
        map_(map) {}

  // Joins "test_so", "pointer", "grasstype_so", "os_so" and "sound" on the publishing
  // connection, with their sync handlers and the send handlers of `my_myRemoteSO`.
  void join(platform::RtmpConnection& nc);
  // Puts "remote_msg" and "remote_gps" into `my_myRemoteSO` (start-up).
  void install_send_handlers();
  // The teardown: the five objects are closed and dropped on a later turn.
  void close_objects();
  // Whether the next presence scan lets the first sync through (a reconnect by the timer).
  void pass_first_sync(bool pass);
  // The instructor's pointer offsets, as the settings store keeps them.
  void restore_pointer_offsets(const SettingsStore& settings);

  void syncHandler();   // presence scan and duplicate-user check ("test_so")
  void syncHandler2();  // pointer position on the field user ("pointer")
  void syncHandler3();  // glasses state on the instructor ("grasstype_so")
  void syncHandler5();  // the peer's sound level ("sound")

  // Incoming sends on "test_so": (addressee, encoded text, sender) and (encoded text, sender).
  void remote_msg(const platform::AmfArgs& args);
  void remote_gps(const platform::AmfArgs& args);

  void myRemoteSO3_setProperty();  // tick of myRemoteSO3_setPropertyID: one glasses-state write
  void remote_type_change();       // channel caption
  void broadcastautomode_mc_change();

 private:
  void duplicate_user_lockout();
  void show_position(const std::string& text);

  Context& ctx_;
  AssistState& own_;
  Publisher& publisher_;
  PlatformCensus& census_;
  ReturnVideo& return_video_;
  ShareWindow& share_window_;
  Commands& commands_;
  PositionMap& map_;
};

}  // namespace vexa

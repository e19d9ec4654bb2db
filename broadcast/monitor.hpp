#pragma once
// The self-monitor: while a broadcast runs, the monitor button plays the title's stream back
// from the receiving application into the monitor video, as viewers receive it (for an MP4
// title, the transcoder's output). Not connected, the same button opens the share window.

#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
struct BroadcastState;
class ShareWindow;

class Monitor {
 public:
  Monitor(Context& ctx, BroadcastState& own, ShareWindow& share_window)
      : ctx_(ctx), own_(own), share_window_(share_window) {}

  void subscribe();  // a press of the monitor button
  void ncOnStatus_r(const platform::RtmpStatus& status);
  void nsPlayOnStatus(const platform::RtmpStatus& status);

  // Ends the monitor as the button's stop does (a receive connection still connecting is
  // dropped too); clear_status false keeps the status line (a completed stop shows its message).
  void end_monitor(bool clear_status);

  // The teardown's two steps: the played stream, then the receive connection; each is closed,
  // loses its status handler and is dropped on a later turn.
  void close_stream();
  void close_connection();

 private:
  void start_monitor();
  // Drops the picture, the played stream and the receive connection; button back to
  // "active_recive_monitor" and the statistics off.
  void drop_playback();

  Context& ctx_;
  BroadcastState& own_;
  ShareWindow& share_window_;
};

}  // namespace vexa

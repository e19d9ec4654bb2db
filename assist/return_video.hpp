#pragma once
// The return video: the peer's stream played in the return view over a second connection to
// the receiving application. Opened by the presence scan, played 5000 ms after it connects,
// dropped when it closes or the stream fails; its metadata sizes the view and may warn about a
// slow peer.

#include "platform/rtmp.hpp"

namespace vexa {

struct Context;
struct AssistState;
class FullScreen;
class Channels;
class ViewSize;

class ReturnVideo {
 public:
  ReturnVideo(Context& ctx, AssistState& own, FullScreen& full_screen, Channels& channels,
              ViewSize& view_size)
      : ctx_(ctx),
        own_(own),
        full_screen_(full_screen),
        channels_(channels),
        view_size_(view_size) {}

  // A new return connection to the probe's receiving URI, no connect argument.
  void open_return_connection();
  // Drops the played stream and the connection without any status (the teardown, and the
  // end of a failed stream). Absent ones are skipped.
  void close_return_video();
  void drop_stream();  // the stream only; the connection stays

  void ncOnStatus_remote(const platform::RtmpStatus& status);
  void nsPlayremote_timer();
  void nsPlayremoteOnStatus(const platform::RtmpStatus& status);
  void csremoteclient(const platform::AmfValue& metadata);

 private:
  void back_to_monitor_view();
  void read_metadata(const platform::AmfValue& metadata);
  void warn_slow_peer();
  void lay_out_return_view();

  Context& ctx_;
  AssistState& own_;
  FullScreen& full_screen_;
  Channels& channels_;
  ViewSize& view_size_;
};

}  // namespace vexa

#pragma once
// The end of the link to the media server and the way back: the teardown releases every
// connection, stream and shared object and resets the broadcast screen; the closing message
// follows a loss 3000 ms later.

namespace vexa {

struct Context;
struct LinkState;
class Channels;
class Probe;
class FullScreen;
class SpeedTest;
class Monitor;
class ReturnVideo;
class Publisher;

class Teardown {
 public:
  Teardown(Context& ctx, LinkState& own, Channels& channels, Probe& probe, FullScreen& full_screen,
           SpeedTest& speed_test, Monitor& monitor, ReturnVideo& return_video, Publisher& publisher)
      : ctx_(ctx),
        own_(own),
        channels_(channels),
        probe_(probe),
        full_screen_(full_screen),
        speed_test_(speed_test),
        monitor_(monitor),
        return_video_(return_video),
        publisher_(publisher) {}

  // Tolerates every object being absent already.
  void ns_close_reject();
  void network_close_text();  // tick of network_close_text_ID

 private:
  void release_views_and_streams();
  void hide_remote_assist();
  void stop_timers();
  void reset_controls();
  void unlock_settings();

  Context& ctx_;
  LinkState& own_;
  Channels& channels_;
  Probe& probe_;
  FullScreen& full_screen_;
  SpeedTest& speed_test_;
  Monitor& monitor_;
  ReturnVideo& return_video_;
  Publisher& publisher_;
};

}  // namespace vexa

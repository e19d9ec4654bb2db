#pragma once
// Adaptive send control: the published stream's buffer events step picture quality, frame rate,
// bandwidth and send buffer time down while data piles up and back up when the buffer empties;
// when the lowest step does not help, the link is torn down and the broadcast resumed after a
// new sign-in.

namespace vexa {

struct BroadcastState;
class CaptureConfig;
struct Context;
class ReconnectRoad;

class SendControl {
 public:
  SendControl(Context& ctx, BroadcastState& own, CaptureConfig& config, ReconnectRoad& reconnect)
      : ctx_(ctx), own_(own), config_(config), reconnect_(reconnect) {}

  // The step-down check starts afresh (the client was deactivated or is activated again).
  void forget_step_down();

  // "NetStream.Buffer.Full": at most one step-down check per 3000 ms.
  void buffer_full();
  void chick_Buffertime();  // the step-down check
  void buffer_modoshi();    // the quality step-up ("NetStream.Buffer.Empty" and pfb)
  void pfb_fpsup();         // the frame-rate step-up, every 30000 ms while its timer runs
  void pfb();               // the quality step-up delay has passed
  void restart_publish();   // the frame-rate cool-down has passed

 private:
  Context& ctx_;
  BroadcastState& own_;
  CaptureConfig& config_;
  ReconnectRoad& reconnect_;
};

}  // namespace vexa

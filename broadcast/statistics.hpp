#pragma once
// The once-a-second statistics of the three video panels (sent, monitor and return video) and
// the microphone level published to the instructor's side.

namespace vexa {

struct Context;
struct BroadcastState;

class Statistics {
 public:
  Statistics(Context& ctx, BroadcastState& own) : ctx_(ctx), own_(own) {}

  void updateStreamSendValues();  // sent video and microphone
  void updateStreamValues();      // monitor
  void updateStreamValues2();     // return video

  // What a completed stop clears: the send overlay's texts, the level text and meter, and the
  // send statistics timer.
  void clear_send_values();

 private:
  Context& ctx_;
  BroadcastState& own_;
};

}  // namespace vexa

#pragma once
// The once-a-second statistics of the three video panels (sent, monitor and return video) and
// the microphone level published to the instructor's side.

namespace vexa {

struct Context;

class Statistics {
 public:
  explicit Statistics(Context& ctx) : ctx_(ctx) {}

  void updateStreamSendValues();  // sent video and microphone
  void updateStreamValues();      // monitor
  void updateStreamValues2();     // return video

  // What a completed stop clears: the send overlay's texts, the level text and meter, and the
  // send statistics timer.
  void clear_send_values();

 private:
  Context& ctx_;
};

}  // namespace vexa

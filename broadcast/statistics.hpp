#pragma once
// The once-a-second statistics of the three video panels (sent, monitor and return video) and
// the microphone level published to the instructor's side.

namespace vexa {

class App;

class Statistics {
 public:
  explicit Statistics(App& app) : app_(app) {}

  void updateStreamSendValues();  // sent video and microphone
  void updateStreamValues();      // monitor
  void updateStreamValues2();     // return video

  // What a completed stop clears: the send overlay's texts, the level text and meter, and the
  // send statistics timer.
  void clear_send_values();

 private:
  App& app_;
};

}  // namespace vexa

#pragma once
// Whether a press of the publish button may start a broadcast. The steps before a broadcast
// (start-up, speed test, teardown) decide it; the publisher owns the button and its phase.

namespace vexa {

class PublishGate {
 public:
  virtual void open_publishing() = 0;   // the link is measured: a press starts a broadcast
  virtual void close_publishing() = 0;  // no link: the button is shown passive

 protected:
  ~PublishGate() = default;
};

}  // namespace vexa

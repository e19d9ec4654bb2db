#pragma once
// The road back after the link is lost while a broadcast is wanted, as the connection and the
// send control reach it; the composition root's reconnect behaviour walks it.

namespace vexa {

class ReconnectRoad {
 public:
  // The publishing connection closed; the teardown has run.
  virtual void connection_lost() = 0;
  // The send control gave up on the line: the link is torn down first.
  virtual void line_gave_out() = 0;
  // The publishing connection is up (the connect answered success).
  virtual void connected() = 0;

 protected:
  ~ReconnectRoad() = default;
};

}  // namespace vexa

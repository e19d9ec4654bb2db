#pragma once
// Sees what a published stream queues for sending, before the send queue and its discard rule:
// a local recording keeps every message, also those a slow line drops. Event thread only; a
// stream is known by its address, from published() to ended().

#include "platform/qt/rtmp/media_packet.hpp"

namespace vexa::platform::qt {

class PublishTap {
 public:
  virtual ~PublishTap() = default;
  // publish() was called on the stream: what it queues from now on belongs to that name.
  virtual void published(const void* stream) = 0;
  // A message enters the stream's queue (timestamps as they go on the wire).
  virtual void queued(const void* stream, const MediaPacket& packet) = 0;
  // The stream stopped publishing, was closed or lost its connection; may come more than once.
  virtual void ended(const void* stream) = 0;
};

}  // namespace vexa::platform::qt

#pragma once
// Calls from the broadcast into the server link, whose code lands on another branch. Empty
// until its owner fills it in its bundle's wire(); the lead then replaces each use with the
// direct call named beside it.

#include <functional>

#include "platform/rtmp.hpp"

namespace vexa {

struct BroadcastSeams {
  // broadcast/publisher.cpp, Publisher::start_road: app.state.nc.get(), the open publishing
  // connection (null when there is none).
  std::function<platform::RtmpConnection*()> publishing_connection;
};

}  // namespace vexa

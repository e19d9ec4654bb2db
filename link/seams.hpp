#pragma once
// Calls from the server link into subsystems whose code lands on other branches. Each stays
// empty until its owner fills it in its bundle's wire(); the lead then replaces each use with the
// direct call named beside it. An empty entry is skipped (nothing of that kind exists yet).

#include <functional>

#include "platform/rtmp.hpp"

namespace vexa {

struct LinkSeams {
  // link/connection.cpp, success steps: app.assist.channels.join(nc) joins "test_so",
  // "pointer", "grasstype_so", "os_so" and "sound" with their handlers. Empty: the link joins
  // the five objects itself, in that order, without handlers.
  std::function<void(platform::RtmpConnection& nc)> join_remote_assist_objects;

  // link/teardown.cpp, ns_close_reject step 3: the publisher forgets `nsPublish`; the
  // self-monitor closes and forgets `nsPlay`; the return video closes and forgets `nsPlayremote`.
  std::function<void()> forget_published_stream;
  std::function<void()> close_monitor_stream;
  std::function<void()> close_return_stream;
  // Step 9: the self-monitor's `nc_r`, the return video's `nc_remote` (assist's
  // ReturnVideo::close_return_video() closes the stream and the connection together).
  std::function<void()> close_monitor_connection;
  std::function<void()> close_return_connection;

  // link/teardown.cpp, network_close_text: the publisher's unencoderlock() (screen lock off).
  std::function<void()> unencoderlock;
};

}  // namespace vexa

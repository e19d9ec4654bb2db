#pragma once
// The local recording beside the stream: while a broadcast is on, what its published stream
// sends (the very packets, taken before the send queue) is also written to files in a folder.
// The controller only says when a broadcast goes on air and when it ends; the published
// streams hand their packets to the recording themselves.

#include <functional>
#include <string>

namespace vexa::platform {

// Why a recording stopped by itself. The broadcast goes on in every case.
enum class RecordingFault {
  folder_unusable = 1,  // the folder is missing and cannot be made, or takes no files
  disk_full,            // no space left (or the quota is used up)
  write_failed,         // any other error of the file system
  fell_behind,          // the disk took the data more slowly than the stream made it
};

class LocalRecording {
 public:
  virtual ~LocalRecording() = default;
  // A broadcast goes on air under this title; call it before the stream publishes. resumed:
  // the broadcast comes back after a lost connection, so the open recording goes on with a
  // new part; otherwise a new recording begins.
  virtual void begin(const std::string& title, bool resumed) = 0;
  // The broadcast ended: the recording is closed.
  virtual void end() = 0;

  // On the event thread, on a later turn: the recording stopped and writes nothing more until
  // the next broadcast.
  std::function<void(RecordingFault fault)> on_stopped;
};

}  // namespace vexa::platform

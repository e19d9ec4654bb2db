#pragma once
// The file side of a local recording, on a thread of its own: the event thread hands it
// operations and never waits for the disk. Bytes go to the kernel as soon as the thread gets
// them (no buffering of its own), so a process killed at any moment leaves every tag handed
// over more than a few milliseconds earlier in the file; the thread has the kernel put them
// on the disk once a second, so a power cut loses about the last second. The queue is bounded: an
// operation that would take it past its limit is refused, and the caller stops the recording.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "media/recording_index.hpp"
#include "platform/recording.hpp"

namespace vexa::media {

class RecordingWriter {
 public:
  // From the writer thread: the recording with this id failed (and writes nothing more until
  // it is started again), or its files got their names.
  using FaultHandler = std::function<void(std::uint64_t recording, platform::RecordingFault)>;
  using NamedHandler = std::function<void(std::uint64_t recording, const std::string& index_path)>;

  RecordingWriter(std::size_t max_queued_bytes, FaultHandler on_fault, NamedHandler on_named);
  ~RecordingWriter();  // writes what is queued, then ends the thread
  RecordingWriter(const RecordingWriter&) = delete;
  RecordingWriter& operator=(const RecordingWriter&) = delete;

  // Each returns false when the queue has no room for it; nothing is queued then.
  // A new recording in folder (made when missing): its files are base + "_N.flv" and
  // base + ".json", with "-2", "-3" ... after base where such files exist already.
  bool start(std::uint64_t recording, const std::string& folder, const std::string& base);
  // Part n of the current recording: a new file with the FLV header.
  bool open_part(int number);
  bool write(std::vector<std::uint8_t> bytes);
  bool close_part();
  // The index as it stands; the writer fills in the parts' file names.
  bool write_index(RecordingIndex index);

  std::size_t queued_bytes() const;

 private:
  enum class Op { start, open_part, write, close_part, index };
  struct Job {
    Op op;
    std::uint64_t recording = 0;
    int number = 0;
    std::string folder, base;
    std::vector<std::uint8_t> bytes;
    RecordingIndex index;
  };

  bool push(Job job);
  void run();
  void perform(Job& job);
  void fail(int error);
  bool write_all(int fd, const std::uint8_t* data, std::size_t size);
  std::string part_name(int number) const;

  const std::size_t max_queued_bytes_;
  const FaultHandler on_fault_;
  const NamedHandler on_named_;

  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Job> jobs_;
  std::size_t queued_bytes_ = 0;
  std::uint64_t recording_ = 0;  // the id the jobs of the current recording carry
  bool stopping_ = false;

  // Writer thread only.
  std::uint64_t current_ = 0;
  bool failed_ = false;
  bool unsynced_ = false;  // written since the last sync
  std::string folder_, base_;
  int fd_ = -1;
  std::thread thread_;
};

// What errno says about a failed open or write.
platform::RecordingFault fault_of_errno(int error);
const char* fault_name(platform::RecordingFault fault);

}  // namespace vexa::media

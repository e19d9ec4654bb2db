/*
 * Turns a recording's operations into numbered FLV part files and a JSON index, on a background
 * thread. Public calls only append jobs to a queue under mutex_; run() swaps the whole queue out
 * and gives the jobs to perform() in order, without holding the lock. start() must come first,
 * since it sets the folder, the base name and the id that later jobs carry. The first error closes
 * the open part, is reported once, and leaves only index jobs working until the next start().
 */
#include "media/recording_writer.hpp"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "media/flv_tags.hpp"

namespace vexa::media {

namespace {

// Room for the small operations beside the media: a recording that stopped for want of room
// can still close its part and say so in its index.
constexpr std::size_t control_job_bytes = 0;

// A field site's video and what it was: for the user who recorded it only.
constexpr mode_t recording_file_mode = 0600;

// What a power cut may lose: the kernel writes a file's pages back on its own only after many
// seconds.
constexpr auto sync_period = std::chrono::seconds(1);

// Any stat failure counts as "not there", so a false result does not prove the name is free.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// EEXIST gets here from the exclusive open of a part; EFBIG, a file size limit, is reported like a
// full disk.
platform::RecordingFault fault_of_errno(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return platform::RecordingFault::disk_full;
    case EACCES:
    case EPERM:
    case EROFS:
    case ENOENT:
    case ENOTDIR:
    case EISDIR:
    case EEXIST:
    case ENAMETOOLONG:
      return platform::RecordingFault::folder_unusable;
    default:
      return platform::RecordingFault::write_failed;
  }
}

const char* fault_name(platform::RecordingFault fault) {
  switch (fault) {
    case platform::RecordingFault::folder_unusable:
      return "folder_unusable";
    case platform::RecordingFault::disk_full:
      return "disk_full";
    case platform::RecordingFault::fell_behind:
      return "fell_behind";
    case platform::RecordingFault::write_failed:
      break;
  }
  return "write_failed";
}

RecordingWriter::RecordingWriter(std::size_t max_queued_bytes, FaultHandler on_fault,
                                 NamedHandler on_named)
    : max_queued_bytes_(max_queued_bytes),
      on_fault_(std::move(on_fault)),
      on_named_(std::move(on_named)) {
  // Started in the body, once the members run() reads are initialised.
  thread_ = std::thread([this] { run(); });
}

RecordingWriter::~RecordingWriter() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so the thread cannot miss it between testing its condition and going to
    // sleep.
    stopping_ = true;
  }
  cv_.notify_all();
  thread_.join();
  // Only after the join: until then fd_ belongs to the writer thread.
  if (fd_ >= 0) ::close(fd_);
}

// Bypasses push() because the id must change under the same lock that queues the job: jobs already
// queued keep the old id, later ones get the new.
bool RecordingWriter::start(std::uint64_t recording, const std::string& folder,
                            const std::string& base) {
  Job job{Op::start};
  job.recording = recording;
  job.folder = folder;
  job.base = base;
  std::lock_guard lock(mutex_);
  recording_ = recording;
  jobs_.push_back(std::move(job));
  cv_.notify_one();
  return true;
}

bool RecordingWriter::open_part(int number) {
  Job job{Op::open_part};
  job.number = number;
  return push(std::move(job));
}

bool RecordingWriter::write(std::vector<std::uint8_t> bytes) {
  Job job{Op::write};
  job.bytes = std::move(bytes);
  return push(std::move(job));
}

bool RecordingWriter::close_part() { return push(Job{Op::close_part}); }

bool RecordingWriter::write_index(RecordingIndex index) {
  Job job{Op::index};
  job.index = std::move(index);
  return push(std::move(job));
}

std::size_t RecordingWriter::queued_bytes() const {
  std::lock_guard lock(mutex_);
  return queued_bytes_;
}

bool RecordingWriter::push(Job job) {
  const std::size_t size = job.op == Op::write ? job.bytes.size() : control_job_bytes;
  {
    std::lock_guard lock(mutex_);
    // With a limit of 1000 and 900 queued, a write of 100 bytes fits and one of 101 is refused.
    // The total never passes the limit, so control jobs, counted as 0 bytes, are accepted even
    // when the queue is full.
    if (queued_bytes_ + size > max_queued_bytes_) return false;
    job.recording = recording_;
    queued_bytes_ += size;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
  return true;
}

void RecordingWriter::run() {
  auto synced = std::chrono::steady_clock::now();
  for (;;) {
    std::deque<Job> jobs;
    {
      std::unique_lock lock(mutex_);
      const auto work = [&] { return stopping_ || !jobs_.empty(); };
      // Idle with nothing unsynced, the thread sleeps until there is work.
      if (unsynced_) {
        // Also returns at the deadline with no jobs; the batch is then empty and the loop goes
        // straight to the sync below.
        cv_.wait_until(lock, synced + sync_period, work);
      } else {
        cv_.wait(lock, work);
      }
      if (stopping_ && jobs_.empty()) return;  // everything was written
      jobs.swap(jobs_);
    }
    for (Job& job : jobs) {
      perform(job);
      if (job.op == Op::write) {
        unsynced_ = true;
        std::lock_guard lock(mutex_);
        // Released only after the job is done, so the limit also covers the batch being written.
        // Jobs that perform() skips are released too.
        queued_bytes_ -= job.bytes.size();
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // Written at 0.3 s after the last sync, data is synced at about 1 s; after a longer idle time
    // the first batch is synced at once.
    if (now - synced >= sync_period) {
      if (unsynced_ && fd_ >= 0) ::fdatasync(fd_);
      unsynced_ = false;
      synced = now;
    }
  }
}

std::string RecordingWriter::part_name(int number) const {
  return base_ + "_" + std::to_string(number) + ".flv";
}

// The error comes by value, so closing the file here cannot change it. The handler runs on the
// writer thread with mutex_ not held.
void RecordingWriter::fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (std::exchange(failed_, true)) return;  // said once per recording
  if (on_fault_) on_fault_(current_, fault_of_errno(error));
}

// The kernel may take only part: of 1000 bytes, 600 now and the remaining 400 on the next turn. An
// interrupted call is simply repeated.
bool RecordingWriter::write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void RecordingWriter::perform(Job& job) {
  if (job.op == Op::start) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    current_ = job.recording;
    failed_ = false;
    folder_ = job.folder;
    std::error_code ec;
    std::filesystem::create_directories(folder_, ec);
    if (ec) return fail(ec.value());
    // Two recordings of one title in the same second, or a clock set back: never overwrite.
    base_ = job.base;
    // The first part is checked as well as the index, because a recording cut short may have left
    // no index.
    const auto taken = [&](const std::string& base) {
      return exists(folder_ + "/" + base + ".json") || exists(folder_ + "/" + base + "_1.flv");
    };
    // If "show" is taken, "show-2" is tried, then "show-3", up to "show-999".
    for (int n = 2; taken(base_) && n < 1000; ++n) base_ = job.base + "-" + std::to_string(n);
    if (on_named_) on_named_(current_, folder_ + "/" + base_ + ".json");
    return;
  }
  if (job.recording != current_) return;
  // After a failure only the index is still tried: it may say why the recording stopped.
  if (failed_ && job.op != Op::index) return;
  switch (job.op) {
    case Op::open_part: {
      if (fd_ >= 0) ::close(fd_);
      const std::string path = folder_ + "/" + part_name(job.number);
      // O_EXCL makes an existing file an error, so a part never overwrites one.
      fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, recording_file_mode);
      if (fd_ < 0) return fail(errno);
      const auto header = make_flv_file_header(true, true);
      if (!write_all(fd_, header.data(), header.size())) return fail(errno);
      return;
    }
    case Op::write:
      // Bytes that arrive while no part is open are dropped without a fault.
      if (fd_ >= 0 && !write_all(fd_, job.bytes.data(), job.bytes.size())) fail(errno);
      return;
    case Op::close_part:
      if (fd_ >= 0) {
        // The part is whole: it goes to the disk before the index says it ended.
        ::fdatasync(fd_);
        ::close(fd_);
      }
      fd_ = -1;
      return;
    case Op::index: {
      RecordingIndex& index = job.index;
      // Names follow position: the first entry gets "_1.flv", so parts must have been opened as 1,
      // 2, 3 in the order listed.
      for (std::size_t i = 0; i < index.parts.size(); ++i)
        index.parts[i].file = part_name(static_cast<int>(i) + 1);
      const std::string text = index_json(index);
      const std::string path = folder_ + "/" + base_ + ".json";
      const std::string aside = path + ".tmp";
      // Written aside and renamed over the old index, so a reader finds either the previous index
      // or the new one, never half. The fsync comes before the rename so that the final name does
      // not reach the disk ahead of its contents.
      const int fd =
          ::open(aside.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, recording_file_mode);
      if (fd < 0) return fail(errno);
      const bool written =
          write_all(fd, reinterpret_cast<const std::uint8_t*>(text.data()), text.size()) &&
          ::fsync(fd) == 0;
      // Saved before close, which may overwrite errno.
      const int error = errno;
      ::close(fd);
      if (!written || ::rename(aside.c_str(), path.c_str()) != 0) {
        // If the write succeeded, the failure is the rename's, and its errno is read before unlink
        // can change it.
        const int why = written ? errno : error;
        ::unlink(aside.c_str());
        return fail(why);
      }
      return;
    }
    case Op::start:
      return;
  }
}

}  // namespace vexa::media

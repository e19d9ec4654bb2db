#pragma once
// The server-side transcoder: converts a published "_flv" stream into the title's plain
// stream with ffmpeg, started with an argument vector (never through a shell). A command
// line is no secret, so each run gets one-time keys for its one play and its one publish.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <QStringList>

#include "devserver/media/one_time_keys.hpp"

class QProcess;

namespace devserver {

class EventLog;

enum class ConversionKind : std::uint8_t {
  transcode = 1,  ///< re-encode the picture to H.264 (Sorenson sources)
  transrate = 2,  ///< keep the H.264 picture, convert only the sound
};

struct TranscodeJob {
  ConversionKind kind = ConversionKind::transcode;
  std::string source_app;
  std::string source_stream;
  std::string target_app;
  std::string target_stream;
};

/// The keys one run names in its stream names (never logged).
struct RunKeys {
  std::string play;
  std::string publish;
};

enum class StartOutcome : std::uint8_t {
  started = 1,
  restarted,      ///< a conversion into the same stream was running and was replaced
  no_ffmpeg,      ///< the program is not installed
  no_media_port,  ///< no RTMP listener to read from and write to
  too_many,       ///< the configured number of conversions is running
};

class Transcoder {
 public:
  /// `media_address` gives "host:port" of a running RTMP listener, empty when none; `keys`
  /// are those the media server takes (each run's are voided as it ends).
  Transcoder(std::string ffmpeg, int max_jobs, EventLog& log,
             std::function<std::string()> media_address, media::OneTimeKeys& keys);
  ~Transcoder();
  Transcoder(const Transcoder&) = delete;
  Transcoder& operator=(const Transcoder&) = delete;

  StartOutcome start(const TranscodeJob& job);
  /// Stops the conversions that read `stream` from one of `source_apps`.
  void stop_reading(const std::vector<std::string>& source_apps, std::string_view stream);
  void stop_all();
  std::size_t running() const noexcept { return jobs_.size(); }

  /// ffmpeg's arguments for a job against the listener at `media_address`.
  static QStringList arguments(const TranscodeJob& job, std::string_view media_address,
                               const RunKeys& keys);
  /// The program's path, or empty when it cannot be found.
  std::string program_path() const;

 private:
  struct Running;
  void forget(const std::string& key, QProcess* process);
  /// Ends a run's process and voids its keys.
  void end(Running& run);

  std::string ffmpeg_;
  int max_jobs_;
  EventLog& log_;
  std::function<std::string()> media_address_;
  media::OneTimeKeys& keys_;
  std::map<std::string, std::unique_ptr<Running>> jobs_;
};

}  // namespace devserver

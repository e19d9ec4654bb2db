#pragma once
// Hands every published stream on to upstream RTMP servers (media.relay_to): for each stream
// and each upstream one RTMP client connection publishes under the same name, metadata and
// sequence headers first, then media from a key frame on. An upstream that goes away is
// retried with a growing pause; one that reads too slowly loses frames (never the headers) and
// picks up again at the next key frame, so it never holds up the devserver's own players.

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QObject>

#include "devserver/config/config.hpp"
#include "devserver/media/media_server.hpp"

namespace devserver {

class EventLog;

struct UpstreamLimits {
  /// Bytes waiting towards the upstream above which media is dropped until the next key frame.
  std::size_t queue_bytes = 2 * 1024 * 1024;
  /// First pause before a retry; doubled after each failed attempt up to retry_max_ms, and
  /// back to the first once an upstream has stayed live for a few seconds.
  int retry_min_ms = 1000;
  int retry_max_ms = 30'000;
  /// From the TCP connect to "NetStream.Publish.Start".
  int establish_timeout_ms = 10'000;
};

struct UpstreamStats {
  std::uint64_t attempts = 0;
  std::uint64_t publishes = 0;  ///< times an upstream answered Publish.Start
  std::uint64_t frames_sent = 0;
  std::uint64_t frames_dropped = 0;
};

class UpstreamRelay final : public media::StreamTap {
 public:
  UpstreamRelay(std::vector<Upstream> upstreams, EventLog& log, UpstreamLimits limits = {});
  ~UpstreamRelay();
  UpstreamRelay(const UpstreamRelay&) = delete;
  UpstreamRelay& operator=(const UpstreamRelay&) = delete;

  void published(const media::Relay::Key& key, const std::string& name) override;
  void media(const media::Relay::Key& key, const rtmp::MediaEvent& event) override;
  void data(const media::Relay::Key& key, const rtmp::DataEvent& event) override;
  void unpublished(const media::Relay::Key& key) override;

  const UpstreamStats& stats() const noexcept { return stats_; }

 private:
  class Push;
  std::vector<Upstream> upstreams_;
  EventLog& log_;
  UpstreamLimits limits_;
  UpstreamStats stats_;
  // Holds the sockets of ended pushes while their last bytes go out, so that none outlives the
  // relay; declared before the pushes, which hand their sockets to it as they go.
  QObject closing_;
  std::map<media::Relay::Key, std::vector<std::unique_ptr<Push>>> pushes_;
};

}  // namespace devserver

// rtmp-push [--quiet] [--ca-file PEM] FILE URL
// Publishes the tags of an FLV file through the RTMP client as fast as the link takes them,
// without pacing: URL is rtmp[t|e|s]://host[:port]/app/stream; --ca-file trusts a private CA
// for rtmps beside the system's. Exit status 0 when the server
// acknowledged the end of the publication, 1 on a connection or stream failure, 2 on bad
// arguments or an unreadable or truncated file (what could be read is still published).

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/qt/rtmp/flv_reader.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/tls/tls_trust.hpp"

namespace {

using namespace vexa::platform;
using namespace vexa::platform::qt;

// Tags read ahead of the network; the queue never holds more than this.
constexpr std::size_t read_ahead_bytes = 1 << 20;
// After the last tag: how long to wait for the server's Unpublish.Success.
constexpr int unpublish_wait_ms = 5000;

class Pusher {
 public:
  Pusher(std::string file, std::string app_uri, std::string stream, bool quiet)
      : path_(std::move(file)),
        uri_(std::move(app_uri)),
        stream_(std::move(stream)),
        quiet_(quiet) {}

  int start() {
    in_.open(path_, std::ios::binary);
    if (!in_) {
      std::fprintf(stderr, "rtmp-push: cannot read %s\n", path_.c_str());
      return 2;
    }
    nc_ = service_.create_connection();
    nc_->on_status = [this](const RtmpStatus& s) { on_connection(s); };
    started_ = std::chrono::steady_clock::now();
    nc_->connect(uri_);
    return 0;
  }

  int exit_code() const { return exit_code_; }

 private:
  void on_connection(const RtmpStatus& s) {
    if (!quiet_) std::fprintf(stderr, "rtmp-push: %s %s\n", s.code.c_str(), s.description.c_str());
    if (s.code == rtmp_code::connect_success) {
      auto stream = nc_->create_published_stream();
      ns_.reset(static_cast<QtPublishedStream*>(stream.release()));
      ns_->set_buffer_time(3600);  // flow control below keeps the queue short: never discard
      ns_->on_status = [this](const RtmpStatus& st) { on_stream(st); };
      ns_->on_sent = [this] { feed(); };
      ns_->publish(stream_, "live");
    } else if (!finished_) {
      fail(1);
    }
  }

  void on_stream(const RtmpStatus& s) {
    if (!quiet_) std::fprintf(stderr, "rtmp-push: %s %s\n", s.code.c_str(), s.description.c_str());
    if (s.code == rtmp_code::publish_start) {
      publishing_ = true;
      feed();
    } else if (s.code == rtmp_code::unpublish_success && eof_) {
      done();
    } else if (s.level == "error") {
      fail(1);
    }
  }

  void feed() {
    if (!publishing_ || finished_) return;
    std::vector<std::uint8_t> chunk(64 * 1024);
    std::vector<FlvTag> tags;
    while (!eof_ && ns_->queued_bytes() < read_ahead_bytes) {
      in_.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
      const auto n = static_cast<std::size_t>(in_.gcount());
      file_bytes_ += n;
      tags.clear();
      if (auto e = reader_.feed(std::span(chunk.data(), n), tags); e != FlvError::none) {
        std::fprintf(stderr, "rtmp-push: bad FLV file: %s\n",
                     std::string(flv_error_name(e)).c_str());
        fail(2);
        return;
      }
      for (auto& tag : tags) send(std::move(tag));
      if (n < chunk.size()) eof_ = true;
    }
    if (eof_ && ns_->queued_bytes() == 0 && !unpublishing_) {
      if (reader_.finish() != FlvError::none) {
        std::fprintf(stderr, "rtmp-push: the file ends inside a tag\n");
        exit_code_ = 2;
      }
      unpublishing_ = true;
      ns_->unpublish();
      QTimer::singleShot(unpublish_wait_ms, [this] { done(); });
    }
  }

  void send(FlvTag tag) {
    MediaPacket p;
    p.timestamp_ms = tag.timestamp_ms;
    if (tag.type == 18) {
      // A file's script data is [onMetaData, array]; a publisher sends it as a data frame.
      static const std::uint8_t prefix[] = {0x02, 0x00, 0x0D, '@', 's', 'e', 't', 'D',
                                            'a',  't',  'a',  'F', 'r', 'a', 'm', 'e'};
      p.kind = MediaPacket::Kind::data;
      p.payload.assign(std::begin(prefix), std::end(prefix));
      p.payload.insert(p.payload.end(), tag.body.begin(), tag.body.end());
    } else {
      p.kind = tag.type == 8 ? MediaPacket::Kind::audio : MediaPacket::Kind::video;
      p.payload = std::move(tag.body);
    }
    ++tags_;
    ns_->send_packet(std::move(p));
  }

  void done() {
    if (finished_) return;
    finished_ = true;
    const double s =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    if (!quiet_)
      std::fprintf(stderr, "rtmp-push: %llu tags, %llu bytes in %.3f s\n",
                   static_cast<unsigned long long>(tags_),
                   static_cast<unsigned long long>(file_bytes_), s);
    ns_.reset();
    nc_->close();
    QTimer::singleShot(200, [] { QCoreApplication::quit(); });
  }

  void fail(int code) {
    if (finished_) return;
    finished_ = true;
    exit_code_ = code;
    QTimer::singleShot(0, [] { QCoreApplication::quit(); });
  }

  std::string path_, uri_, stream_;
  bool quiet_;
  std::ifstream in_;
  FlvReader reader_;
  QtRtmpService service_;
  std::unique_ptr<RtmpConnection> nc_;
  std::unique_ptr<QtPublishedStream> ns_;
  bool publishing_ = false, eof_ = false, unpublishing_ = false, finished_ = false;
  int exit_code_ = 0;
  std::uint64_t tags_ = 0, file_bytes_ = 0;
  std::chrono::steady_clock::time_point started_;
};

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  bool quiet = false;
  while (!args.empty() && (args.front() == "--quiet" || args.front() == "--ca-file")) {
    if (args.front() == "--quiet") {
      quiet = true;
      args.erase(args.begin());
      continue;
    }
    std::string why;
    if (args.size() < 2 || !trust_ca_file(args[1], why)) {
      std::fprintf(stderr, "rtmp-push: --ca-file: %s\n", args.size() < 2 ? "no file" : why.c_str());
      return 2;
    }
    args.erase(args.begin(), args.begin() + 2);
  }
  if (args.size() != 2) {
    std::fprintf(stderr,
                 "usage: rtmp-push [--quiet] [--ca-file PEM] FILE rtmp://host[:port]/app/stream\n");
    return 2;
  }
  const std::string& url = args[1];
  const auto scheme_end = url.find("://");
  const auto slash = url.rfind('/');
  if (scheme_end == std::string::npos || slash == std::string::npos || slash <= scheme_end + 3 ||
      slash + 1 == url.size() || url.find('/', scheme_end + 3) == slash) {
    std::fprintf(stderr, "rtmp-push: the URL needs an application and a stream name\n");
    return 2;
  }
  Pusher pusher(args[0], url.substr(0, slash), url.substr(slash + 1), quiet);
  if (int rc = pusher.start()) return rc;
  app.exec();
  return pusher.exit_code();
}

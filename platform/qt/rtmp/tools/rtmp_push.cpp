// rtmp-push [--quiet] [--ca-file PEM] [--type live|record|append] [--realtime|--fast] FILE URL
// Publishes the tags of an FLV file through the RTMP client: URL is
// rtmp[t|e|s]://host[:port]/app/stream; --type is the publish type (live). A live publication
// is paced by the tags' timestamps (--realtime), as a live audience needs it; other types go as
// fast as the link takes them (--fast); either option overrides that. --ca-file trusts a private
// CA for rtmps beside the system's. Exit status 0 when the server acknowledged the end of the
// publication, 1 on a connection or stream failure, 2 on bad arguments or an unreadable or
// truncated file (what could be read is still published).

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cmath>
#include <deque>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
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

struct PushOptions {
  bool quiet = false;
  std::string type = "live";
  std::optional<bool> realtime;  // none: by the type
};

class Pusher {
 public:
  Pusher(std::string file, std::string app_uri, std::string stream, const PushOptions& options)
      : path_(std::move(file)),
        uri_(std::move(app_uri)),
        stream_(std::move(stream)),
        type_(options.type),
        quiet_(options.quiet),
        realtime_(options.realtime.value_or(options.type == "live")) {
    pace_timer_.setSingleShot(true);
    QObject::connect(&pace_timer_, &QTimer::timeout, [this] { feed(); });
  }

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
      ns_->publish(stream_, type_);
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
    while (ns_->queued_bytes() < read_ahead_bytes) {
      if (pending_.empty() && !read_more()) break;
      if (pending_.empty()) continue;  // that piece of the file ended inside a tag
      if (realtime_) {
        const double wait_ms = due_in_ms(pending_.front().timestamp_ms);
        if (wait_ms > 0) {
          pace_timer_.start(static_cast<int>(std::ceil(wait_ms)));
          return;
        }
      }
      send(std::move(pending_.front()));
      pending_.pop_front();
    }
    if (finished_) return;
    if (eof_ && pending_.empty() && ns_->queued_bytes() == 0 && !unpublishing_) {
      if (reader_.finish() != FlvError::none) {
        std::fprintf(stderr, "rtmp-push: the file ends inside a tag\n");
        exit_code_ = 2;
      }
      unpublishing_ = true;
      ns_->unpublish();
      QTimer::singleShot(unpublish_wait_ms, [this] { done(); });
    }
  }

  // Reads the next piece of the file into pending_; false at its end or on a bad file.
  bool read_more() {
    if (eof_ || finished_) return false;
    std::vector<std::uint8_t> chunk(64 * 1024);
    in_.read(reinterpret_cast<char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<std::size_t>(in_.gcount());
    file_bytes_ += n;
    if (n < chunk.size()) eof_ = true;
    std::vector<FlvTag> tags;
    if (auto e = reader_.feed(std::span(chunk.data(), n), tags); e != FlvError::none) {
      std::fprintf(stderr, "rtmp-push: bad FLV file: %s\n", std::string(flv_error_name(e)).c_str());
      fail(2);
      return false;
    }
    for (auto& tag : tags) pending_.push_back(std::move(tag));
    return true;
  }

  // Milliseconds until a tag of this timestamp is due, as ffmpeg's -re paces: the first tag
  // sets the origin; a timestamp that went back is due at once.
  double due_in_ms(std::uint32_t timestamp_ms) {
    const auto now = std::chrono::steady_clock::now();
    if (!pace_origin_) pace_origin_ = std::make_pair(timestamp_ms, now);
    const double media_ms = static_cast<double>(timestamp_ms) - pace_origin_->first;
    const double wall_ms =
        std::chrono::duration<double, std::milli>(now - pace_origin_->second).count();
    return media_ms - wall_ms;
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

  std::string path_, uri_, stream_, type_;
  bool quiet_;
  bool realtime_;
  std::deque<FlvTag> pending_;
  QTimer pace_timer_;
  std::optional<std::pair<std::uint32_t, std::chrono::steady_clock::time_point>> pace_origin_;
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
  PushOptions options;
  const char* usage =
      "usage: rtmp-push [--quiet] [--ca-file PEM] [--type live|record|append] [--realtime|--fast] "
      "FILE rtmp://host[:port]/app/stream\n";
  while (!args.empty() && args.front().rfind("--", 0) == 0) {
    const std::string option = args.front();
    args.erase(args.begin());
    if (option == "--quiet") {
      options.quiet = true;
    } else if (option == "--realtime" || option == "--fast") {
      options.realtime = option == "--realtime";
    } else if (option == "--type") {
      if (args.empty() || (args[0] != "live" && args[0] != "record" && args[0] != "append")) {
        std::fprintf(stderr, "rtmp-push: --type wants live, record or append\n");
        return 2;
      }
      options.type = args[0];
      args.erase(args.begin());
    } else if (option == "--ca-file") {
      std::string why;
      if (args.empty() || !trust_ca_file(args[0], why)) {
        std::fprintf(stderr, "rtmp-push: --ca-file: %s\n", args.empty() ? "no file" : why.c_str());
        return 2;
      }
      args.erase(args.begin());
    } else {
      std::fprintf(stderr, "rtmp-push: unknown option %s\n%s", option.c_str(), usage);
      return 2;
    }
  }
  if (args.size() != 2) {
    std::fprintf(stderr, "%s", usage);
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
  Pusher pusher(args[0], url.substr(0, slash), url.substr(slash + 1), options);
  if (int rc = pusher.start()) return rc;
  app.exec();
  return pusher.exit_code();
}

/*
 * Prints the published stream's encoder and drop counters from a one-second timer owned by the
 * loop object.
 */
#include "app/frame_report.hpp"

#include <QTimer>

#include <cstdio>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"

#include "app/terminal.hpp"

namespace vexa::app {

void report_encoded_frames(App& app, QObject* loop) {
  auto* timer = new QTimer(loop);
  timer->setInterval(1000);
  QObject::connect(timer, &QTimer::timeout, timer, [&app] {
    // Looked up anew at each tick, since the stream can change between ticks; without one, or with
    // another type, the cast gives null and nothing is printed.
    const auto* stream =
        dynamic_cast<const platform::qt::QtPublishedStream*>(app.state.nsPublish.get());
    if (!stream) return;
    std::fprintf(terminal(),
                 "vexa-encoder: %llu video frames encoded, %llu messages dropped unsent\n",
                 static_cast<unsigned long long>(stream->encoded_video_frames()),
                 static_cast<unsigned long long>(stream->dropped_packets()));
    std::fflush(terminal());
  });
  timer->start();
}

}  // namespace vexa::app

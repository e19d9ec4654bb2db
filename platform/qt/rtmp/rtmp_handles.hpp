#pragma once
// Factories of the stream and shared-object handles (one file each). A null core gives a
// dead handle whose calls do nothing.

#include <memory>
#include <string>

#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/rtmp/rtmp_core.hpp"

namespace vexa::platform::qt {

std::unique_ptr<QtPublishedStream> make_published_stream(
    const std::shared_ptr<ConnectionCore>& core, Post post, PublishTap* tap);
std::unique_ptr<PlayedStream> make_played_stream(const std::shared_ptr<ConnectionCore>& core,
                                                 Post post);
std::unique_ptr<RemoteSharedObject> make_shared_object(const std::shared_ptr<ConnectionCore>& core,
                                                       Post post, std::string name,
                                                       bool persistent);

// Seconds since an arbitrary start, for queue timing.
double monotonic_ms();

}  // namespace vexa::platform::qt

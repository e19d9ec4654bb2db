#pragma once
// How worker threads hand results to the thread that owns the media objects (the event thread).

#include <functional>

class QObject;

namespace vexa::media {

// Runs a task later on the owner thread. Must be callable from any thread.
using PostToOwner = std::function<void(std::function<void()>)>;

// Posts through Qt's queued invocation to owner's thread. owner must outlive every media object
// that posts through it (the application object does).
PostToOwner post_to_qobject(QObject* owner);

}  // namespace vexa::media

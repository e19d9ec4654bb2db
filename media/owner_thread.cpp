/*
 * Turns a QObject into a function that queues tasks on that object's thread.
 */
#include "media/owner_thread.hpp"

#include <QMetaObject>
#include <QObject>

namespace vexa::media {

PostToOwner post_to_qobject(QObject* owner) {
  return [owner](std::function<void()> task) {
    QMetaObject::invokeMethod(owner, std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace vexa::media

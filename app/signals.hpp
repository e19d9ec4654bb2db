#pragma once
// SIGINT and SIGTERM end the client the ordinary way: settings committed, screen saver released.
// They are caught from the first moment; the event loop acts on them once it runs.

class QObject;

namespace vexa::app {

void catch_quit_signals();
// From now on a caught signal quits the event loop (the notifier belongs to `parent`).
void quit_on_caught_signals(QObject* parent);

}  // namespace vexa::app

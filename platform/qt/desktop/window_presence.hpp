#pragma once
// Tells the lifecycle when the client leaves the screen and when it comes back: the window
// minimised or hidden, or the session suspending, is a deactivation; the window shown again or
// the session resuming is the activation. Keyboard focus is not looked at: clicking another
// window is no deactivation.

#include <QObject>
#include <QWindow>

class QWidget;

namespace vexa::platform::qt {

class QtLifecycle;

class WindowPresence : public QObject {
  Q_OBJECT

 public:
  // The window must be shown (or have a native window) already.
  WindowPresence(QWidget& window, QtLifecycle& lifecycle);
  // Closing the window ends the client: its hiding then is no deactivation.
  void stop();
  // Whether the system bus's login manager tells us about suspends.
  bool watches_sleep() const { return watches_sleep_; }

 public Q_SLOTS:
  void prepare_for_sleep(bool starting);

 private:
  void visibility_changed(QWindow::Visibility visibility);

  QWidget* window_;
  QtLifecycle& lifecycle_;
  bool stopped_ = false;
  bool watches_sleep_ = false;
};

}  // namespace vexa::platform::qt

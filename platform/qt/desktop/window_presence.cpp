/*
 * Turns window visibility changes and the login manager's suspend signal into deactivation and
 * activation notices for the lifecycle. Both routes may report the same departure, for instance a
 * minimised window followed by a suspend; QtLifecycle drops the repeat, so no current state is
 * tracked here.
 */
#include "platform/qt/desktop/window_presence.hpp"

#include <QDBusConnection>
#include <QWidget>

#include "platform/qt/qt_system.hpp"

namespace vexa::platform::qt {

WindowPresence::WindowPresence(QWidget& window, QtLifecycle& lifecycle)
    : QObject(&window), window_(&window), lifecycle_(lifecycle) {
  // windowHandle() is null until the native window exists, and the connect below needs the
  // QWindow.
  if (!window.windowHandle()) window.winId();  // makes the native window
  QObject::connect(window.windowHandle(), &QWindow::visibilityChanged, this,
                   [this](QWindow::Visibility v) { visibility_changed(v); });
  // systemd-logind announces a suspend before it and the resume after it.
  QDBusConnection bus = QDBusConnection::systemBus();
  if (bus.isConnected()) {
    watches_sleep_ = bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                 "org.freedesktop.login1.Manager", "PrepareForSleep", this,
                                 SLOT(prepare_for_sleep(bool)));
  }
}

void WindowPresence::stop() { stopped_ = true; }

void WindowPresence::visibility_changed(QWindow::Visibility v) {
  if (stopped_) return;
  if (v == QWindow::Hidden || v == QWindow::Minimized) {
    lifecycle_.deliver_deactivation();
  } else {
    lifecycle_.deliver_activation();
  }
}

void WindowPresence::prepare_for_sleep(bool starting) {
  if (stopped_) return;
  if (starting) {
    lifecycle_.deliver_deactivation();
    return;
  }
  // Resumed: back only if the window is on the screen.
  const QWindow* w = window_->windowHandle();
  // A window still minimised at resume stays deactivated; its later visibility change delivers the
  // activation.
  if (w && w->visibility() != QWindow::Hidden && w->visibility() != QWindow::Minimized)
    lifecycle_.deliver_activation();
}

}  // namespace vexa::platform::qt

/*
 * Connects the client to the desktop for system details, screen saver inhibition, network
 * interfaces and lifecycle notices. Inhibition takes two steps: Inhibit answers later with a
 * cookie, and UnInhibit must hand that cookie back, so DbusKeepAwake tracks the wish (held_) apart
 * from the cookie. QtLifecycle remembers whether the client is away, so its handlers see
 * departures and returns strictly in turn.
 */
#include "platform/qt/qt_system.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QNetworkInformation>
#include <QNetworkInterface>
#include <QSysInfo>
#include <QTimer>

namespace vexa::platform::qt {

namespace {
const char* const saver_service = "org.freedesktop.ScreenSaver";
const char* const saver_path = "/org/freedesktop/ScreenSaver";
const char* const saver_interface = "org.freedesktop.ScreenSaver";
}  // namespace

std::string QtOsInfo::description() const {
  return (QSysInfo::kernelType() + " " + QSysInfo::kernelVersion() + " (" +
          QSysInfo::prettyProductName() + ")")
      .toStdString();
}

DbusKeepAwake::~DbusKeepAwake() { release(); }

void DbusKeepAwake::hold() {
  if (held_) return;
  // Set before the call goes out, because the reply handler reads held_ to learn whether release()
  // came first.
  held_ = true;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(saver_service, saver_path, saver_interface, "Inhibit");
  call << QStringLiteral("vexa-encoder") << QStringLiteral("Live broadcast client");
  // Asynchronous: a missing service answers with an error and must not stall start-up.
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), &context_);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &context_, [this, watcher] {
    QDBusPendingReply<unsigned> reply = *watcher;
    watcher->deleteLater();
    // An error reply leaves cookie_ empty, so a later release() has nothing to hand back.
    if (!reply.isValid()) return;
    if (held_) {
      cookie_ = reply.value();
    } else {
      uninhibit(reply.value());  // released while the call was on its way
    }
  });
}

void DbusKeepAwake::release() {
  // Cleared even when no cookie has arrived yet: the reply still on its way then finds held_ false
  // and hands its cookie straight back.
  held_ = false;
  if (!cookie_) return;
  uninhibit(*cookie_);
  cookie_.reset();
}

void DbusKeepAwake::uninhibit(unsigned cookie) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage call =
      QDBusMessage::createMethodCall(saver_service, saver_path, saver_interface, "UnInhibit");
  call << cookie;
  bus.send(call);
}

QtNetworkInfo::QtNetworkInfo() {
  notices_ = QNetworkInformation::loadBackendByFeatures(QNetworkInformation::Feature::Reachability);
  // Without a reachability backend there are no change notices, but interfaces() still works.
  if (!notices_) return;
  QObject::connect(QNetworkInformation::instance(), &QNetworkInformation::reachabilityChanged,
                   &context_, [this](QNetworkInformation::Reachability) {
                     if (on_change) on_change();
                   });
}

std::vector<NetworkInterface> QtNetworkInfo::interfaces() const {
  std::vector<NetworkInterface> out;
  for (const QNetworkInterface& i : QNetworkInterface::allInterfaces()) {
    if (i.type() == QNetworkInterface::Loopback || (i.flags() & QNetworkInterface::IsLoopBack))
      continue;
    // An interface that is switched on but not operational, typically an unplugged cable, is
    // listed as inactive.
    const bool active =
        (i.flags() & QNetworkInterface::IsUp) && (i.flags() & QNetworkInterface::IsRunning);
    out.push_back({i.name().toStdString(), active});
  }
  return out;
}

void QtLifecycle::deliver_deactivation() {
  if (away_) return;
  // Changed before the handler runs, so a notice delivered from within the handler is judged by
  // the new state.
  away_ = true;
  if (on_deactivate) on_deactivate();
}

void QtLifecycle::deliver_activation() {
  if (!away_) return;
  away_ = false;
  if (on_activate) on_activate();
}

void QtLifecycle::deliver_launch_link(const std::string& link) {
  if (on_launch_link) on_launch_link(link);
}

void QtLifecycle::quit() {
  quit_requested_ = true;
  // Posted to the event loop, so the caller finishes first, and a request made before the loop
  // runs still takes effect once it does.
  QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::quit(); });
}

}  // namespace vexa::platform::qt

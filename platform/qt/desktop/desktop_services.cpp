/*
 * Passes text between UTF-8 strings and Qt's clipboard, and opens links through the desktop,
 * giving empty text or false where that fails.
 */
#include "platform/qt/desktop/desktop_services.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace vexa::platform::qt {

void QtClipboard::set_text(const std::string& text) {
  if (auto* c = QGuiApplication::clipboard()) c->setText(QString::fromStdString(text));
}

std::string QtClipboard::text() const {
  auto* c = QGuiApplication::clipboard();
  return c ? c->text().toStdString() : std::string();
}

bool QtLinkOpener::open(const std::string& url) {
  const QUrl target(QString::fromStdString(url), QUrl::StrictMode);
  // A relative text such as "page" is valid even in strict mode, so a scheme is required too.
  if (!target.isValid() || target.scheme().isEmpty()) return false;
  return QDesktopServices::openUrl(target);
}

}  // namespace vexa::platform::qt

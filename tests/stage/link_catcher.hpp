#pragma once
// Takes the links QDesktopServices would hand to the system, so a test can read them.
#include <QObject>
#include <QStringList>
#include <QUrl>

class LinkCatcher : public QObject {
  Q_OBJECT

 public:
  QStringList opened;

 public Q_SLOTS:
  void open(const QUrl& url) { opened << url.toString(QUrl::FullyEncoded); }
};

// The floor of a Qt program's start-up: a QCoreApplication that quits on its first turn. The
// client's start-up figure is compared against it.
#include <QCoreApplication>
#include <QTimer>

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTimer::singleShot(0, &app, [] { QCoreApplication::quit(); });
  return QCoreApplication::exec();
}

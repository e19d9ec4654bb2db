// The floor of a Qt window's start-up: an empty 1280x720 widget that says "drawn" on standard
// error at its first paint and quits. The client's login-window figure is compared against it.
#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

namespace {

class FirstPaint : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    if (done_) return;
    done_ = true;
    std::fputs("drawn\n", stderr);
    std::fflush(stderr);
    QTimer::singleShot(0, qApp, [] { QApplication::quit(); });
  }

 private:
  bool done_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  FirstPaint window;
  window.resize(1280, 720);
  window.show();
  return QApplication::exec();
}

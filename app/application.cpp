#include "app/application.hpp"

#include <QApplication>
#include <cstdio>
#include <unistd.h>

#include "ui/qt/fonts.hpp"

#include "app/terminal.hpp"

namespace vexa::app {

namespace {

// QtWebEngine refuses to start as root unless its sandbox is off; users are not root.
void allow_web_engine_as_root() {
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

std::unique_ptr<QCoreApplication> make_widgets_application(int& argc, char** argv) {
  allow_web_engine_as_root();
  // QtWebEngine wants it before the application object.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  auto app = std::make_unique<QApplication>(argc, argv);
  QApplication::setStyle("Fusion");
  if (stage::install_application_font().isEmpty()) {
    std::fputs("vexa-encoder: no Japanese font found; install fonts-ipaexfont-gothic\n",
               terminal());
  }
  return app;
}

}  // namespace

std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv, bool windowed) {
  auto app = windowed ? make_widgets_application(argc, argv)
                      : std::make_unique<QCoreApplication>(argc, argv);
  QCoreApplication::setApplicationName("vexa-encoder");
  QCoreApplication::setApplicationVersion(VEXA_VERSION);
  return app;
}

}  // namespace vexa::app

// GoogleTest inside a QApplication on Qt's offscreen platform, with the client's font and style.
#include <QApplication>
#include <gtest/gtest.h>

#include "ui/qt/fonts.hpp"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setStyle("Fusion");
  vexa::stage::install_application_font();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

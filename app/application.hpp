#pragma once
// The Qt application object: with a window, the widgets' one (Fusion style, the Japanese font,
// the web engine's needs); without, the core one.

#include <QCoreApplication>
#include <memory>

namespace vexa::app {

std::unique_ptr<QCoreApplication> make_application(int& argc, char** argv, bool windowed);

}  // namespace vexa::app

#pragma once
// --report-drawn: says on standard error, once, when the login window is first drawn, in
// milliseconds since the process started ("drawn: login window N ms after process start").

#include "ui/qt/stage.hpp"

namespace vexa::app {

void report_login_window_drawn(stage::Stage& stage, ui::Screen& screen);

}  // namespace vexa::app

#pragma once
// --report-frames: once a second, while a stream is published, standard error says how many
// video frames its encoder has handed over and how many messages the send queue threw away
// unsent (counts that tests hold beside a recording or what a server received).

#include "session/app.hpp"

class QObject;

namespace vexa::app {

void report_encoded_frames(App& app, QObject* loop);

}  // namespace vexa::app

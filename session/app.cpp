/*
 * Builds the client's object graph: each group constructor hands its behaviours the shared context
 * and the neighbours they call. Groups are built in the order App declares them, and members in
 * the order their struct declares them, whatever order an initialiser list has. Some groups refer
 * to each other, so certain arguments name objects whose constructors have not run yet; the
 * receiving constructor may keep such a reference but not call through it. Moving a member in the
 * header can therefore turn a finished neighbour into an unfinished one.
 */
#include "session/app.hpp"

#include "session/wiring.hpp"

namespace vexa {

CoreBehaviours::CoreBehaviours(App& a) : settings(a.ctx, a.state), network(a.ctx) {}

ShareBehaviours::ShareBehaviours(App& a) : window(a.ctx, a.state, a.core.settings) {}

ViewsBehaviours::ViewsBehaviours(App& a)
    : size(a.ctx, a.state), full_screen(a.ctx, a.state, size), bars(a.ctx) {}

// config and window need each other, so config, built first, gets window and presets before they
// exist. speed_test also takes the publisher of the broadcast group, which is built next.
CaptureBehaviours::CaptureBehaviours(App& a)
    : config(a.ctx, a.state, a.views.size, a.core.settings, window, presets),
      window(a.ctx, config),
      presets(a.ctx, a.state, window),
      speed_test(a.ctx, a.state, config, a.core.settings, presets, window, a.broadcast.publisher) {}

// stats and monitor are complete when publisher receives them; capacity, transcoder and
// send_control are not, and the first two point back to publisher.
BroadcastBehaviours::BroadcastBehaviours(App& a)
    : stats(a.ctx, a.state),
      monitor(a.ctx, a.state, a.share.window),
      publisher(a.ctx, a.state, a.capture.config, capacity, transcoder, stats, monitor,
                send_control, a.views.full_screen, a.capture.window),
      send_control(a.ctx, a.state, a.capture.config, a.session.reconnect),
      capacity(a.ctx, a.state, publisher, transcoder),
      transcoder(a.ctx, a.state, publisher) {}

AssistBehaviours::AssistBehaviours(App& a)
    : map(a.ctx, a.state, a.views.full_screen),
      channels(a.ctx, a.state, a.broadcast.publisher, census, return_video, a.share.window,
               commands, map),
      census(a.ctx, a.state, a.capture.window, a.broadcast.publisher),
      commands(a.ctx, a.state, a.views.size, channels, a.core.settings),
      controls(a.ctx, a.state, channels),
      return_video(a.ctx, a.state, a.views.full_screen, channels, a.views.size) {}

LinkBehaviours::LinkBehaviours(App& a)
    : probe(a.ctx, a.state, main_screen),
      teardown(a.ctx, a.state, a.assist.channels, probe, a.views.full_screen, a.capture.speed_test,
               a.broadcast.monitor, a.assist.return_video, a.broadcast.publisher),
      main_screen(a.ctx, a.views.full_screen, a.assist.channels, teardown, probe,
                  a.broadcast.publisher),
      connection(a.ctx, a.state, a.core.settings, probe, teardown, a.session.reconnect,
                 a.capture.speed_test, a.assist.channels, a.capture.window, a.capture.presets,
                 a.broadcast.publisher) {}

// Every neighbour here is already built: rights uses transcoder_address, login uses rights,
// version_notice uses login.
AccountBehaviours::AccountBehaviours(App& a)
    : transcoder_address(a.ctx, a.state, a.broadcast.publisher, a.link.probe),
      rights(a.ctx, transcoder_address, a.share.window, a.core.settings),
      login(a.ctx, a.state, a.broadcast.publisher, a.core.settings, rights, a.core.network),
      title_picker(a.ctx, a.state, a.core.settings),
      version_notice(a.ctx, login) {}

SessionBehaviours::SessionBehaviours(App& a)
    : timers(a),
      reconnect(a.ctx, a.link.teardown, a.link.main_screen, a.account.login, a.broadcast.publisher),
      lifecycle(a.ctx, a.account.login, a.broadcast.send_control, a.views.full_screen,
                a.link.teardown, a.link.main_screen, a.core.network),
      startup(a.ctx, a.state, a.views.size, a.capture.config, a.link.connection, lifecycle,
              a.core.settings, a.link.main_screen, a.account.version_notice, a.account.login,
              a.core.network, a.account.rights, a.account.transcoder_address,
              a.broadcast.transcoder, a.assist.channels, timers, a.broadcast.publisher) {}

// All groups are built by their default member initialisers before this body runs, so the handlers
// are attached to a complete App.
App::App(platform::Services& services, ui::Screen& screen) : svc(services), screen(screen) {
  attach_screen_handlers(*this);
}

}  // namespace vexa

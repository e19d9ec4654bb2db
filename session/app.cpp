#include "session/app.hpp"

#include "session/wiring.hpp"

namespace vexa {

CoreBehaviours::CoreBehaviours(App& a) : settings(a.ctx), network(a.ctx) {}

ShareBehaviours::ShareBehaviours(App& a) : window(a.ctx, a.core.settings) {}

ViewsBehaviours::ViewsBehaviours(App& a) : size(a.ctx), full_screen(a.ctx, size), bars(a.ctx) {}

CaptureBehaviours::CaptureBehaviours(App& a)
    : config(a.ctx, a.core.settings, window, presets),
      window(a.ctx, config),
      presets(a.ctx, window),
      speed_test(a.ctx, config, a.core.settings, presets, window, a.broadcast.publisher) {}

BroadcastBehaviours::BroadcastBehaviours(App& a)
    : stats(a.ctx),
      monitor(a.ctx, a.share.window),
      publisher(a.ctx, a.capture.config, capacity, transcoder, stats, monitor, send_control,
                a.views.full_screen, a.capture.window),
      send_control(a.ctx, a.session.reconnect),
      capacity(a.ctx, publisher, transcoder),
      transcoder(a.ctx, publisher) {}

AssistBehaviours::AssistBehaviours(App& a)
    : map(a.ctx),
      channels(a.ctx, census, return_video, a.share.window, commands, map),
      census(a.ctx, a.capture.window, a.broadcast.publisher),
      commands(a.ctx, a.views.size, channels, a.core.settings),
      controls(a.ctx, channels),
      return_video(a.ctx, a.views.full_screen, channels, a.views.size) {}

LinkBehaviours::LinkBehaviours(App& a)
    : probe(a.ctx, main_screen),
      teardown(a.ctx, probe, a.views.full_screen, a.capture.speed_test, a.broadcast.monitor,
               a.assist.return_video, a.broadcast.publisher, a.capture.window),
      main_screen(a.ctx, a.assist.channels, teardown, probe, a.broadcast.publisher),
      connection(a.ctx, a.core.settings, probe, teardown, a.session.reconnect, a.capture.speed_test,
                 a.assist.channels, a.capture.window, a.capture.presets, a.broadcast.publisher) {}

AccountBehaviours::AccountBehaviours(App& a)
    : transcoder_address(a.ctx, a.link.probe),
      rights(a.ctx, transcoder_address, a.share.window, a.core.settings),
      login(a.ctx, a.core.settings, rights, a.core.network),
      title_picker(a.ctx, a.core.settings),
      version_notice(a.ctx, login) {}

SessionBehaviours::SessionBehaviours(App& a)
    : timers(a),
      reconnect(a.ctx, a.link.teardown, a.link.main_screen, a.account.login, a.broadcast.publisher),
      lifecycle(a.ctx, a.account.login, a.views.full_screen, a.link.teardown, a.link.main_screen,
                a.core.network),
      startup(a.ctx, lifecycle, a.core.settings, a.link.main_screen, a.account.version_notice,
              a.account.login, a.core.network, a.account.rights, a.account.transcoder_address,
              a.broadcast.transcoder, a.assist.channels, timers, a.broadcast.publisher) {}

App::App(platform::Services& services, ui::Screen& screen) : svc(services), screen(screen) {
  attach_screen_handlers(*this);
}

}  // namespace vexa

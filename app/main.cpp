// The desktop client: builds the platform, the screen model and the controller, and runs the
// Qt event loop until the user or the controller ends it. With a display it opens its window
// (the stage); without one, or with --headless, it runs without.
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.hpp"
#include "app/broadcast_poller.hpp"
#include "app/client_services.hpp"
#include "app/command_line.hpp"
#include "app/command_pipe.hpp"
#include "app/drawn_report.hpp"
#include "app/fetching_web_views.hpp"
#include "app/frame_report.hpp"
#include "app/headless_printer.hpp"
#include "app/installation_settings.hpp"
#include "app/library_log.hpp"
#include "app/link_handover.hpp"
#include "app/password_input.hpp"
#include "app/script_runner.hpp"
#include "app/shutdown.hpp"
#include "app/signals.hpp"
#include "app/unattended.hpp"
#include "app/window.hpp"
#include "app/terminal.hpp"
#include "session/app.hpp"

namespace {

vexa::app::ClientServicesOptions services_options(const vexa::app::Options& options) {
  vexa::app::ClientServicesOptions services;
  services.record_name = vexa::State{}.conectiontoken_param_setup6;
  services.start_parameters = options.start_parameters;
  services.record_path = options.record_path;
  if (options.synthetic_devices) services.devices = vexa::media::DeviceChoice::synthetic_only;
  return services;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace vexa::app;
  Options options;
  if (const auto exit_code = read_command_line(argc, argv, options)) return *exit_code;
  const bool windowed = options.window || (!options.headless && has_display());
  const std::string link = launch_link(options);
  // A start with a sign-in of its own is a client of its own (two on one desktop, as in the pair
  // demo): it keeps its link and leaves the links of later starts to the others.
  const bool takes_links = windowed && !options.password_stdin;
  if (takes_links && !link.empty()) {
    if (const auto exit_code = hand_link_to_running_client(argc, argv, link)) return *exit_code;
  }
  TypedSignIn typed{options.server, options.user, {}};
  if (options.password_stdin && !read_password_from_stdin(typed)) return 2;
  catch_quit_signals();  // after the password: Ctrl+C at its prompt still ends the client at once
  send_library_output_to_log(library_log_path());  // before any library has started

  const auto qapp = make_application(argc, argv, windowed);
  QCoreApplication* loop = qapp.get();
  quit_on_caught_signals(loop);
  std::unique_ptr<vexa::ui::Screen> screen;
  try {
    screen = vexa::ui::Screen::from_builtin_layout();
  } catch (const std::exception& e) {
    std::fprintf(terminal(), "vexa-encoder: %s\n", e.what());
    return 1;
  }
  std::vector<ScriptStep> script;
  if (!load_script(options.script_path, *screen, script)) return 2;

  ClientServices services(services_options(options), loop);
  services.report_unreadable_record();
  std::unique_ptr<ClientWindow> window;
  if (windowed)
    window =
        open_client_window(*screen, services.services(), services.platform.lifecycle, takes_links);
  // No window to draw pages in: the transcoder's start page is fetched all the same.
  FetchingWebViews fetching_web_views(services.http);
  if (!services.services().web_views) services.services().web_views = &fetching_web_views;

  vexa::App app(services.services(), *screen);
  apply_installation(app, services, options);
  if (options.connect) press_connect_once_found(app, *screen, loop);
  if (options.report_frames) report_encoded_frames(app, loop);
  if (options.password_stdin) sign_in_as_typed(app, *screen, typed);
  HeadlessPrinter printer(*screen, stdout);
  const ScriptRunner runner(*screen, options.dump_path, loop);

  // Lines that come before the client has started wait in the pipe until it has.
  std::unique_ptr<CommandPipe> commands;
  QElapsedTimer since_start;
  since_start.start();
  QTimer::singleShot(0, loop, [&] {
    app.session.startup.run();
    if (window) {
      if (options.report_drawn) report_login_window_drawn(window->stage(), *screen);
      window->show();
    }
    if (!link.empty()) services.platform.lifecycle.deliver_launch_link(link);
    runner.schedule(script, since_start.elapsed());
    if (!options.commands_path.empty())
      commands = open_command_pipe(options.commands_path, runner, loop);
  });
  std::optional<BroadcastPoller> broadcast;
  if (options.broadcast) {
    broadcast.emplace(
        *screen, BroadcastPlan{options.title, options.for_seconds},
        [&app](const std::string& s_name) { return choose_title(app, s_name); }, since_start, loop);
  }

  const int rc = qapp->exec();
  return shut_down(app, services, *screen, options.dump_path, rc);
}

// The desktop client: builds the platform, the screen model and the controller, and runs the
// Qt event loop until the user or the controller ends it.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <iostream>
#include <optional>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "app/broadcast_run.hpp"
#include "app/headless_printer.hpp"
#include "app/options.hpp"
#include "app/script.hpp"
#include "app/typed_sign_in.hpp"
#include "core/app.hpp"
#include "media/capture_service.hpp"
#include "platform/qt/http/qt_http_service.hpp"
#include "platform/qt/rtmp/ffmpeg_media_bridge.hpp"
#include "platform/qt/rtmp/qt_rtmp_service.hpp"
#include "platform/qt/qt_platform.hpp"
#include "ui/dump.hpp"

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

// SIGINT and SIGTERM end the client the ordinary way: settings committed, screen saver released.
void quit_on_signals(QObject* parent) {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char c;
    [[maybe_unused]] auto n = ::read(signal_pipe[0], &c, 1);
    QCoreApplication::quit();
  });
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool read_file(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::stringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// The first line of standard input, not echoed when it is a terminal.
std::optional<std::string> read_password_from_stdin() {
  termios saved{};
  const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= static_cast<tcflag_t>(~ECHO);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  }
  auto password = vexa::app::read_password_line(std::cin);
  if (terminal) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return password;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = vexa::app::parse_options(args);
  if (!parsed.options) {
    std::fprintf(stderr, "vexa-encoder: %s\n%s", parsed.error.c_str(), vexa::app::usage().c_str());
    return 2;
  }
  const vexa::app::Options options = *parsed.options;
  if (options.help) {
    std::fputs(vexa::app::usage().c_str(), stdout);
    return 0;
  }

  vexa::app::TypedSignIn typed{options.server, options.user, {}};
  if (options.password_stdin) {
    auto password = read_password_from_stdin();
    if (!password || password->empty()) {
      std::fputs("vexa-encoder: --password-stdin: no password on standard input\n", stderr);
      return 2;
    }
    typed.password = std::move(*password);
  }

  QCoreApplication qapp(argc, argv);
  QCoreApplication::setApplicationName("vexa-encoder");
  quit_on_signals(&qapp);

  std::unique_ptr<vexa::ui::Screen> screen;
  try {
    screen = vexa::ui::Screen::from_builtin_layout();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "vexa-encoder: %s\n", e.what());
    return 1;
  }

  std::vector<vexa::app::ScriptStep> script;
  if (!options.script_path.empty()) {
    std::string text;
    if (!read_file(options.script_path, text)) {
      std::fprintf(stderr, "vexa-encoder: cannot read script %s\n", options.script_path.c_str());
      return 2;
    }
    auto s = vexa::app::parse_script(text, *screen);
    if (!s.error.empty()) {
      std::fprintf(stderr, "vexa-encoder: %s: %s\n", options.script_path.c_str(), s.error.c_str());
      return 2;
    }
    script = std::move(s.steps);
  }

  vexa::State defaults;
  vexa::platform::qt::QtPlatform platform(defaults.conectiontoken_param_setup6, options.start_parameters,
                                          QString::fromStdString(options.record_path));
  if (!platform.record.load_problem().isEmpty()) {
    std::fprintf(stderr, "vexa-encoder: the settings record was unreadable (%s); %s; starting empty\n",
                 platform.record.load_problem().toLocal8Bit().constData(),
                 platform.record.moved_aside_to().isEmpty()
                     ? "it could not be moved aside"
                     : ("it was moved to " + platform.record.moved_aside_to()).toLocal8Bit().constData());
  }

  vexa::platform::qt::QtHttpService http;
  platform.services().http = &http;
  // Cameras and microphones (synthetic ones where the machine has none), and the RTMP client
  // whose published streams encode them and whose played streams decode to pictures and sound.
  vexa::media::MediaCaptureService capture(vexa::media::post_to_qobject(&qapp));
  platform.services().capture = &capture;
  vexa::platform::qt::FfmpegMediaBridge media_bridge(vexa::media::post_to_qobject(&qapp), capture.echo_reference());
  vexa::platform::qt::QtRtmpService rtmp(&platform.events, &media_bridge);
  platform.services().rtmp = &rtmp;

  vexa::App app(platform.services(), *screen);
  // A sign-in from the command line takes the place of restoring the saved one.
  if (options.password_stdin) {
    app.core.seams.paramater_set = [&screen, &typed] {
      if (!vexa::app::press_sign_in(*screen, typed)) std::fputs("vexa-encoder: the login button is not reachable\n", stderr);
    };
  }

  // The window is drawn by the stage; until the build has one, the client runs headless.
  if (!options.headless) std::fputs("vexa-encoder: no window in this build; running headless\n", stderr);
  vexa::app::HeadlessPrinter printer(*screen, stdout);

  QElapsedTimer since_start;
  since_start.start();
  QTimer::singleShot(0, &qapp, [&] {
    app.core.startup.run();
    // The first argument is the launch link the system started the client with.
    if (!options.arguments.empty() && platform.lifecycle.on_launch_link) {
      platform.lifecycle.on_launch_link(options.arguments.front());
    }
    for (const auto& step : script) {
      const auto delay = std::max<qint64>(0, static_cast<qint64>(step.at_ms) - since_start.elapsed());
      QTimer::singleShot(std::chrono::milliseconds(delay), &qapp, [&screen, step] {
        if (step.action == vexa::app::ScriptStep::Action::quit) {
          QCoreApplication::quit();
        } else if (!vexa::app::perform(step, *screen)) {
          std::fprintf(stderr, "vexa-encoder: script line %d: %s is not reachable\n", step.line, step.path.c_str());
        }
      });
    }
  });

  // --broadcast: the publish button pressed as the user would, polled on the event loop.
  std::optional<vexa::app::BroadcastRun> broadcast;
  QTimer broadcast_poll;
  if (options.broadcast) {
    broadcast.emplace(*screen, vexa::app::BroadcastPlan{options.title, options.for_seconds},
                      [&app](const std::string& s_name) {
                        const auto& names = app.state.publishName_list_data_array;
                        for (std::size_t i = 0; i < names.size(); ++i) {
                          if (names[i] != s_name) continue;
                          app.account.title_picker.readSelected(static_cast<int>(i));
                          return true;
                        }
                        return false;
                      });
    QObject::connect(&broadcast_poll, &QTimer::timeout, &qapp, [&] {
      const auto outcome = broadcast->poll(static_cast<double>(since_start.elapsed()));
      if (outcome == vexa::app::BroadcastRun::Outcome::running) return;
      broadcast_poll.stop();
      if (outcome == vexa::app::BroadcastRun::Outcome::failed) {
        std::fprintf(stderr, "vexa-encoder: --broadcast: %s\n", broadcast->failure().c_str());
      }
      QCoreApplication::exit(outcome == vexa::app::BroadcastRun::Outcome::done ? 0 : 1);
    });
    broadcast_poll.start(50);
  }

  const int rc = qapp.exec();

  // Writes not flushed yet are committed when the client ends; the keyring answers
  // asynchronously, so wait for it a little.
  if (app.account.settings.unflushed()) app.account.settings.flush();
  QElapsedTimer waiting;
  waiting.start();
  while (app.account.settings.busy() && waiting.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  platform.keep_awake.release();

  if (!options.dump_path.empty()) {
    std::ofstream out(options.dump_path, std::ios::binary | std::ios::trunc);
    out << vexa::ui::dump_screen_json(*screen);
    if (!out) {
      std::fprintf(stderr, "vexa-encoder: cannot write %s\n", options.dump_path.c_str());
      return rc == 0 ? 1 : rc;
    }
  }
  return rc;
}

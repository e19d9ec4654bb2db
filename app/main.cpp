// The desktop client: builds the platform, the screen model and the controller, and runs the
// Qt event loop until the user or the controller ends it. With a display it opens its window
// (the stage); without one, or with --headless, it runs without.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "app/broadcast_run.hpp"
#include "app/client_services.hpp"
#include "app/fetching_web_views.hpp"
#include "app/headless_printer.hpp"
#include "app/installation.hpp"
#include "app/options.hpp"
#include "app/script.hpp"
#include "app/typed_sign_in.hpp"
#include "app/window.hpp"
#include "core/app.hpp"
#include "platform/qt/desktop/launch_link_channel.hpp"
#include "ui/dump.hpp"
#include "ui/input.hpp"
#include "ui/qt/fonts.hpp"

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int) {
  char c = 1;
  [[maybe_unused]] auto n = ::write(signal_pipe[1], &c, 1);
}

// SIGINT and SIGTERM end the client the ordinary way: settings committed, screen saver released.
// They are caught from the first moment; the event loop acts on them once it runs.
void catch_signals() {
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_pipe) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

void quit_on_signals(QObject* parent) {
  if (signal_pipe[0] < 0) return;
  auto* notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, parent);
  QObject::connect(notifier, &QSocketNotifier::activated, [] {
    char c;
    [[maybe_unused]] auto n = ::read(signal_pipe[0], &c, 1);
    QCoreApplication::quit();
  });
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

// Written beside the file and renamed over it, so a reader never sees half a dump.
bool write_dump(const std::string& path, vexa::ui::Screen& screen) {
  const std::string part = path + ".part";
  {
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    out << vexa::ui::dump_screen_json(screen);
    if (!out) return false;
  }
  std::error_code error;
  std::filesystem::rename(part, path, error);
  return !error;
}

// Script lines arriving on a named pipe while the client runs. Opened for reading and writing,
// so the pipe never reports an end when a writer goes away.
class CommandPipe {
 public:
  using Handler = std::function<void(const std::string& line)>;
  CommandPipe(const std::string& path, QObject* parent, Handler handler)
      : handler_(std::move(handler)) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, parent);
    QObject::connect(notifier_, &QSocketNotifier::activated, [this] { read_lines(); });
  }
  ~CommandPipe() {
    delete notifier_;
    if (fd_ >= 0) ::close(fd_);
  }
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;
  bool open() const { return fd_ >= 0; }

 private:
  void read_lines() {
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(fd_, chunk, sizeof chunk)) > 0)
      pending_.append(chunk, static_cast<std::size_t>(n));
    for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
      const std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      handler_(line);
    }
  }

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::string pending_;
  Handler handler_;
};

// install.json beside the settings record; a file that is there but unusable is said and skipped.
vexa::app::Installation read_installation(const QString& record_path) {
  const QString path = QFileInfo(record_path).absoluteDir().filePath("install.json");
  std::string text;
  if (!read_file(path.toStdString(), text)) return {};
  auto read = vexa::app::parse_installation(text);
  if (!read.error.empty()) {
    std::fprintf(stderr, "vexa-encoder: %s: %s; using the defaults there\n",
                 path.toLocal8Bit().constData(), read.error.c_str());
  }
  return read.installation;
}

// QtWebEngine refuses to start as root unless its sandbox is off; users are not root.
void allow_web_engine_as_root() {
  if (::geteuid() == 0 && qEnvironmentVariableIsEmpty("QTWEBENGINE_DISABLE_SANDBOX")) {
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  }
}

// Milliseconds since this process started, from the kernel's start time.
long long ms_since_process_start() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
    if (i == 22) {
      timespec now{};
      ::clock_gettime(CLOCK_BOOTTIME, &now);
      const double ticks = static_cast<double>(::sysconf(_SC_CLK_TCK));
      const double started_s = std::stod(field) / ticks;
      return static_cast<long long>(
          (static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9 - started_s) * 1000);
    }
  }
  return -1;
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
  const bool windowed = options.window || (!options.headless && vexa::app::has_display());
  // The launch link the system started the client with: --link, or the first argument.
  const std::string launch_link =
      !options.link.empty()
          ? options.link
          : (options.arguments.empty() ? std::string() : options.arguments.front());

  // A later start with a link hands it to the running client and ends.
  if (windowed && !launch_link.empty()) {
    using HandOver = vexa::platform::qt::LaunchLinkChannel::HandOver;
    QCoreApplication probe_app(argc, argv);
    const auto result = vexa::platform::qt::LaunchLinkChannel::hand_over(
        vexa::platform::qt::LaunchLinkChannel::default_name(), launch_link);
    if (result == HandOver::taken) {
      std::fputs("vexa-encoder: the link went to the client that runs already\n", stderr);
      return 0;
    }
    if (result == HandOver::refused) {
      std::fputs("vexa-encoder: the running client refused the link (too long)\n", stderr);
      return 1;
    }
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
  // After the password: Ctrl+C at its prompt still ends the client at once.
  catch_signals();

  std::unique_ptr<QCoreApplication> qapp;
  if (windowed) {
    allow_web_engine_as_root();
    QCoreApplication::setAttribute(
        Qt::AA_ShareOpenGLContexts);  // QtWebEngine wants it before the app
    qapp = std::make_unique<QApplication>(argc, argv);
    QApplication::setStyle("Fusion");
    if (vexa::stage::install_application_font().isEmpty()) {
      std::fputs("vexa-encoder: no Japanese font found; install fonts-ipaexfont-gothic\n", stderr);
    }
  } else {
    qapp = std::make_unique<QCoreApplication>(argc, argv);
  }
  QCoreApplication::setApplicationName("vexa-encoder");
  QCoreApplication::setApplicationVersion(VEXA_VERSION);
  quit_on_signals(qapp.get());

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
  vexa::app::ClientServicesOptions service_options;
  service_options.record_name = defaults.conectiontoken_param_setup6;
  service_options.start_parameters = options.start_parameters;
  service_options.record_path = options.record_path;
  if (options.synthetic_devices)
    service_options.devices = vexa::media::DeviceChoice::synthetic_only;
  vexa::app::ClientServices services(service_options, qapp.get());
  auto& platform = services.platform;
  if (!platform.record.load_problem().isEmpty()) {
    std::fprintf(
        stderr, "vexa-encoder: the settings record was unreadable (%s); %s; starting empty\n",
        platform.record.load_problem().toLocal8Bit().constData(),
        platform.record.moved_aside_to().isEmpty()
            ? "it could not be moved aside"
            : ("it was moved to " + platform.record.moved_aside_to()).toLocal8Bit().constData());
  }

  std::unique_ptr<vexa::app::ClientWindow> window;
  if (windowed) {
    window =
        std::make_unique<vexa::app::ClientWindow>(*screen, services.services(), platform.lifecycle);
    std::string why;
    if (!window->take_launch_links(why))
      std::fprintf(stderr, "vexa-encoder: no launch links from later starts: %s\n", why.c_str());
  }
  // No window to draw pages in: the transcoder's start page is fetched all the same.
  vexa::app::FetchingWebViews fetching_web_views(services.http);
  if (!services.services().web_views) services.services().web_views = &fetching_web_views;

  vexa::App app(services.services(), *screen);
  const vexa::app::Installation installation = read_installation(platform.record.path());
  app.state.rtmp_ports = options.rtmp_ports.value_or(installation.rtmp_ports);
  app.state.monitor_key = installation.monitor_key;
  app.state.map_service_address = installation.map_service_address;
  app.state.map_image_key = installation.map_image_key;
  services.position.choose(options.synthetic_devices || installation.synthetic_position
                               ? vexa::platform::qt::PositionChoice::synthetic_only
                               : vexa::platform::qt::PositionChoice::system);
  if (options.connect) {
    // Once, as a user would: on a later turn, when the signed-in screen shows the button.
    app.link.probe.on_found = [loop = qapp.get(), &screen, pressed = false]() mutable {
      if (pressed) return;
      pressed = true;
      QTimer::singleShot(0, loop, [&screen] {
        if (!vexa::ui::user_click(*screen, "connectButton_mc")) {
          std::fputs("vexa-encoder: the connect button is not reachable\n", stderr);
        }
      });
    };
  }
  // A sign-in from the command line takes the place of restoring the saved one.
  if (options.password_stdin) {
    app.account.login.sign_in_instead_with([&app, &screen, &typed] {
      app.account.login.restore_broadcast_mode();
      if (!vexa::app::press_sign_in(*screen, typed))
        std::fputs("vexa-encoder: the login button is not reachable\n", stderr);
    });
  }

  vexa::app::HeadlessPrinter printer(*screen, stdout);

  // Carries out one step of the script or the command pipe.
  const auto run_step = [&screen, &options](const vexa::app::ScriptStep& step) {
    if (step.action == vexa::app::ScriptStep::Action::quit) {
      QCoreApplication::quit();
    } else if (step.action == vexa::app::ScriptStep::Action::dump) {
      if (options.dump_path.empty() || !write_dump(options.dump_path, *screen)) {
        std::fprintf(stderr, "vexa-encoder: script line %d: cannot write the dump\n", step.line);
      }
    } else if (!vexa::app::perform(step, *screen)) {
      std::fprintf(stderr, "vexa-encoder: script line %d: %s is not reachable\n", step.line,
                   step.path.c_str());
    }
  };
  QCoreApplication* loop = qapp.get();
  const auto schedule = [loop, run_step](const vexa::app::ScriptStep& step, qint64 delay_ms) {
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, delay_ms)), loop,
                       [run_step, step] { run_step(step); });
  };

  // Lines that come before the client has started wait in the pipe until it has.
  std::unique_ptr<CommandPipe> commands;
  QElapsedTimer since_start;
  since_start.start();
  QTimer::singleShot(0, loop, [&] {
    app.core.startup.run();
    if (window) {
      if (options.report_drawn) {
        // The login window counts as drawn when a paint happens while it shows.
        auto& stage = window->stage();
        stage.on_canvas_painted = [&stage, &screen] {
          if (!(*screen)["window_fast"].visible()) return;
          std::fprintf(stderr, "drawn: login window %lld ms after process start\n",
                       ms_since_process_start());
          std::fflush(stderr);
          stage.on_canvas_painted = nullptr;
        };
      }
      window->show();
    }
    if (!launch_link.empty()) platform.lifecycle.deliver_launch_link(launch_link);
    for (const auto& step : script)
      schedule(step, static_cast<qint64>(step.at_ms) - since_start.elapsed());
    if (options.commands_path.empty()) return;
    commands = std::make_unique<CommandPipe>(
        options.commands_path, loop, [&screen, schedule](const std::string& line) {
          auto s = vexa::app::parse_script(line, *screen);
          if (!s.error.empty()) {
            std::fprintf(stderr, "vexa-encoder: --commands: %s\n", s.error.c_str());
            return;
          }
          for (const auto& step : s.steps) schedule(step, static_cast<qint64>(step.at_ms));
        });
    if (!commands->open()) {
      std::fprintf(stderr, "vexa-encoder: cannot open the command pipe %s\n",
                   options.commands_path.c_str());
      QCoreApplication::exit(2);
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
    QObject::connect(&broadcast_poll, &QTimer::timeout, loop, [&] {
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

  const int rc = qapp->exec();

  // Writes not flushed yet are committed when the client ends; the keyring answers
  // asynchronously, so wait for it a little.
  if (app.account.settings.unflushed()) app.account.settings.flush();
  QElapsedTimer waiting;
  waiting.start();
  while (app.account.settings.busy() && waiting.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  platform.keep_awake.release();

  if (!options.dump_path.empty() && !write_dump(options.dump_path, *screen)) {
    std::fprintf(stderr, "vexa-encoder: cannot write %s\n", options.dump_path.c_str());
    return rc == 0 ? 1 : rc;
  }
  return rc;
}

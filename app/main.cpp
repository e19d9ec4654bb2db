// The desktop client: builds the platform, the screen model and the controller, and runs the
// Qt event loop until the user or the controller ends it.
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
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "app/headless_printer.hpp"
#include "app/installation.hpp"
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
#include "ui/input.hpp"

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
  CommandPipe(const std::string& path, QObject* parent, Handler handler) : handler_(std::move(handler)) {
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
    while ((n = ::read(fd_, chunk, sizeof chunk)) > 0) pending_.append(chunk, static_cast<std::size_t>(n));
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
    std::fprintf(stderr, "vexa-encoder: %s: %s; using the defaults there\n", path.toLocal8Bit().constData(),
                 read.error.c_str());
  }
  return read.installation;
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
  app.state.rtmp_ports = options.rtmp_ports.value_or(read_installation(platform.record.path()).rtmp_ports);
  if (options.connect) {
    // Once, as a user would: on a later turn, when the signed-in screen shows the button.
    app.link.probe.on_found = [&qapp, &screen, pressed = false]() mutable {
      if (pressed) return;
      pressed = true;
      QTimer::singleShot(0, &qapp, [&screen] {
        if (!vexa::ui::user_click(*screen, "connectButton_mc")) {
          std::fputs("vexa-encoder: the connect button is not reachable\n", stderr);
        }
      });
    };
  }
  // A sign-in from the command line takes the place of restoring the saved one.
  if (options.password_stdin) {
    app.core.seams.paramater_set = [&screen, &typed] {
      if (!vexa::app::press_sign_in(*screen, typed)) std::fputs("vexa-encoder: the login button is not reachable\n", stderr);
    };
  }

  // The window is drawn by the stage; until the build has one, the client runs headless.
  if (!options.headless) std::fputs("vexa-encoder: no window in this build; running headless\n", stderr);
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
      std::fprintf(stderr, "vexa-encoder: script line %d: %s is not reachable\n", step.line, step.path.c_str());
    }
  };
  const auto schedule = [&qapp, run_step](const vexa::app::ScriptStep& step, qint64 delay_ms) {
    QTimer::singleShot(std::chrono::milliseconds(std::max<qint64>(0, delay_ms)), &qapp,
                       [run_step, step] { run_step(step); });
  };

  // Lines that come before the client has started wait in the pipe until it has.
  std::unique_ptr<CommandPipe> commands;
  QElapsedTimer since_start;
  since_start.start();
  QTimer::singleShot(0, &qapp, [&] {
    app.core.startup.run();
    // The launch link the system started the client with: --link, or the first argument.
    const std::string launch_link =
        !options.link.empty() ? options.link : (options.arguments.empty() ? std::string() : options.arguments.front());
    if (!launch_link.empty() && platform.lifecycle.on_launch_link) platform.lifecycle.on_launch_link(launch_link);
    for (const auto& step : script) schedule(step, static_cast<qint64>(step.at_ms) - since_start.elapsed());
    if (options.commands_path.empty()) return;
    commands = std::make_unique<CommandPipe>(options.commands_path, &qapp, [&screen, schedule](const std::string& line) {
      auto s = vexa::app::parse_script(line, *screen);
      if (!s.error.empty()) {
        std::fprintf(stderr, "vexa-encoder: --commands: %s\n", s.error.c_str());
        return;
      }
      for (const auto& step : s.steps) schedule(step, static_cast<qint64>(step.at_ms));
    });
    if (!commands->open()) {
      std::fprintf(stderr, "vexa-encoder: cannot open the command pipe %s\n", options.commands_path.c_str());
      QCoreApplication::exit(2);
    }
  });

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

  if (!options.dump_path.empty() && !write_dump(options.dump_path, *screen)) {
    std::fprintf(stderr, "vexa-encoder: cannot write %s\n", options.dump_path.c_str());
    return rc == 0 ? 1 : rc;
  }
  return rc;
}

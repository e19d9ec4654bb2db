// vexa-devserver: the local web service and media server a newcomer runs.

#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>

#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fmt/format.h>

#include "devserver/config/command_line.hpp"
#include "devserver/config/demo_config.hpp"
#include "devserver/devserver.hpp"
#include "devserver/base/event_log.hpp"
#include "devserver/base/secret.hpp"

namespace {

// The handler writes to end 1 and the event loop watches end 0. They are globals because a signal
// handler is given no context of its own.
int signal_fds[2] = {-1, -1};

void on_signal(int) {
  const char byte = 1;
  // Only async-signal-safe work here; the event loop reads the byte.
  [[maybe_unused]] auto n = ::write(signal_fds[1], &byte, 1);
}

bool install_signal_handlers() {
  // The pair exists before the handlers do, so on_signal() cannot run while the descriptors are
  // still -1.
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signal_fds) != 0) return false;
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  // System calls that a signal interrupts are resumed where the system allows it, instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  auto parsed = devserver::parse_command_line(args);
  if (!parsed.options) {
    fmt::print(stderr, "vexa-devserver: {}\n{}", parsed.error, devserver::usage_text);
    return 2;
  }
  // This refers into `parsed`, which therefore has to stay alive and unmoved until main ends.
  const devserver::Options& options = *parsed.options;
  if (options.help) {
    fmt::print("{}", devserver::usage_text);
    return 0;
  }
  if (options.hash_password) {
    std::string password;
    // One line is read, without its newline. An empty line and an end of input both leave the
    // string empty and exit with 2, the code a bad command line gives too; later failures give 1.
    std::getline(std::cin, password);
    if (password.empty()) {
      fmt::print(stderr, "vexa-devserver: no password on standard input\n");
      return 2;
    }
    fmt::print("{}\n", devserver::hash_password(password));
    return 0;
  }

  std::optional<devserver::Config> config;
  if (options.config_path) {
    auto loaded = devserver::load_config_file(*options.config_path);
    if (!loaded.config) {
      fmt::print(stderr, "vexa-devserver: {}\n", loaded.error);
      return 1;
    }
    config = std::move(loaded.config);
    fmt::print("config: {}\n", *options.config_path);
  } else {
    auto loaded = devserver::load_or_create_default_config();
    if (!loaded.config) {
      fmt::print(stderr, "vexa-devserver: {}\n", loaded.error);
      return 1;
    }
    config = std::move(loaded.config);
    if (loaded.created) {
      fmt::print(
          "config: {} (created with demo accounts; sign in with the address, user and "
          "password of a sign-in line below)\n",
          loaded.path);
    } else {
      fmt::print("config: {}\n", loaded.path);
    }
  }
  // Standard output into a pipe or file is fully buffered, so without this the config line could
  // stay unseen while the server runs.
  std::fflush(stdout);
  devserver::apply_options(options, *config);
  // The folder the config file is in: "/srv/demo/dev.conf" gives "/srv/demo". It has to be set
  // before the config is moved into the server.
  config->tls_folder =
      QFileInfo(QString::fromStdString(options.config_path ? *options.config_path
                                                           : devserver::default_config_path()))
          .absolutePath()
          .toStdString();

  if (!install_signal_handlers()) {
    fmt::print(stderr, "vexa-devserver: cannot install signal handlers\n");
    return 1;
  }
  devserver::EventLog log;
  devserver::DevServer server(std::move(*config), log);
  // A signal that came before this point has left its byte in the pair, so the notifier still
  // fires once the event loop runs.
  QSocketNotifier notifier(signal_fds[0], QSocketNotifier::Read);
  QObject::connect(&notifier, &QSocketNotifier::activated, &app, [&] {
    char byte = 0;
    [[maybe_unused]] auto n = ::read(signal_fds[0], &byte, 1);
    // With the notifier off, a second signal during the shutdown does not call stop() again.
    notifier.setEnabled(false);
    server.stop();
    log.write("stop", {"signal"});
    QCoreApplication::quit();
  });

  std::string error;
  if (!server.start(error)) {
    fmt::print(stderr, "vexa-devserver: {}\n", error);
    return 1;
  }
  return QCoreApplication::exec();
}

/*
 * Reads from a named pipe whenever the event loop finds it readable and hands each complete line
 * to a handler, which for open_command_pipe schedules it on the script runner. Bytes after the
 * last line break wait in pending_ for a later read.
 */
#include "app/command_pipe.hpp"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "app/script_runner.hpp"
#include "app/terminal.hpp"

namespace vexa::app {

CommandPipe::CommandPipe(const std::string& path, QObject* parent, Handler handler)
    : handler_(std::move(handler)) {
  // Non-blocking, because read_lines reads until nothing is left and would otherwise hang the
  // event loop there.
  fd_ = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, parent);
  QObject::connect(notifier_, &QSocketNotifier::activated, [this] { read_lines(); });
}

CommandPipe::~CommandPipe() {
  // The notifier must go before the descriptor it watches is closed.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void CommandPipe::read_lines() {
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd_, chunk, sizeof chunk)) > 0)
    pending_.append(chunk, static_cast<std::size_t>(n));
  // With "ab\ncd" pending, the handler gets "ab" and "cd" stays.
  for (auto end = pending_.find('\n'); end != std::string::npos; end = pending_.find('\n')) {
    const std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 1);
    handler_(line);
  }
}

std::unique_ptr<CommandPipe> open_command_pipe(const std::string& path, const ScriptRunner& runner,
                                               QObject* loop) {
  // The handler keeps a reference, so the runner must outlive the pipe.
  auto pipe = std::make_unique<CommandPipe>(
      path, loop, [&runner](const std::string& line) { runner.schedule_line(line); });
  if (!pipe->open()) {
    std::fprintf(terminal(), "vexa-encoder: cannot open the command pipe %s\n", path.c_str());
    QCoreApplication::exit(2);
  }
  return pipe;
}

}  // namespace vexa::app

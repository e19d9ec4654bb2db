#pragma once
// Script lines arriving on a named pipe while the client runs (--commands). Opened for reading
// and writing, so the pipe never reports an end when a writer goes away.

#include <functional>
#include <memory>
#include <string>

class QObject;
class QSocketNotifier;

namespace vexa::app {

class ScriptRunner;

class CommandPipe {
 public:
  using Handler = std::function<void(const std::string& line)>;
  CommandPipe(const std::string& path, QObject* parent, Handler handler);
  ~CommandPipe();
  CommandPipe(const CommandPipe&) = delete;
  CommandPipe& operator=(const CommandPipe&) = delete;
  bool open() const { return fd_ >= 0; }

 private:
  void read_lines();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  std::string pending_;
  Handler handler_;
};

// The pipe at `path`, its lines scheduled by `runner`. When it cannot be opened that is said on
// standard error and the client ends with 2.
std::unique_ptr<CommandPipe> open_command_pipe(const std::string& path, const ScriptRunner& runner,
                                               QObject* loop);

}  // namespace vexa::app

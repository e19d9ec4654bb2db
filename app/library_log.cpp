#include "app/library_log.hpp"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "app/terminal.hpp"

namespace vexa::app {

namespace {

void write_all(int fd, const std::string& text) {
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

void qt_message_to_log(QtMsgType type, const QMessageLogContext& context, const QString& text) {
  write_all(STDERR_FILENO, qFormatLogMessage(type, context, text).toStdString() + "\n");
  if (type == QtFatalMsg) std::abort();
}

GLogWriterOutput glib_message_to_log(GLogLevelFlags level, const GLogField* fields, gsize n_fields,
                                     gpointer) {
  // Debug lines only where G_MESSAGES_DEBUG asks for them, as GLib's own writer does.
  const char* domain = nullptr;
  for (gsize i = 0; i < n_fields; ++i) {
    if (g_strcmp0(fields[i].key, "GLIB_DOMAIN") == 0 && fields[i].length < 0)
      domain = static_cast<const char*>(fields[i].value);
  }
  if (g_log_writer_default_would_drop(level, domain)) return G_LOG_WRITER_HANDLED;
  if (gchar* line = g_log_writer_format_fields(level, fields, n_fields, FALSE)) {
    write_all(STDERR_FILENO, std::string(line) + "\n");
    g_free(line);
  }
  return G_LOG_WRITER_HANDLED;
}

}  // namespace

std::string library_log_path() {
  if (const char* chosen = std::getenv("VEXA_LIBRARY_LOG")) {
    return std::string(chosen) == "-" ? "" : chosen;
  }
  std::filesystem::path state;
  if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && *xdg) {
    state = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    state = std::filesystem::path(home) / ".local" / "state";
  } else {
    return "";
  }
  return (state / "vexa-encoder" / "library.log").string();
}

bool send_library_output_to_log(const std::string& path) {
  if (path.empty()) return false;
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return false;
  }
  // O_NOFOLLOW: a link put in its place is not written through.
  const int log = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW, 0600);
  if (log < 0) return false;
  ::fchmod(log, S_IRUSR | S_IWUSR);
  const int terminal = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  std::FILE* own = terminal >= 0 ? ::fdopen(terminal, "w") : nullptr;
  if (!own) {
    if (terminal >= 0) ::close(terminal);
    ::close(log);
    return false;
  }
  std::fflush(stderr);
  std::setvbuf(own, nullptr, _IONBF, 0);  // as unbuffered as stderr was
  ::dup2(log, STDERR_FILENO);
  ::close(log);
  // The C stream stderr stays on descriptor 2: libraries that print through it (speex's echo
  // canceller warns there when it resets itself) reach the log; the client's lines go to own.
  set_terminal(own);
  qInstallMessageHandler(qt_message_to_log);
  g_log_set_writer_func(glib_message_to_log, nullptr, nullptr);
  return true;
}

}  // namespace vexa::app

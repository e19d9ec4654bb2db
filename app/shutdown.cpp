/*
 * Finishes the work left after the event loop: settings first, then the screen saver, then the
 * dump.
 */
#include "app/shutdown.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

#include "app/file_text.hpp"
#include "app/terminal.hpp"
#include "ui/dump.hpp"

namespace vexa::app {

int shut_down(App& app, ClientServices& services, ui::Screen& screen, const std::string& dump_path,
              int rc) {
  // The keyring answers asynchronously, so wait for it a little.
  if (app.core.settings.unflushed()) app.core.settings.flush();
  QElapsedTimer waiting;
  waiting.start();
  // The loop has ended, so replies arrive only while events are processed here; after 3000 ms the
  // exit goes on regardless.
  while (app.core.settings.busy() && waiting.elapsed() < 3000) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
  }
  services.platform.keep_awake.release();

  if (!dump_path.empty() && !replace_file_text(dump_path, ui::dump_screen_json(screen))) {
    std::fprintf(terminal(), "vexa-encoder: cannot write %s\n", dump_path.c_str());
    // An exit code that already tells of a failure is kept.
    return rc == 0 ? 1 : rc;
  }
  return rc;
}

}  // namespace vexa::app

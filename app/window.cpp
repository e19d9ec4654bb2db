#include "app/window.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <cstdio>

#ifdef VEXA_WEB_VIEWS_DRAW_WITH_OPENGL
#include <QOpenGLWidget>

#include "app/terminal.hpp"
#endif

namespace vexa::app {

// A variable that is set but empty counts as no display, the same as an unset one.
bool has_display() {
  return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

ClientWindow::ClientWindow(ui::Screen& screen, platform::Services& services,
                           platform::qt::QtLifecycle& lifecycle)
    : lifecycle_(lifecycle), window_(screen), list_dialog_(&window_), web_views_(window_.stage()) {
  services.surfaces = &window_.stage().surfaces();
  services.list_dialog = &list_dialog_;
  services.web_views = &web_views_;
  services.clipboard = &clipboard_;
  services.links = &links_;
#ifdef VEXA_WEB_VIEWS_DRAW_WITH_OPENGL
  // A web view draws through OpenGL, and Qt rebuilds a top-level window that has no OpenGL
  // surface when the first such child arrives: a new native window, placed and titled afresh
  // (the -qwindowtitle and -qwindowgeometry of the first one lost). A hidden OpenGL child from
  // the start gives the window that surface before it is first shown. Only on a window system:
  // the offscreen platform draws nothing through OpenGL, and there no one sees a rebuild.
  const QString platform = QGuiApplication::platformName();
  if (platform == "xcb" || platform.startsWith("wayland")) {
    auto* opengl = new QOpenGLWidget(&window_);
    opengl->setAttribute(Qt::WA_TransparentForMouseEvents);
    opengl->hide();
  }
#endif
  // Closing the window ends the client the ordinary way (settings committed on the way out);
  // its hiding on the way is no deactivation.
  window_.on_close = [this] {
    if (presence_) presence_->stop();
    QCoreApplication::quit();
  };
}

ClientWindow::~ClientWindow() {
  // Runs before the members are destroyed, while the window that owns the presence object still
  // exists.
  if (presence_) presence_->stop();
}

void ClientWindow::show() {
  window_.show();
  // Created on the first show only; later calls keep the same object.
  if (!presence_) presence_ = new platform::qt::WindowPresence(window_, lifecycle_);
}

// `why` is written only on failure. The listener captures this object, and the link is delivered
// before the window comes forward.
bool ClientWindow::take_launch_links(std::string& why) {
  if (channel_.listen([this](const std::string& link) {
        lifecycle_.deliver_launch_link(link);
        // The user asked for the client: bring it forward.
        if (window_.isMinimized()) window_.showNormal();
        window_.raise();
        window_.activateWindow();
      })) {
    return true;
  }
  why = channel_.error().toStdString();
  return false;
}

std::unique_ptr<ClientWindow> open_client_window(ui::Screen& screen, platform::Services& services,
                                                 platform::qt::QtLifecycle& lifecycle,
                                                 bool takes_links) {
  auto window = std::make_unique<ClientWindow>(screen, services, lifecycle);
  std::string why;
  if (takes_links && !window->take_launch_links(why))
    std::fprintf(terminal(), "vexa-encoder: no launch links from later starts: %s\n", why.c_str());
  return window;
}

}  // namespace vexa::app

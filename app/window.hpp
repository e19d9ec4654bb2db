#pragma once
// What the window adds to the client's platform: the stage and its video surfaces, the web
// views, the title picker, clipboard and links, activation from the window's presence on the
// screen, and launch links from later starts.

#include <memory>
#include <string>

#include "platform/qt/desktop/desktop_services.hpp"
#include "platform/qt/desktop/launch_link_channel.hpp"
#include "platform/qt/desktop/window_presence.hpp"
#include "platform/qt/qt_system.hpp"
#include "platform/services.hpp"
#include "ui/qt/list_dialog.hpp"
#include "ui/qt/stage_window.hpp"
#include "ui/qt/web_views.hpp"

namespace vexa::app {

// True when there is a display to show a window on ($DISPLAY or $WAYLAND_DISPLAY).
bool has_display();

class ClientWindow {
 public:
  // Needs a QApplication. Puts its services into services.
  ClientWindow(ui::Screen& screen, platform::Services& services,
               platform::qt::QtLifecycle& lifecycle);
  ~ClientWindow();

  // Shows the window and from then on tells the lifecycle when it leaves and returns.
  void show();
  // Takes the launch links of later starts; false (and why) when another client has them.
  bool take_launch_links(std::string& why);

  stage::StageWindow& window() { return window_; }
  stage::Stage& stage() { return window_.stage(); }

 private:
  platform::qt::QtLifecycle& lifecycle_;
  stage::StageWindow window_;
  stage::QtListDialog list_dialog_;
  stage::StageWebViews web_views_;
  platform::qt::QtClipboard clipboard_;
  platform::qt::QtLinkOpener links_;
  platform::qt::WindowPresence* presence_ = nullptr;  // owned by the window
  platform::qt::LaunchLinkChannel channel_;
};

// The window, taking the launch links of later starts when `takes_links`; when it cannot, that is
// said on standard error and the client runs on without them.
std::unique_ptr<ClientWindow> open_client_window(ui::Screen& screen, platform::Services& services,
                                                 platform::qt::QtLifecycle& lifecycle,
                                                 bool takes_links);

}  // namespace vexa::app

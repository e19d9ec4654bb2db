#pragma once
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture.hpp"

namespace vexa::platform {

// Single-choice list dialog (the title picker).
class ListDialog {
 public:
  virtual ~ListDialog() = default;
  // done(index) with the chosen row, or -1 when closed without a choice.
  virtual void show(const std::string& title, const std::vector<std::string>& labels, int selected,
                    const std::string& close_label, std::function<void(int index)> done) = 0;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  virtual void set_text(const std::string& text) = 0;
  virtual std::string text() const = 0;
};

// Hands a link to the system to open (mail, SMS, browser, apps).
class LinkOpener {
 public:
  virtual ~LinkOpener() = default;
  virtual bool open(const std::string& url) = 0;
};

// An embedded web view laid over a rectangle of the screen; an empty rectangle hides it.
class WebView {
 public:
  virtual ~WebView() = default;
  virtual void load(const std::string& url) = 0;
  virtual void set_rect(double x, double y, double width, double height) = 0;
  virtual void set_visible(bool visible) = 0;
  virtual std::string url() const = 0;
  std::function<void()> on_load_finished;
};

class WebViewFactory {
 public:
  virtual ~WebViewFactory() = default;
  virtual std::unique_ptr<WebView> create(const std::string& name) = 0;
};

struct Position {
  double latitude = 0, longitude = 0;
  // What the sensor does not measure stays NaN.
  double altitude = std::numeric_limits<double>::quiet_NaN();
  double horizontal_accuracy = std::numeric_limits<double>::quiet_NaN();
  double vertical_accuracy = std::numeric_limits<double>::quiet_NaN();
  double speed = std::numeric_limits<double>::quiet_NaN();
  double heading = std::numeric_limits<double>::quiet_NaN();
  double timestamp_ms = 0;  // when the position was taken, milliseconds since the Unix epoch
};

// Position sensor: none on most desktops.
class PositionSensor {
 public:
  virtual ~PositionSensor() = default;
  virtual bool available() const = 0;
  virtual bool permission_refused() const = 0;
  // Access for use while the client is in front (never in the background); the answer of a
  // request arrives on a later turn. Linux: granted when the sensor can be opened.
  virtual PermissionStatus permission_status() const = 0;
  virtual void request_permission(PermissionAnswer on_answer) = 0;
  virtual void start(int interval_ms) = 0;
  virtual void stop() = 0;
  std::function<void(const Position&)> on_update;
};

}  // namespace vexa::platform

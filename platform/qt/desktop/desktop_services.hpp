#pragma once
// The clipboard and the system's opener of links (mail, SMS, browser, apps) on Qt.

#include "platform/desktop.hpp"

namespace vexa::platform::qt {

class QtClipboard : public Clipboard {
 public:
  void set_text(const std::string& text) override;
  std::string text() const override;
};

class QtLinkOpener : public LinkOpener {
 public:
  // False for a text that is no valid URL, or when no program takes it.
  bool open(const std::string& url) override;
};

}  // namespace vexa::platform::qt

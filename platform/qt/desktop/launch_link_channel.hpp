#pragma once
// Launch links from later starts: the system starts the client again with a link of its scheme;
// that start hands the link to the running client over a local socket only its user can reach,
// and ends. The running client takes it as its own launch link.

#include <QLocalServer>
#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace vexa::platform::qt {

class LaunchLinkChannel {
 public:
  enum class HandOver {
    taken = 1,  // a running client has the link
    refused,    // a running client would not take it (too long)
    no_client,  // nobody listens: this start is the client
  };

  static constexpr std::size_t max_link_bytes = 8192;

  // The socket for this user: in XDG_RUNTIME_DIR (a folder only the user can enter) when set.
  static QString default_name();

  // The later start: hands link over and waits at most timeout_ms for the answer.
  static HandOver hand_over(const QString& name, const std::string& link, int timeout_ms = 2000);

  explicit LaunchLinkChannel(QString name = default_name()) : name_(std::move(name)) {}
  // The running client: on_link hears every link a later start hands over, on the event thread.
  bool listen(std::function<void(const std::string& link)> on_link);
  QString error() const { return error_; }
  QString name() const { return name_; }

 private:
  QString name_;
  QString error_;
  std::unique_ptr<QLocalServer> server_;
  std::function<void(const std::string&)> on_link_;
};

}  // namespace vexa::platform::qt

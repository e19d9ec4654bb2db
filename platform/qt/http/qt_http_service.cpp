#include "platform/qt/http/qt_http_service.hpp"

#include "platform/qt/tls/tls_trust.hpp"

#include <QByteArray>
#include <QList>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QSslError>
#include <QString>
#include <QTimer>
#include <QUrl>
#include <QVariant>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace vexa::platform::qt {
namespace {

// Form variables as UTF-8, every byte outside the unreserved set percent-encoded.
QByteArray encode_form(const std::vector<std::pair<std::string, std::string>>& form) {
  QByteArray body;
  for (const auto& [name, value] : form) {
    if (!body.isEmpty()) body += '&';
    body += QByteArray::fromStdString(name).toPercentEncoding();
    body += '=';
    body += QByteArray::fromStdString(value).toPercentEncoding();
  }
  return body;
}

bool is_security_failure(QNetworkReply::NetworkError error) {
  return error == QNetworkReply::SslHandshakeFailedError ||
         error == QNetworkReply::InsecureRedirectError;
}

enum class Failure { security, io };

class QtHttpClient final : public HttpClient {
 public:
  QtHttpClient(std::shared_ptr<QNetworkAccessManager> manager, HttpLimits limits)
      : manager_(std::move(manager)), limits_(limits) {
    deadline_.setSingleShot(true);
    deadline_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end the wait up to 5% early
    QObject::connect(&deadline_, &QTimer::timeout, &context_, [this] {
      end_with(Failure::io, "no answer within " + std::to_string(limits_.timeout_ms) + " ms");
    });
  }
  ~QtHttpClient() override { cancel(); }
  QtHttpClient(const QtHttpClient&) = delete;
  QtHttpClient& operator=(const QtHttpClient&) = delete;

  void load(const HttpRequest& request) override;
  void close() override { cancel(); }

 private:
  void cancel() {
    ++generation_;
    open_pending_ = false;
    detach();
  }
  // The open notice comes first even when the reply's own notices overtake the posted one
  // (another thread finishes the request); false as notify() says.
  bool deliver_open() {
    if (!open_pending_) return true;
    open_pending_ = false;
    return notify(on_open);
  }
  void detach();
  void on_finished();
  void on_download_progress(qint64 received, qint64 total);
  void check_size();
  // Ends the request in flight: its HTTP status when one arrived, then the failure.
  void end_with(Failure kind, const std::string& message);
  // Runs fn on a later turn unless the request it belongs to was replaced or cancelled.
  template <typename Fn>
  void post(Fn fn) {
    QMetaObject::invokeMethod(
        &context_,
        [this, generation = generation_, fn = std::move(fn)] {
          if (generation == generation_) fn();
        },
        Qt::QueuedConnection);
  }
  // Calls one handler; false when the handler started another request or closed this one.
  template <typename Handler, typename... Args>
  bool notify(const Handler& handler, Args&&... args) {
    if (!handler) return true;
    const std::uint64_t generation = generation_;
    const std::weak_ptr<void> alive = alive_;
    Handler copy = handler;  // the handler may replace itself
    copy(std::forward<Args>(args)...);
    return !alive.expired() && generation == generation_;
  }
  std::string too_large_text() const {
    return "reply larger than " + std::to_string(limits_.max_reply_bytes) + " bytes";
  }
  bool report_failure(Failure kind, const std::string& message) {
    return notify(kind == Failure::security ? on_security_error : on_io_error, message);
  }

  std::shared_ptr<QNetworkAccessManager> manager_;
  HttpLimits limits_;
  QObject context_;  // receiver of every connection; disconnects them when the client goes
  QTimer deadline_;
  QNetworkReply* reply_ = nullptr;
  bool tls_errors_ = false;
  bool open_pending_ = false;
  std::uint64_t generation_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

void QtHttpClient::load(const HttpRequest& request) {
  cancel();
  const QUrl url(QString::fromStdString(request.url));
  const QString scheme = url.scheme().toLower();
  // Only the web: a reply-supplied address must not read local files or other schemes.
  if (!url.isValid() || (scheme != "http" && scheme != "https") || url.host().isEmpty()) {
    post([this, text = request.url] {
      report_failure(Failure::io, "not an http or https address: " + text);
    });
    return;
  }
  QNetworkRequest qrequest(url);
  qrequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                        QNetworkRequest::NoLessSafeRedirectPolicy);
  if (request.method == HttpRequest::Method::post) {
    qrequest.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
    reply_ = manager_->post(qrequest, encode_form(request.form));
  } else {
    reply_ = manager_->get(qrequest);
  }
  tls_errors_ = false;
  QObject::connect(reply_, &QNetworkReply::finished, &context_, [this] { on_finished(); });
  QObject::connect(
      reply_, &QNetworkReply::downloadProgress, &context_,
      [this](qint64 received, qint64 total) { on_download_progress(received, total); });
  QObject::connect(reply_, &QNetworkReply::readyRead, &context_, [this] { check_size(); });
  QObject::connect(reply_, &QNetworkReply::sslErrors, &context_,
                   [this, host = url.host()](const QList<QSslError>& errors) {
                     // A private service's CA (install.json) may vouch where the system's
                     // store does not; otherwise the reply fails as a security error.
                     if (reply_ && trusted_by_extra_cas(
                                       reply_->sslConfiguration().peerCertificateChain(), host)) {
                       reply_->ignoreSslErrors(errors);
                       return;
                     }
                     tls_errors_ = true;
                   });
  deadline_.start(limits_.timeout_ms);
  open_pending_ = true;
  post([this] { deliver_open(); });
}

void QtHttpClient::detach() {
  deadline_.stop();
  QNetworkReply* reply = std::exchange(reply_, nullptr);
  if (!reply) return;
  QObject::disconnect(reply, nullptr, &context_, nullptr);
  if (reply->isRunning()) reply->abort();
  reply->deleteLater();
}

std::optional<int> status_of(const QNetworkReply& reply) {
  const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid()) return std::nullopt;
  return status.toInt();
}

void QtHttpClient::on_finished() {
  QNetworkReply* reply = reply_;
  if (!reply) return;
  const std::optional<int> status = status_of(*reply);
  const QNetworkReply::NetworkError error = reply->error();
  const std::string error_text = reply->errorString().toStdString();
  const QByteArray body = error == QNetworkReply::NoError ? reply->readAll() : QByteArray{};
  const bool security = tls_errors_ || is_security_failure(error);
  detach();
  if (!deliver_open()) return;

  if (status && !notify(on_http_status, *status)) return;
  if (error != QNetworkReply::NoError) {
    report_failure(security ? Failure::security : Failure::io, error_text);
  } else if (static_cast<std::size_t>(body.size()) > limits_.max_reply_bytes) {
    report_failure(Failure::io, too_large_text());
  } else {
    notify(on_complete, body.toStdString());
  }
}

void QtHttpClient::on_download_progress(qint64 received, qint64 total) {
  const auto cap = static_cast<qint64>(limits_.max_reply_bytes);
  if (received > cap || total > cap) {
    end_with(Failure::io, too_large_text());
    return;
  }
  if (!deliver_open()) return;
  notify(on_progress, static_cast<std::uint64_t>(received),
         static_cast<std::uint64_t>(total < 0 ? 0 : total));
}

void QtHttpClient::check_size() {
  if (reply_ && reply_->bytesAvailable() > static_cast<qint64>(limits_.max_reply_bytes)) {
    end_with(Failure::io, too_large_text());
  }
}

void QtHttpClient::end_with(Failure kind, const std::string& message) {
  if (!reply_) return;
  const std::optional<int> status = status_of(*reply_);
  ++generation_;  // the aborted reply's own notices are not this request's outcome
  detach();
  if (!deliver_open()) return;
  if (status && !notify(on_http_status, *status)) return;
  report_failure(kind, message);
}

}  // namespace

QtHttpService::QtHttpService(HttpLimits limits)
    : limits_(limits), manager_(std::make_shared<QNetworkAccessManager>()) {}

QtHttpService::~QtHttpService() = default;

std::unique_ptr<HttpClient> QtHttpService::create_client() {
  return std::make_unique<QtHttpClient>(manager_, limits_);
}

}  // namespace vexa::platform::qt

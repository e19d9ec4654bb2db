#include "devserver/devserver.hpp"

#include <QDateTime>
#include <QHostAddress>

#include <fmt/format.h>

#include "devserver/transcoder.hpp"
#include "devserver/web_listener.hpp"
#include "devserver/web_service.hpp"

namespace devserver {
namespace {

QHostAddress bind_address(const std::string& bind) {
    if (bind == "any") return QHostAddress::Any;
    return QHostAddress(QString::fromStdString(bind));
}

}  // namespace

DevServer::DevServer(Config config, EventLog& log) : config_(std::move(config)), log_(log) {}

DevServer::~DevServer() { stop(); }

bool DevServer::start(std::string& error) {
    const QHostAddress address = bind_address(config_.bind);
    if (address.isNull()) {
        error = fmt::format("--bind {} is not an IP address", config_.bind);
        return false;
    }
    transcoder_ = std::make_unique<Transcoder>(config_.ffmpeg, config_.limits.max_transcoders, log_,
                                               [] { return std::string(); });
    web_service_ = std::make_unique<WebService>(
        config_, transcoder_.get(), [] { return QDateTime::currentSecsSinceEpoch(); },
        [this] { return config_.rtmp_ports.empty() ? 0 : config_.rtmp_ports.front(); });
    http::ConnectionOptions web_options;
    web_options.limits.max_header_bytes = config_.limits.http_max_header_bytes;
    web_options.limits.max_body_bytes = config_.limits.http_max_body_bytes;
    web_options.idle_timeout_ms = config_.limits.http_idle_timeout_ms;
    web_listener_ = std::make_unique<WebListener>(*web_service_, web_options, config_.limits.http_max_connections);
    std::string listen_error;
    if (!web_listener_->listen(address, static_cast<quint16>(config_.web_port), listen_error)) {
        error = fmt::format("web service on {}:{}: {}", config_.bind, config_.web_port, listen_error);
        return false;
    }
    config_.web_port = web_listener_->port();

    print_sign_in();
    log_.write("listen", {fmt::format("http://{}", config_.web_address()), "web"});
    return true;
}

void DevServer::print_sign_in() const {
    for (const Account& a : config_.accounts) {
        if (a.demo && !a.password.empty()) {
            log_.write("sign-in", {config_.web_address(), a.user, a.password});
            return;
        }
    }
}

void DevServer::stop() {
    if (web_listener_) web_listener_->close();
    if (transcoder_) transcoder_->stop_all();
}

}  // namespace devserver

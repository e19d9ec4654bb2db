#include "platform/qt/tls/tls_trust.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>

namespace vexa::platform::qt {

bool trust_ca_file(const std::string& path, std::string& why) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    why = "cannot read " + path;
    return false;
  }
  const QList<QSslCertificate> extra = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
  if (extra.isEmpty()) {
    why = path + " holds no PEM certificate";
    return false;
  }
  QSslConfiguration config = QSslConfiguration::defaultConfiguration();
  // Named in full: once a list is set, Qt no longer loads the system's roots by itself.
  QList<QSslCertificate> cas = config.caCertificates();
  if (cas.isEmpty()) cas = QSslConfiguration::systemCaCertificates();
  cas += extra;
  config.setCaCertificates(cas);
  QSslConfiguration::setDefaultConfiguration(config);
  return true;
}

}  // namespace vexa::platform::qt

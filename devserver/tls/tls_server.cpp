/*
 * Turns the two PEM files into a server-side QSslConfiguration. Both are read and checked before
 * config is touched, so a failure leaves the caller's value as it was and gives the reason in why.
 */
#include "devserver/tls/tls_server.hpp"

#include <QFile>
#include <QSslCertificate>
#include <QSslKey>

#include <string>

namespace devserver {

bool load_server_tls(const std::string& cert_path, const std::string& key_path,
                     QSslConfiguration& config, std::string& why) {
  QFile cert_file(QString::fromStdString(cert_path));
  QFile key_file(QString::fromStdString(key_path));
  if (!cert_file.open(QIODevice::ReadOnly) || !key_file.open(QIODevice::ReadOnly)) {
    why = "cannot read " + cert_path + " or " + key_path;
    return false;
  }
  const auto certs = QSslCertificate::fromData(cert_file.readAll(), QSsl::Pem);
  QSslKey key(&key_file, QSsl::Ec, QSsl::Pem);
  if (key.isNull()) {
    // The attempt as an EC key has consumed the file, so it is rewound before being tried as RSA;
    // without that the second read would find nothing.
    key_file.seek(0);
    key = QSslKey(&key_file, QSsl::Rsa, QSsl::Pem);
  }
  if (certs.isEmpty() || key.isNull()) {
    why = "no certificate in " + cert_path + " or no key in " + key_path;
    return false;
  }
  config = QSslConfiguration::defaultConfiguration();
  config.setLocalCertificateChain(certs);
  config.setPrivateKey(key);
  config.setPeerVerifyMode(QSslSocket::VerifyNone);  // clients show no certificate
  return true;
}

}  // namespace devserver

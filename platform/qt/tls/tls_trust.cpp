/*
 * Keeps a process-wide list of extra CA certificates and verifies peer chains against it with
 * OpenSSL. trust_ca_file() lets Qt parse the PEM text, converts each certificate through DER to an
 * X509 and appends it to the list. trusted_by_extra_cas() builds a new store and context from the
 * list on each call, so a file counts only for checks made after it is loaded. The list has no
 * lock.
 */
#include "platform/qt/tls/tls_trust.hpp"

#include <QFile>
#include <QHostAddress>

#include <memory>
#include <vector>

#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

namespace vexa::platform::qt {
namespace {

struct X509Free {
  void operator()(X509* x) const { X509_free(x); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;

X509Ptr to_x509(const QSslCertificate& cert) {
  const QByteArray der = cert.toDer();
  const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
  // d2i_X509 advances the pointer it is given, hence the separate p; it yields null when the DER
  // does not parse.
  return X509Ptr(d2i_X509(nullptr, &p, der.size()));
}

// The extra authorities of this process, as OpenSSL objects; the event thread's only.
std::vector<X509Ptr>& extra_cas() {
  static std::vector<X509Ptr> cas;
  return cas;
}

}  // namespace

bool trust_ca_file(const std::string& path, std::string& why) {
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    why = "cannot read " + path;
    return false;
  }
  std::vector<X509Ptr> read;
  for (const QSslCertificate& cert : QSslCertificate::fromData(file.readAll(), QSsl::Pem)) {
    if (auto x = to_x509(cert)) read.push_back(std::move(x));
  }
  if (read.empty()) {
    why = path + " holds no PEM certificate";
    return false;
  }
  // Appended only once the whole file is read, so a failure above leaves the list as it was.
  for (auto& x : read) extra_cas().push_back(std::move(x));
  return true;
}

bool trusted_by_extra_cas(const QList<QSslCertificate>& chain, const QString& host) {
  if (extra_cas().empty() || chain.isEmpty() || host.isEmpty()) return false;
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> store(X509_STORE_new(), X509_STORE_free);
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> ctx(X509_STORE_CTX_new(),
                                                                      X509_STORE_CTX_free);
  struct StackFree {
    // Frees the stack alone, since peer owns its elements.
    void operator()(STACK_OF(X509) * s) const { sk_X509_free(s); }  // the certificates stay
  };
  std::unique_ptr<STACK_OF(X509), StackFree> untrusted(sk_X509_new_null());
  if (!store || !ctx || !untrusted) return false;
  // The store takes its own reference, so freeing it leaves extra_cas() intact.
  for (const auto& ca : extra_cas()) X509_STORE_add_cert(store.get(), ca.get());
  std::vector<X509Ptr> peer;
  for (const QSslCertificate& cert : chain) {
    auto x = to_x509(cert);
    if (!x) return false;
    peer.push_back(std::move(x));
  }
  // The leaf at index 0 is the certificate being verified; a chain of three puts two here as
  // possible intermediates, never as trust anchors.
  for (std::size_t i = 1; i < peer.size(); ++i) sk_X509_push(untrusted.get(), peer[i].get());
  if (X509_STORE_CTX_init(ctx.get(), store.get(), peer.front().get(), untrusted.get()) != 1)
    return false;
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(ctx.get());
  X509_VERIFY_PARAM_set_purpose(param, X509_PURPOSE_SSL_SERVER);
  const QByteArray name = host.toUtf8();
  // A literal IP address is matched against the certificate's IP entries, anything else as a DNS
  // name.
  const bool named = QHostAddress(host).isNull()
                         ? X509_VERIFY_PARAM_set1_host(param, name.constData(), name.size()) == 1
                         : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
  return named && X509_verify_cert(ctx.get()) == 1;
}

}  // namespace vexa::platform::qt

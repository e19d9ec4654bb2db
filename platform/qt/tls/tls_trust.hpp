#pragma once
// The certificate authorities every TLS connection of the client trusts (RTMPS and HTTPS
// alike): the system's store, which Qt consults on demand, plus, for a private service, the
// certificates of one PEM file. Those are not handed to Qt: a CA list given to Qt replaces its
// on-demand lookup, and naming every system root instead costs each process a tenth of a second
// of parsing. A chain Qt finds untrusted is checked again against them, with OpenSSL's own
// verification (signatures, validity, server purpose, host name), before its errors are let go.

#include <QList>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <string>

namespace vexa::platform::qt {

// Adds the PEM certificates of path to the extra authorities of this process. False with why
// when the file holds none or cannot be read; the trust is then unchanged.
bool trust_ca_file(const std::string& path, std::string& why);

// For a handshake that reported errors: true when the peer's chain (leaf first) verifies for
// host against the extra authorities, so the errors (all from the system's verdict) may be
// ignored. False without extra authorities.
bool trusted_by_extra_cas(const QList<QSslCertificate>& chain, const QString& host);

}  // namespace vexa::platform::qt

#pragma once
// The devserver's TLS identity: a self-signed leaf certificate (not a CA: a client given the
// file trusts this certificate and nothing signed with its key) and its key, made once into
// the configuration folder (OpenSSL).

#include <optional>
#include <string>
#include <vector>

namespace devserver {

struct TlsIdentity {
  std::string cert_path;  ///< PEM; also the CA file a client trusts
  std::string key_path;   ///< PEM, owner-only
  bool created = false;   ///< made by this call
};

/// Names the certificate is valid for besides localhost, 127.0.0.1 and ::1 (IP addresses or
/// host names; the others are dropped).
using TlsNames = std::vector<std::string>;

/// Reads tls-cert.pem and tls-key.pem in folder, making both when either is missing, or when
/// the certificate is one a devserver made that is a CA or lacks one of `names`.
std::optional<TlsIdentity> ensure_tls_identity(const std::string& folder, const TlsNames& names,
                                               std::string& error);

}  // namespace devserver

#pragma once
// What a holder of a service's private key can make: a leaf for any name, issued in the name
// of the service's own certificate and signed with its key. A client that pins that
// certificate must not take it. And the identity an earlier devserver made, which let it.

#include <string>

namespace vexa::test {

// Writes cert.pem and key.pem (a fresh key) into folder, for an IP address; false when the
// issuer's files cannot be read.
bool forge_leaf(const std::string& issuer_cert_path, const std::string& issuer_key_path,
                const std::string& ip, const std::string& folder, std::string& cert_path,
                std::string& key_path);

// Writes tls-cert.pem and tls-key.pem into folder as an earlier devserver made them: a
// self-signed CA (pathlen 0) for localhost and 127.0.0.1.
bool write_earlier_ca_identity(const std::string& folder);

}  // namespace vexa::test

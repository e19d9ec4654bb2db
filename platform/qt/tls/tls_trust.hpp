#pragma once
// The certificate authorities every TLS connection of the client trusts (RTMPS and HTTPS alike):
// the system's store plus, for a private service, the certificates of one PEM file.

#include <string>

namespace vexa::platform::qt {

// Adds the PEM certificates of path to Qt's default TLS configuration, beside the system's.
// False with why when the file holds none or cannot be read; the trust is then unchanged.
bool trust_ca_file(const std::string& path, std::string& why);

}  // namespace vexa::platform::qt

/*
 * Makes a self-signed P-256 certificate and its key with OpenSSL and keeps the pair as two PEM
 * files in a folder. ensure_tls_identity() returns the paths of a pair that is already there,
 * unless ours_and_outdated() finds that the certificate was made here and no longer fits.
 * Otherwise it generates a key, has make_certificate() build and sign the certificate, encodes
 * both in memory through pem_of() and only then writes them. The organization name ties the two
 * halves together: it marks the certificates that may be replaced.
 */
#include "devserver/tls/tls_identity.hpp"

#include <QDir>
#include <QFileInfo>

#include <functional>
#include <memory>
#include <string_view>

#include <fmt/format.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "devserver/config/config.hpp"
#include "devserver/config/demo_config.hpp"

namespace devserver {
namespace {

template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using Key = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>>;
using Cert = std::unique_ptr<X509, Deleter<X509_free>>;
using Bio = std::unique_ptr<BIO, Deleter<BIO_free_all>>;

constexpr long valid_days = 825;

// Goes by the characters alone and parses nothing. The dot or colon is required so that a name of
// hex letters such as "cafe" is left to is_host_name().
bool is_ip(const std::string& name) {
  return !name.empty() && name.find_first_not_of("0123456789.:abcdefABCDEF") == std::string::npos &&
         (name.find('.') != std::string::npos || name.find(':') != std::string::npos);
}

bool is_host_name(const std::string& name) {
  return !name.empty() && name.size() <= 253 &&
         name.find_first_not_of(
             "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
             std::string::npos;
}

std::string subject_alt_names(const TlsNames& extra) {
  std::string out = "DNS:localhost,IP:127.0.0.1,IP:::1";
  for (const std::string& n : extra) {
    if (n == "localhost" || n == "127.0.0.1" || n == "::1") continue;
    if (is_ip(n)) {
      out += ",IP:" + n;
    } else if (is_host_name(n)) {
      out += ",DNS:" + n;
    }
  }
  return out;
}

bool add_extension(X509* cert, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // Subject and issuer are the same certificate because it signs itself. The "hash" key identifier
  // is computed from this subject's public key, so the key must be set before.
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  X509_EXTENSION_free(ext);
  return ok;
}

Cert make_certificate(EVP_PKEY* key, const TlsNames& names) {
  Cert cert(X509_new());
  if (!cert) return {};
  unsigned char serial[16];
  if (RAND_bytes(serial, sizeof serial) != 1) return {};
  serial[0] &= 0x7f;  // positive
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  const bool serial_ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
  BN_free(bn);
  if (!serial_ok) return {};
  // The field counts from zero: 2 means X.509 v3, the version that permits extensions.
  X509_set_version(cert.get(), 2);
  // Starts an hour back so that a client whose clock is a little behind accepts it at once. The
  // end counts from now as well, so the whole span is 825 days and one hour.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), valid_days * 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  // ours_and_outdated() looks for this exact organization; the two texts must change together.
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vexa-devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key);
  // A leaf, not a CA: a client that trusts this one file trusts exactly it, never a
  // certificate someone signed with its key for another name.
  if (!add_extension(cert.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(cert.get(), NID_key_usage, "critical,digitalSignature") ||
      !add_extension(cert.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(cert.get(), NID_subject_key_identifier, "hash") ||
      !add_extension(cert.get(), NID_subject_alt_name, subject_alt_names(names)))
    return {};
  // Comes last, since the signature covers the fields and extensions set above.
  if (X509_sign(cert.get(), key, EVP_sha256()) <= 0) return {};
  return cert;
}

// A certificate this devserver made that no longer fits: an earlier version made itself a CA
// (whoever held its key could sign certificates for any name that its clients trusted), or
// the names it serves have changed since. It is made anew.
bool ours_and_outdated(const std::string& cert_path, const TlsNames& names) {
  Bio bio(BIO_new_file(cert_path.c_str(), "r"));
  // A certificate that cannot be opened or parsed counts as someone else's, and the caller leaves
  // it in place.
  if (!bio) return false;
  Cert cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!cert) return false;
  char organization[64] = {};
  X509_NAME_get_text_by_NID(X509_get_issuer_name(cert.get()), NID_organizationName, organization,
                            sizeof organization);
  if (std::string_view(organization) != "vexa-devserver") return false;
  if (X509_check_ca(cert.get()) != 0) return true;
  // Only missing names count: a certificate that covers more than is asked for now is kept.
  for (const std::string& n : names) {
    // A text that only looks like an address (-1) is no name a certificate could carry.
    const bool covered = is_ip(n) ? X509_check_ip_asc(cert.get(), n.c_str(), 0) != 0
                         : is_host_name(n)
                             ? X509_check_host(cert.get(), n.c_str(), n.size(), 0, nullptr) == 1
                             : true;  // not a name a certificate could carry
    if (!covered) return true;
  }
  return false;
}

std::string pem_of(const std::function<int(BIO*)>& write) {
  Bio bio(BIO_new(BIO_s_mem()));
  if (!bio || write(bio.get()) != 1) return {};
  char* data = nullptr;
  // The pointer leads into the BIO's own buffer, so the bytes are copied out before the BIO is
  // freed.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return size > 0 ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

}  // namespace

std::optional<TlsIdentity> ensure_tls_identity(const std::string& folder, const TlsNames& names,
                                               std::string& error) {
  TlsIdentity id;
  const QDir dir(QString::fromStdString(folder));
  id.cert_path = dir.absoluteFilePath("tls-cert.pem").toStdString();
  id.key_path = dir.absoluteFilePath("tls-key.pem").toStdString();
  if (QFileInfo::exists(QString::fromStdString(id.cert_path)) &&
      QFileInfo::exists(QString::fromStdString(id.key_path)) &&
      !ours_and_outdated(id.cert_path, names))
    return id;

  Key key(EVP_EC_gen("P-256"));
  if (!key) {
    error = "cannot make a TLS key";
    return std::nullopt;
  }
  Cert cert = make_certificate(key.get(), names);
  if (!cert) {
    error = "cannot make a TLS certificate";
    return std::nullopt;
  }
  const std::string key_pem = pem_of([&](BIO* b) {
    // No cipher and no passphrase are given, so the key is stored unencrypted.
    return PEM_write_bio_PrivateKey(b, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  });
  const std::string cert_pem = pem_of([&](BIO* b) { return PEM_write_bio_X509(b, cert.get()); });
  if (key_pem.empty() || cert_pem.empty()) {
    error = "cannot encode the TLS identity";
    return std::nullopt;
  }
  // The key first: a certificate without its key would be taken as a complete pair next time.
  if (!write_private_file(id.key_path, key_pem, error) ||
      !write_private_file(id.cert_path, cert_pem, error))
    return std::nullopt;
  id.created = true;
  return id;
}

}  // namespace devserver

/*
 * Builds two kinds of short-lived P-256 certificate with OpenSSL and writes each as PEM next to
 * its private key. One is a server leaf signed with an issuer's key read from disk; the other is
 * self-signed and acts as its own issuer. Both fill in the names, dates and public key first, add
 * extensions through a shared helper, and sign last, because the signature covers everything set
 * before it.
 */
#include "tests/rtmp_interop/forged_leaf.hpp"

#include <cstdio>
#include <memory>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace vexa::test {
namespace {

// Turns a C free function into a stateless unique_ptr deleter, so early returns release every
// handle. unique_ptr skips the deleter for null, so a failed open never reaches fclose.
template <auto Free>
struct Deleter {
  template <typename T>
  void operator()(T* p) const {
    Free(p);
  }
};
using File = std::unique_ptr<FILE, Deleter<std::fclose>>;

// Parses value in OpenSSL's config syntax, such as "critical,CA:FALSE", and appends it to cert;
// false if parsing or adding fails.
bool add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context supplies the issuer that "keyid:always" takes its key identifier from.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
  if (!ext) return false;
  const bool ok = X509_add_ext(cert, ext, -1) == 1;
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
  return ok;
}

}  // namespace

// Failures up to signing leave cert_path and key_path untouched; after that they are set even if
// writing fails.
bool forge_leaf(const std::string& issuer_cert_path, const std::string& issuer_key_path,
                const std::string& ip, const std::string& folder, std::string& cert_path,
                std::string& key_path) {
  File cert_in(std::fopen(issuer_cert_path.c_str(), "r"));
  File key_in(std::fopen(issuer_key_path.c_str(), "r"));
  if (!cert_in || !key_in) return false;
  std::unique_ptr<X509, Deleter<X509_free>> issuer(
      PEM_read_X509(cert_in.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> issuer_key(
      PEM_read_PrivateKey(key_in.get(), nullptr, nullptr, nullptr));
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
  if (!issuer || !issuer_key || !key || !cert) return false;
  // The field counts from zero: 2 means X.509 v3, which extensions require.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 4242);
  // Valid from an hour ago until 24 hours ahead, a 25-hour window that tolerates small clock
  // differences.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(ip.c_str()), -1, -1, 0);
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer.get()));
  X509_set_pubkey(cert.get(), key.get());
  if (!add_extension(cert.get(), issuer.get(), NID_basic_constraints, "critical,CA:FALSE") ||
      !add_extension(cert.get(), issuer.get(), NID_ext_key_usage, "serverAuth") ||
      !add_extension(cert.get(), issuer.get(), NID_authority_key_identifier, "keyid:always") ||
      !add_extension(cert.get(), issuer.get(), NID_subject_alt_name, "IP:" + ip) ||
      X509_sign(cert.get(), issuer_key.get(), EVP_sha256()) <= 0)
    return false;
  cert_path = folder + "/forged-cert.pem";
  key_path = folder + "/forged-key.pem";
  File cert_out(std::fopen(cert_path.c_str(), "w"));
  File key_out(std::fopen(key_path.c_str(), "w"));
  return cert_out && key_out && PEM_write_X509(cert_out.get(), cert.get()) == 1 &&
         PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

bool write_earlier_ca_identity(const std::string& folder) {
  std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY_free>> key(EVP_EC_gen("P-256"));
  std::unique_ptr<X509, Deleter<X509_free>> cert(X509_new());
  if (!key || !cert) return false;
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vexa-devserver"), -1, -1, 0);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  // The issuer name is copied, so both subject entries must already be in place for the two names
  // to match.
  X509_set_issuer_name(cert.get(), name);
  X509_set_pubkey(cert.get(), key.get());
  // The certificate is passed as its own issuer. With pathlen:0 it may sign leaves but no further
  // CA.
  if (!add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") ||
      !add_extension(cert.get(), cert.get(), NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1") ||
      X509_sign(cert.get(), key.get(), EVP_sha256()) <= 0)
    return false;
  File cert_out(std::fopen((folder + "/tls-cert.pem").c_str(), "w"));
  File key_out(std::fopen((folder + "/tls-key.pem").c_str(), "w"));
  return cert_out && key_out && PEM_write_X509(cert_out.get(), cert.get()) == 1 &&
         PEM_write_PrivateKey(key_out.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) == 1;
}

}  // namespace vexa::test

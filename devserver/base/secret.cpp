/*
 * Makes random tokens, compares secrets and creates and checks password hashes. A hash is one text
 * of four parts joined by "$": scheme, iteration count, salt and digest. Checking splits that
 * text, validates the count, derives a digest from the candidate with the stored salt and count,
 * and compares the two. The decoy has the same form, so it takes the same path through the check.
 */
#include "devserver/base/secret.hpp"

#include <array>
#include <charconv>
#include <vector>

#include <fmt/format.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <QByteArray>

namespace devserver {
namespace {

constexpr std::string_view hash_scheme = "pbkdf2-sha256";
constexpr std::size_t salt_bytes = 16;
constexpr std::size_t hash_bytes = 32;

std::array<unsigned char, 32> sha256(std::string_view text) {
  std::array<unsigned char, 32> out{};
  unsigned int size = 0;
  EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr);
  return out;
}

bool pbkdf2(std::string_view password, const QByteArray& salt, int iterations,
            std::vector<unsigned char>& out) {
  // The size of `out` decides how many bytes are derived, so callers size it first. OpenSSL
  // reports success as 1.
  return PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                           reinterpret_cast<const unsigned char*>(salt.constData()),
                           static_cast<int>(salt.size()), iterations, EVP_sha256(),
                           static_cast<int>(out.size()), out.data()) == 1;
}

}  // namespace

std::string random_token(std::size_t length) {
  static constexpr std::string_view alphabet =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::string out;
  out.reserve(length);
  while (out.size() < length) {
    std::array<unsigned char, 64> bytes{};
    if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) continue;
    // Without the rejection, 250 would map to index 2 (250 % 62) and favour the first characters.
    // Dropped bytes mean that a batch of 64 can yield fewer than 64 characters, hence the outer
    // loop.
    for (unsigned char b : bytes) {
      // 248 = 4 * 62: rejecting the rest keeps every character equally likely.
      if (b < 248 && out.size() < length) out.push_back(alphabet[b % alphabet.size()]);
    }
  }
  return out;
}

bool constant_time_equals(std::string_view a, std::string_view b) noexcept {
  auto da = sha256(a);
  auto db = sha256(b);
  // CRYPTO_memcmp needs equal lengths, which the two 32-byte digests provide for texts of any
  // size.
  return CRYPTO_memcmp(da.data(), db.data(), da.size()) == 0;
}

std::string hash_password(std::string_view password, int iterations) {
  std::array<unsigned char, salt_bytes> salt{};
  RAND_bytes(salt.data(), static_cast<int>(salt.size()));
  QByteArray salt_bytes_q(reinterpret_cast<const char*>(salt.data()),
                          static_cast<int>(salt.size()));
  std::vector<unsigned char> hash(hash_bytes);
  pbkdf2(password, salt_bytes_q, iterations, hash);
  QByteArray hash_q(reinterpret_cast<const char*>(hash.data()), static_cast<int>(hash.size()));
  // The Base64 alphabet has no "$", so the separators stay unambiguous when the text is split
  // again.
  return fmt::format("{}${}${}${}", hash_scheme, iterations, salt_bytes_q.toBase64().toStdString(),
                     hash_q.toBase64().toStdString());
}

namespace {

// The parts are views into `hash` and must not outlive it. A text with fewer than three "$" gives
// fewer than four parts, which iterations_of refuses.
std::vector<std::string_view> hash_parts(std::string_view hash) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (parts.size() < 4) {
    auto end = hash.find('$', start);
    parts.push_back(
        hash.substr(start, end == std::string_view::npos ? hash.size() - start : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// Zero can stand for "malformed" because the lowest accepted count is 1.
int iterations_of(const std::vector<std::string_view>& parts) {
  if (parts.size() != 4 || parts[0] != hash_scheme) return 0;
  int iterations = 0;
  auto [ptr, ec] = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  // The end pointer must reach the end of the field, so "2000x" is refused although from_chars
  // reads 2000 from it. The upper limit bounds the work that a stored hash can demand.
  if (ec != std::errc{} || ptr != parts[1].data() + parts[1].size() || iterations < 1 ||
      iterations > 10'000'000) {
    return 0;
  }
  return iterations;
}

}  // namespace

int password_hash_iterations(std::string_view hash) { return iterations_of(hash_parts(hash)); }

std::string decoy_password_hash(int iterations) {
  // One random draw covers both parts: the first 16 bytes become the salt and the remaining 32 the
  // digest.
  std::array<unsigned char, salt_bytes + hash_bytes> random{};
  RAND_bytes(random.data(), static_cast<int>(random.size()));
  const QByteArray salt(reinterpret_cast<const char*>(random.data()), salt_bytes);
  const QByteArray digest(reinterpret_cast<const char*>(random.data()) + salt_bytes, hash_bytes);
  return fmt::format("{}${}${}${}", hash_scheme, iterations, salt.toBase64().toStdString(),
                     digest.toBase64().toStdString());
}

bool verify_password_hash(std::string_view hash, std::string_view candidate) {
  const std::vector<std::string_view> parts = hash_parts(hash);
  const int iterations = iterations_of(parts);
  // Stops before any decoding or derivation, so a malformed hash returns much sooner than a real
  // check.
  if (iterations == 0) return false;
  auto salt =
      QByteArray::fromBase64Encoding(QByteArray(parts[2].data(), static_cast<int>(parts[2].size())),
                                     QByteArray::AbortOnBase64DecodingErrors);
  auto expected =
      QByteArray::fromBase64Encoding(QByteArray(parts[3].data(), static_cast<int>(parts[3].size())),
                                     QByteArray::AbortOnBase64DecodingErrors);
  // An empty digest must be refused here: comparing zero bytes would succeed for every candidate.
  if (!salt || !expected || expected.decoded.isEmpty() || expected.decoded.size() > 64)
    return false;
  // The derived length follows the stored digest, so both buffers in the comparison have the same
  // size.
  std::vector<unsigned char> actual(static_cast<std::size_t>(expected.decoded.size()));
  if (!pbkdf2(candidate, salt.decoded, iterations, actual)) return false;
  return CRYPTO_memcmp(actual.data(), expected.decoded.constData(), actual.size()) == 0;
}

}  // namespace devserver

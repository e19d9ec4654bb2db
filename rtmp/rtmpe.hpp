#pragma once
// RTMPE building blocks: the 1024-bit Diffie-Hellman exchange, key derivation, the RC4
// stream layer and the type 8/9 signature transforms. All sans-I/O.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <system_error>
#include <vector>

#include "rtmp/handshake.hpp"

namespace rtmp::rtmpe {

inline constexpr std::size_t public_key_size = 128;
using PublicKey = std::array<std::uint8_t, public_key_size>;

/// One side of the DH exchange over the RFC 2409 group 2 prime, generator 2.
class DiffieHellman {
 public:
  /// Generates a private key from `random` (empty = RAND_bytes) until the public key is valid.
  explicit DiffieHellman(const RandomSource& random = {});
  ~DiffieHellman();
  DiffieHellman(DiffieHellman&&) noexcept;
  DiffieHellman& operator=(DiffieHellman&&) noexcept;

  /// Our public key, 128 bytes big-endian, left-padded with zeros.
  const PublicKey& public_key() const noexcept;
  /// Checks `peer` (2 <= y <= P-2 and y^Q mod P == 1) and computes the shared secret as a
  /// 128-byte buffer: the big-endian value at the start, zero-padded on the right.
  std::error_code shared_secret(std::span<const std::uint8_t, public_key_size> peer,
                                std::array<std::uint8_t, 128>& secret) const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// True when `key` is a valid public key of the group.
bool is_valid_public_key(std::span<const std::uint8_t, public_key_size> key);

/// Derives the RC4 keys: outgoing = HMAC(secret, peer_pub)[0..15], incoming = HMAC(secret,
/// own_pub)[0..15].
RtmpeKeys derive_keys(std::span<const std::uint8_t, 128> secret,
                      std::span<const std::uint8_t, public_key_size> own_public,
                      std::span<const std::uint8_t, public_key_size> peer_public);

/// Plain RC4 keystream.
class Rc4 {
 public:
  Rc4() = default;
  explicit Rc4(std::span<const std::uint8_t> key);
  /// XORs the keystream over `data` in place.
  void process(std::span<std::uint8_t> data) noexcept;
  /// Advances the keystream by `n` bytes.
  void discard(std::size_t n) noexcept;

 private:
  std::array<std::uint8_t, 256> s_{};
  std::uint8_t i_ = 0;
  std::uint8_t j_ = 0;
};

/// The encryption layer between the session's chunk stream and the transport. Both states
/// have discarded 1536 keystream bytes, as RTMPE requires, when constructed.
class Cipher {
 public:
  explicit Cipher(const RtmpeKeys& keys);
  void encrypt(std::span<std::uint8_t> outgoing) noexcept { out_.process(outgoing); }
  void decrypt(std::span<std::uint8_t> incoming) noexcept { in_.process(incoming); }

 private:
  Rc4 out_;
  Rc4 in_;
};

/// Applies the type 8 (XTEA) or 9 (Blowfish) transform to a 32-byte signature in place,
/// selecting each block's key by temp_key[i] % 15. Other versions leave it unchanged.
void transform_signature(std::uint8_t version, std::span<const std::uint8_t, 32> temp_key,
                         std::span<std::uint8_t, 32> signature);

}  // namespace rtmp::rtmpe

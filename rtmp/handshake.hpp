#pragma once
// RTMP handshakes, client and server: plain (version 3), the digest form, and RTMPE
// (versions 6, 8, 9) which adds Diffie-Hellman keys and yields the RC4 keys. Sans-I/O:
// feed received bytes, collect bytes to send.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "rtmp/errors.hpp"

namespace rtmp {

inline constexpr std::size_t handshake_packet_size = 1536;

/// Fills a buffer with random bytes. Empty = OpenSSL's RAND_bytes.
using RandomSource = std::function<void(std::span<std::uint8_t>)>;

/// What a client offers.
enum class HandshakeKind : std::uint8_t {
  plain = 1,   ///< C0 = 3, C1 with a zero version: the classic echo handshake
  digest = 2,  ///< C0 = 3, C1 with a version and an HMAC digest (scheme A)
  rtmpe = 3,   ///< C0 = 6, digest scheme B plus a DH key; the server may answer 6, 8 or 9
};

/// The keys an RTMPE handshake produces (16-byte RC4 keys, direction from our side).
struct RtmpeKeys {
  std::array<std::uint8_t, 16> outgoing{};
  std::array<std::uint8_t, 16> incoming{};
};

struct ClientHandshakeOptions {
  HandshakeKind kind = HandshakeKind::digest;
  /// Digest form: fail when S1 carries a version but neither digest verifies, and when
  /// S2's signature does not verify. RTMPE always requires both.
  bool strict_digest = false;
  std::uint32_t epoch_ms = 0;  ///< C1 time field
  RandomSource random;
};

struct ServerHandshakeOptions {
  /// Accept C0 = 6/8/9. When false such clients fail with handshake_bad_version.
  bool allow_rtmpe = true;
  /// Answer an RTMPE client whose C1[4] is 128 with S0 = 8 (as librtmp's server does);
  /// otherwise S0 = 6.
  bool rtmpe_xtea_for_fp10 = false;
  std::uint32_t epoch_ms = 0;  ///< S1 time field
  RandomSource random;
};

enum class HandshakeResult : std::uint8_t {
  plain = 1,   ///< peer used (or fell back to) the echo form
  digest = 2,  ///< digest verified
  rtmpe = 3,   ///< encrypted; keys() holds the RC4 keys
};

/// Client handshake. start() writes C0+C1; feed() consumes S0/S1/S2 and writes C2.
class ClientHandshake {
 public:
  explicit ClientHandshake(ClientHandshakeOptions options = {});
  ~ClientHandshake();
  ClientHandshake(ClientHandshake&&) noexcept;
  ClientHandshake& operator=(ClientHandshake&&) noexcept;

  /// Appends C0 + C1 to `out`. Call once, first.
  void start(std::vector<std::uint8_t>& out);
  /// Consumes handshake bytes from `in`; stops after S2, so `consumed` may be less than
  /// in.size() (the rest is chunk data). Appends C2 to `out` once S1 is in.
  std::error_code feed(std::span<const std::uint8_t> in, std::size_t& consumed,
                       std::vector<std::uint8_t>& out);
  bool done() const noexcept;
  /// Valid once done().
  HandshakeResult result() const noexcept;
  /// S0 the server chose (3, 6, 8 or 9); 0 before S0 arrived.
  std::uint8_t server_version() const noexcept;
  /// RC4 keys after an RTMPE handshake.
  std::optional<RtmpeKeys> keys() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Server handshake. feed() consumes C0/C1/C2, writes S0+S1+S2 once C1 is in.
class ServerHandshake {
 public:
  explicit ServerHandshake(ServerHandshakeOptions options = {});
  ~ServerHandshake();
  ServerHandshake(ServerHandshake&&) noexcept;
  ServerHandshake& operator=(ServerHandshake&&) noexcept;

  /// Consumes handshake bytes; stops after C2 (the rest is chunk data).
  std::error_code feed(std::span<const std::uint8_t> in, std::size_t& consumed,
                       std::vector<std::uint8_t>& out);
  bool done() const noexcept;
  HandshakeResult result() const noexcept;
  /// C0 the client sent; 0 before it arrived.
  std::uint8_t client_version() const noexcept;
  std::optional<RtmpeKeys> keys() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rtmp

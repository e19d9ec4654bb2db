// Plain, digest and RTMPE handshakes.

#include "rtmp/handshake.hpp"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "rtmp/byte_io.hpp"
#include "rtmp/crypto.hpp"
#include "rtmp/rtmpe.hpp"

namespace rtmp {

namespace {

constexpr std::size_t packet = handshake_packet_size;
constexpr std::size_t sig_pos = packet - 32;  // C2/S2 signature

constexpr std::uint8_t key_tail[32] = {
    0xF0, 0xEE, 0xC2, 0x4A, 0x80, 0x68, 0xBE, 0xE8, 0x2E, 0x00, 0xD0, 0xD1, 0x02, 0x9E, 0x7E, 0x57,
    0x6E, 0xEC, 0x5D, 0x2D, 0x29, 0x80, 0x6F, 0xAB, 0x93, 0xB8, 0xE6, 0x36, 0xCF, 0xEB, 0x31, 0xAE};

struct Keys {
  std::array<std::uint8_t, 62> fp{};
  std::array<std::uint8_t, 68> fms{};
  Keys() {
    constexpr std::string_view fp_text = "Genuine Adobe Flash Player 001";
    constexpr std::string_view fms_text = "Genuine Adobe Flash Media Server 001";
    std::memcpy(fp.data(), fp_text.data(), fp_text.size());
    std::memcpy(fp.data() + fp_text.size(), key_tail, 32);
    std::memcpy(fms.data(), fms_text.data(), fms_text.size());
    std::memcpy(fms.data() + fms_text.size(), key_tail, 32);
  }
  std::span<const std::uint8_t> fp_short() const { return std::span(fp.data(), 30); }
  std::span<const std::uint8_t> fms_short() const { return std::span(fms.data(), 36); }
};

const Keys& hs_keys() {
  static const Keys k;
  return k;
}

enum class Scheme : std::uint8_t { a = 1, b = 2 };

using Packet = std::array<std::uint8_t, packet>;

std::size_t byte_sum(const std::uint8_t* p) { return std::size_t{p[0]} + p[1] + p[2] + p[3]; }

std::size_t digest_offset(const Packet& p, Scheme s) {
  return s == Scheme::a ? byte_sum(&p[8]) % 728 + 12 : byte_sum(&p[772]) % 728 + 776;
}

std::size_t dh_offset(const Packet& p, Scheme s) {
  return s == Scheme::a ? byte_sum(&p[1532]) % 632 + 772 : byte_sum(&p[768]) % 632 + 8;
}

crypto::Digest compute_digest(const Packet& p, std::size_t pos, std::span<const std::uint8_t> key) {
  return crypto::hmac_sha256(
      key, {std::span(p.data(), pos), std::span(p.data() + pos + 32, packet - pos - 32)});
}

bool digest_at(const Packet& p, Scheme s, std::span<const std::uint8_t> key) {
  const std::size_t pos = digest_offset(p, s);
  const auto d = compute_digest(p, pos, key);
  return std::equal(d.begin(), d.end(), p.begin() + static_cast<std::ptrdiff_t>(pos));
}

void put_digest(Packet& p, Scheme s, std::span<const std::uint8_t> key) {
  const std::size_t pos = digest_offset(p, s);
  const auto d = compute_digest(p, pos, key);
  std::memcpy(p.data() + pos, d.data(), d.size());
}

/// Finds the scheme whose digest verifies, trying `first` first.
std::optional<Scheme> find_digest(const Packet& p, Scheme first,
                                  std::span<const std::uint8_t> key) {
  const Scheme second = first == Scheme::a ? Scheme::b : Scheme::a;
  if (digest_at(p, first, key)) return first;
  if (digest_at(p, second, key)) return second;
  return std::nullopt;
}

/// The 32-byte signature of C2/S2: HMAC(HMAC(full_key, peer_digest), body[0..1504)),
/// transformed for versions 8/9.
crypto::Digest signature(const Packet& body, std::span<const std::uint8_t> full_key,
                         std::span<const std::uint8_t> peer_digest, std::uint8_t version) {
  const auto temp = crypto::hmac_sha256(full_key, {peer_digest});
  auto sig = crypto::hmac_sha256(temp, {std::span(body.data(), sig_pos)});
  rtmpe::transform_signature(version, temp, sig);
  return sig;
}

void fill_header(Packet& p, std::uint32_t time, const std::uint8_t (&version)[4],
                 const RandomSource& random) {
  crypto::fill_random(random, std::span(p.data() + 8, packet - 8));
  bytes::set_u32(p.data(), time);
  std::memcpy(p.data() + 4, version, 4);
}

bool version_zero(const std::uint8_t* p) {
  return p[4] == 0 && p[5] == 0 && p[6] == 0 && p[7] == 0;
}

// Accumulates exactly `size` bytes.
struct Gather {
  std::size_t have = 0;
  // Copies from in[pos..] into dst until `size` bytes are there; true when complete.
  bool take(std::uint8_t* dst, std::size_t size, std::span<const std::uint8_t> in,
            std::size_t& pos) {
    const std::size_t n = std::min(size - have, in.size() - pos);
    std::memcpy(dst + have, in.data() + pos, n);
    have += n;
    pos += n;
    if (have < size) return false;
    have = 0;
    return true;
  }
};

}  // namespace

// ---------------------------------------------------------------- client

struct ClientHandshake::Impl {
  enum class Step : std::uint8_t { start, s0, s1, s2, done };
  ClientHandshakeOptions options;
  Step step = Step::start;
  Packet c1{};
  Packet s1{};
  Packet s2{};
  std::uint8_t s0 = 0;
  Gather gather;
  Scheme scheme = Scheme::a;
  std::size_t c1_digest = 0;
  bool digest_verified = false;  // S1 digest verified: S2 is signed
  HandshakeResult result = HandshakeResult::plain;
  std::optional<rtmpe::DiffieHellman> dh;
  std::optional<RtmpeKeys> keys;
  crypto::Digest s1_digest{};

  std::error_code on_s1(std::vector<std::uint8_t>& out);
  std::error_code on_s2();
};

ClientHandshake::ClientHandshake(ClientHandshakeOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}
ClientHandshake::~ClientHandshake() = default;
ClientHandshake::ClientHandshake(ClientHandshake&&) noexcept = default;
ClientHandshake& ClientHandshake::operator=(ClientHandshake&&) noexcept = default;

void ClientHandshake::start(std::vector<std::uint8_t>& out) {
  auto& d = *impl_;
  if (d.step != Impl::Step::start) return;
  static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
  static constexpr std::uint8_t fp9[4] = {0x09, 0x00, 0x7C, 0x02};
  static constexpr std::uint8_t fp10[4] = {0x80, 0x00, 0x03, 0x02};
  const auto kind = d.options.kind;
  fill_header(d.c1, d.options.epoch_ms,
              kind == HandshakeKind::plain    ? zero
              : kind == HandshakeKind::digest ? fp9
                                              : fp10,
              d.options.random);
  if (kind == HandshakeKind::rtmpe) {
    d.scheme = Scheme::b;
    d.dh.emplace(d.options.random);
    const auto& pub = d.dh->public_key();
    std::memcpy(d.c1.data() + dh_offset(d.c1, d.scheme), pub.data(), pub.size());
  }
  if (kind != HandshakeKind::plain) {
    put_digest(d.c1, d.scheme, hs_keys().fp_short());
    d.c1_digest = digest_offset(d.c1, d.scheme);
  }
  out.push_back(kind == HandshakeKind::rtmpe ? 0x06 : 0x03);
  out.insert(out.end(), d.c1.begin(), d.c1.end());
  d.step = Impl::Step::s0;
}

std::error_code ClientHandshake::Impl::on_s1(std::vector<std::uint8_t>& out) {
  const bool rtmpe = options.kind == HandshakeKind::rtmpe;
  if (options.kind == HandshakeKind::plain || (!rtmpe && version_zero(s1.data()))) {
    out.insert(out.end(), s1.begin(), s1.end());  // C2 = S1
    return {};
  }
  const auto found = find_digest(s1, scheme, hs_keys().fms_short());
  if (!found) {
    if (rtmpe || options.strict_digest) return make_error_code(Error::handshake_bad_digest);
    out.insert(out.end(), s1.begin(), s1.end());  // tolerant: fall back to the echo
    return {};
  }
  digest_verified = true;
  const std::size_t pos = digest_offset(s1, *found);
  std::memcpy(s1_digest.data(), s1.data() + pos, 32);
  if (rtmpe) {
    const std::size_t key_pos = dh_offset(s1, *found);
    std::array<std::uint8_t, 128> secret{};
    const auto peer = std::span<const std::uint8_t, 128>(s1.data() + key_pos, 128);
    if (auto ec = dh->shared_secret(peer, secret)) return ec;
    keys = rtmpe::derive_keys(secret, dh->public_key(), peer);
  }
  Packet c2{};
  crypto::fill_random(options.random, std::span(c2.data(), sig_pos));
  const auto sig = signature(c2, hs_keys().fp, s1_digest, s0);
  std::memcpy(c2.data() + sig_pos, sig.data(), sig.size());
  out.insert(out.end(), c2.begin(), c2.end());
  return {};
}

std::error_code ClientHandshake::Impl::on_s2() {
  if (!digest_verified) {
    result = HandshakeResult::plain;  // never fail a plain handshake on S2 contents
    return {};
  }
  const auto expected = signature(s2, hs_keys().fms, std::span(c1.data() + c1_digest, 32), s0);
  const bool ok = std::equal(expected.begin(), expected.end(), s2.begin() + sig_pos);
  const bool rtmpe = options.kind == HandshakeKind::rtmpe;
  if (!ok && (rtmpe || options.strict_digest))
    return make_error_code(Error::handshake_bad_signature);
  result = rtmpe ? HandshakeResult::rtmpe : HandshakeResult::digest;
  return {};
}

std::error_code ClientHandshake::feed(std::span<const std::uint8_t> in, std::size_t& consumed,
                                      std::vector<std::uint8_t>& out) {
  auto& d = *impl_;
  std::size_t pos = 0;
  consumed = 0;
  while (pos < in.size() && d.step != Impl::Step::done) {
    switch (d.step) {
      case Impl::Step::start:
        consumed = pos;
        return make_error_code(Error::invalid_state);
      case Impl::Step::s0: {
        d.s0 = in[pos++];
        const bool ok = d.options.kind == HandshakeKind::rtmpe
                            ? (d.s0 == 6 || d.s0 == 8 || d.s0 == 9)
                            : d.s0 == 3;
        if (!ok) {
          consumed = pos;
          return make_error_code(Error::handshake_bad_version);
        }
        d.step = Impl::Step::s1;
        break;
      }
      case Impl::Step::s1:
        if (d.gather.take(d.s1.data(), packet, in, pos)) {
          if (auto ec = d.on_s1(out)) {
            consumed = pos;
            return ec;
          }
          d.step = Impl::Step::s2;
        }
        break;
      case Impl::Step::s2:
        if (d.gather.take(d.s2.data(), packet, in, pos)) {
          if (auto ec = d.on_s2()) {
            consumed = pos;
            return ec;
          }
          d.step = Impl::Step::done;
        }
        break;
      case Impl::Step::done:
        break;
    }
  }
  consumed = pos;
  return {};
}

bool ClientHandshake::done() const noexcept { return impl_->step == Impl::Step::done; }
HandshakeResult ClientHandshake::result() const noexcept { return impl_->result; }
std::uint8_t ClientHandshake::server_version() const noexcept { return impl_->s0; }
std::optional<RtmpeKeys> ClientHandshake::keys() const {
  return done() ? impl_->keys : std::nullopt;
}

// ---------------------------------------------------------------- server

struct ServerHandshake::Impl {
  enum class Step : std::uint8_t { c0, c1, c2, done };
  ServerHandshakeOptions options;
  Step step = Step::c0;
  std::uint8_t c0 = 0;
  Packet c1{};
  Packet c2{};
  Gather gather;
  HandshakeResult result = HandshakeResult::plain;
  std::optional<RtmpeKeys> keys;

  std::error_code on_c1(std::vector<std::uint8_t>& out);
};

ServerHandshake::ServerHandshake(ServerHandshakeOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = std::move(options);
}
ServerHandshake::~ServerHandshake() = default;
ServerHandshake::ServerHandshake(ServerHandshake&&) noexcept = default;
ServerHandshake& ServerHandshake::operator=(ServerHandshake&&) noexcept = default;

std::error_code ServerHandshake::Impl::on_c1(std::vector<std::uint8_t>& out) {
  static constexpr std::uint8_t zero[4] = {0, 0, 0, 0};
  static constexpr std::uint8_t version[4] = {0x03, 0x05, 0x01, 0x01};
  const bool rtmpe = c0 != 3;
  Packet s1{};
  Packet s2{};
  std::optional<Scheme> scheme;
  if (!version_zero(c1.data())) scheme = find_digest(c1, Scheme::b, hs_keys().fp_short());
  if (rtmpe && !scheme) return make_error_code(Error::handshake_bad_digest);

  if (!scheme) {
    // Plain: S1 = time | 0 | random, S2 = C1.
    fill_header(s1, options.epoch_ms, zero, options.random);
    s2 = c1;
    out.push_back(3);
    out.insert(out.end(), s1.begin(), s1.end());
    out.insert(out.end(), s2.begin(), s2.end());
    result = HandshakeResult::plain;
    return {};
  }

  std::uint8_t s0 = 3;
  if (rtmpe) s0 = c0 == 6 && options.rtmpe_xtea_for_fp10 && c1[4] == 128 ? 8 : c0;
  fill_header(s1, options.epoch_ms, version, options.random);
  if (rtmpe) {
    rtmpe::DiffieHellman dh(options.random);
    const auto peer = std::span<const std::uint8_t, 128>(c1.data() + dh_offset(c1, *scheme), 128);
    std::array<std::uint8_t, 128> secret{};
    if (auto ec = dh.shared_secret(peer, secret)) return ec;
    keys = rtmpe::derive_keys(secret, dh.public_key(), peer);
    std::memcpy(s1.data() + dh_offset(s1, *scheme), dh.public_key().data(), 128);
  }
  put_digest(s1, *scheme, hs_keys().fms_short());

  const std::size_t client_digest = digest_offset(c1, *scheme);
  crypto::fill_random(options.random, std::span(s2.data(), sig_pos));
  const auto sig = signature(s2, hs_keys().fms, std::span(c1.data() + client_digest, 32), s0);
  std::memcpy(s2.data() + sig_pos, sig.data(), sig.size());

  out.push_back(s0);
  out.insert(out.end(), s1.begin(), s1.end());
  out.insert(out.end(), s2.begin(), s2.end());
  result = rtmpe ? HandshakeResult::rtmpe : HandshakeResult::digest;
  return {};
}

std::error_code ServerHandshake::feed(std::span<const std::uint8_t> in, std::size_t& consumed,
                                      std::vector<std::uint8_t>& out) {
  auto& d = *impl_;
  std::size_t pos = 0;
  while (pos < in.size() && d.step != Impl::Step::done) {
    switch (d.step) {
      case Impl::Step::c0: {
        d.c0 = in[pos++];
        const bool rtmpe = d.c0 == 6 || d.c0 == 8 || d.c0 == 9;
        if (d.c0 != 3 && !(rtmpe && d.options.allow_rtmpe)) {
          consumed = pos;
          return make_error_code(Error::handshake_bad_version);
        }
        d.step = Impl::Step::c1;
        break;
      }
      case Impl::Step::c1:
        if (d.gather.take(d.c1.data(), packet, in, pos)) {
          if (auto ec = d.on_c1(out)) {
            consumed = pos;
            return ec;
          }
          d.step = Impl::Step::c2;
        }
        break;
      case Impl::Step::c2:
        // C2 is read and not verified: common clients echo S1 there.
        if (d.gather.take(d.c2.data(), packet, in, pos)) d.step = Impl::Step::done;
        break;
      case Impl::Step::done:
        break;
    }
  }
  consumed = pos;
  return {};
}

bool ServerHandshake::done() const noexcept { return impl_->step == Impl::Step::done; }
HandshakeResult ServerHandshake::result() const noexcept { return impl_->result; }
std::uint8_t ServerHandshake::client_version() const noexcept { return impl_->c0; }
std::optional<RtmpeKeys> ServerHandshake::keys() const {
  return done() ? impl_->keys : std::nullopt;
}

}  // namespace rtmp

/*
 * Plays the client and server sides of the RTMP handshake against each other in memory, then
 * checks the cipher and key exchange helpers on their own. Where two real sides take part, a test
 * builds a Pair, lets run() carry each side's output to the other in slices, and reads the errors,
 * results and keys left in the Pair. Where one side has to send something a real one would not,
 * its bytes are written by hand and fed directly.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <functional>

#include "rtmp/handshake.hpp"
#include "rtmp/rtmpe.hpp"
#include "test_util.hpp"

namespace rtmp {
namespace {

using test::Bytes;
using test::hex;
using test::TestRandom;

// Both error codes start clear. run() stores a failure under the side that reported it, so a test
// can tell which of the two gave up.
struct Pair {
  ClientHandshake client;
  ServerHandshake server;
  std::error_code client_error;
  std::error_code server_error;
};

// `strict` decides what a digest client does with a server it cannot verify: fall back to the
// plain echo when false, fail when true. The client draws from TestRandom{1} and the server from
// TestRandom{2}, so the two do not use equally constructed generators.
ClientHandshakeOptions client_options(HandshakeKind kind, bool strict = false) {
  ClientHandshakeOptions o;
  o.kind = kind;
  o.strict_digest = strict;
  o.random = TestRandom{1};
  return o;
}

// With `xtea` set, the server answers an RTMPE client with S0 8 instead of 6.
ServerHandshakeOptions server_options(bool xtea = false) {
  ServerHandshakeOptions o;
  o.random = TestRandom{2};
  o.rtmpe_xtea_for_fp10 = xtea;
  return o;
}

// Runs a handshake, delivering bytes `step` at a time, with an optional tamper hook on the
// server's S0+S1+S2 and the client's C0+C1.
void run(Pair& p, std::size_t step, const std::function<void(Bytes&)>& tamper_server = {},
         const std::function<void(Bytes&)>& tamper_client = {}) {
  Bytes to_server;
  p.client.start(to_server);
  // Altered before the loop starts, so the client's later output, such as C2, goes through
  // unchanged.
  if (tamper_client) tamper_client(to_server);
  Bytes to_client;
  bool tampered = false;
  // One round carries the client's bytes over and the server's answer back. The ceiling of eight
  // keeps a stalled handshake from looping for ever.
  for (int round = 0; round < 8 && !(p.client.done() && p.server.done()); ++round) {
    for (std::size_t pos = 0; pos < to_server.size() && !p.server_error; pos += step) {
      const std::size_t n = std::min(step, to_server.size() - pos);
      std::size_t used = 0;
      p.server_error = p.server.feed(std::span(to_server.data() + pos, n), used, to_client);
      // Nothing follows the handshake here, so without an error every byte offered must be
      // consumed. A failed ASSERT leaves only run(), which is why callers check the Pair again
      // themselves.
      ASSERT_TRUE(p.server_error || used == n);
    }
    // Emptied before the client is fed, because the client writes its next output into this same
    // buffer.
    to_server.clear();
    // The first answer that is not empty is S0+S1+S2. The flag keeps the hook away from anything
    // sent later.
    if (tamper_server && !tampered && !to_client.empty()) {
      tamper_server(to_client);
      tampered = true;
    }
    for (std::size_t pos = 0; pos < to_client.size() && !p.client_error; pos += step) {
      const std::size_t n = std::min(step, to_client.size() - pos);
      std::size_t used = 0;
      p.client_error = p.client.feed(std::span(to_client.data() + pos, n), used, to_server);
      ASSERT_TRUE(p.client_error || used == n);
    }
    to_client.clear();
    if (p.client_error || p.server_error) return;
  }
}

TEST(Handshake, EveryKindCompletesAtAnySplit) {
  const struct {
    HandshakeKind kind;
    bool xtea;
    HandshakeResult result;
    std::uint8_t s0;
  } cases[] = {
      {HandshakeKind::plain, false, HandshakeResult::plain, 3},
      {HandshakeKind::digest, false, HandshakeResult::digest, 3},
      {HandshakeKind::rtmpe, false, HandshakeResult::rtmpe, 6},
      {HandshakeKind::rtmpe, true, HandshakeResult::rtmpe, 8},
  };
  for (const auto& c : cases) {
    // Step 1 splits every field, 700 cuts the 1537 bytes of C0+C1 into 700, 700 and 137, and 5000
    // delivers each side's output in one call.
    for (std::size_t step : {std::size_t{1}, std::size_t{700}, std::size_t{5000}}) {
      Pair p{ClientHandshake(client_options(c.kind, true)),
             ServerHandshake(server_options(c.xtea))};
      run(p, step);
      ASSERT_FALSE(p.client_error) << p.client_error.message();
      ASSERT_FALSE(p.server_error) << p.server_error.message();
      ASSERT_TRUE(p.client.done() && p.server.done());
      EXPECT_EQ(p.client.result(), c.result);
      EXPECT_EQ(p.server.result(), c.result);
      EXPECT_EQ(p.client.server_version(), c.s0);
      if (c.kind == HandshakeKind::rtmpe) {
        ASSERT_TRUE(p.client.keys() && p.server.keys());
        // What one side encrypts with, the other must decrypt with. The last check rules out a
        // single key serving both directions.
        EXPECT_EQ(p.client.keys()->outgoing, p.server.keys()->incoming);
        EXPECT_EQ(p.client.keys()->incoming, p.server.keys()->outgoing);
        EXPECT_NE(p.client.keys()->incoming, p.client.keys()->outgoing);
      } else {
        EXPECT_FALSE(p.client.keys());
      }
    }
  }
}

TEST(Handshake, BlowfishVariantWhenTheClientAsksForNine) {
  Pair p{ClientHandshake(client_options(HandshakeKind::rtmpe, true)),
         ServerHandshake(server_options())};
  // Only C0 changes. The digest inside C1 does not cover that byte, so C1 still verifies and the
  // server follows the version asked for.
  run(p, 5000, {}, [](Bytes& c0c1) { c0c1[0] = 9; });
  ASSERT_FALSE(p.client_error) << p.client_error.message();
  ASSERT_FALSE(p.server_error);
  EXPECT_EQ(p.client.server_version(), 9);
  EXPECT_EQ(p.client.keys()->outgoing, p.server.keys()->incoming);
}

TEST(Handshake, ServerAnswersPlainC1WithEcho) {
  ServerHandshake server(server_options());
  // C0 is one byte and C1 is 1536, so the version field in C1 bytes 4 to 7 sits at indexes 5 to 8
  // of this buffer.
  Bytes c0c1(1537, 0x11);
  c0c1[0] = 3;
  std::fill(c0c1.begin() + 5, c0c1.begin() + 9, 0);  // zero version: plain
  Bytes out;
  std::size_t used = 0;
  ASSERT_FALSE(server.feed(c0c1, used, out));
  // The whole answer is due as soon as C1 is complete, before any C2. S2 starts at 1 + 1536 =
  // 1537.
  ASSERT_EQ(out.size(), 1u + 2 * 1536);
  EXPECT_EQ(out[0], 3);
  EXPECT_TRUE(std::equal(out.begin() + 1537, out.end(), c0c1.begin() + 1));  // S2 = C1
  // C2 is not verified; bytes after it are left for the chunk stream.
  Bytes c2(1536 + 5, 0x22);
  ASSERT_FALSE(server.feed(c2, used, out));
  // `used` stops at 1536 of the 1541 bytes offered, and the caller has to pass on the other 5.
  EXPECT_EQ(used, 1536u);
  EXPECT_TRUE(server.done());
  EXPECT_EQ(server.result(), HandshakeResult::plain);
}

TEST(Handshake, DigestClientFallsBackOnPlainOrUnverifiableServer) {
  // A plain server (S1 version zero): C2 echoes S1.
  ClientHandshake client(client_options(HandshakeKind::digest));
  Bytes out;
  client.start(out);
  Bytes s(1 + 2 * 1536, 0x33);
  s[0] = 3;
  std::fill(s.begin() + 5, s.begin() + 9, 0);
  // Drops C0+C1, so that the comparison below sees only what feed() produces.
  out.clear();
  std::size_t used = 0;
  ASSERT_FALSE(client.feed(s, used, out));
  EXPECT_TRUE(client.done());
  EXPECT_EQ(client.result(), HandshakeResult::plain);
  // This form of std::equal compares lengths too, so the reply must be the 1536 bytes of S1 and
  // nothing more.
  EXPECT_TRUE(std::equal(out.begin(), out.end(), s.begin() + 1, s.begin() + 1537));

  // A version but no valid digest: tolerant client echoes, strict client fails.
  std::fill(s.begin() + 5, s.begin() + 9, 1);
  ClientHandshake tolerant(client_options(HandshakeKind::digest));
  tolerant.start(out);
  EXPECT_FALSE(tolerant.feed(s, used, out));
  EXPECT_TRUE(tolerant.done());
  ClientHandshake strict(client_options(HandshakeKind::digest, true));
  strict.start(out);
  EXPECT_EQ(strict.feed(s, used, out), Error::handshake_bad_digest);
}

TEST(Handshake, TamperingIsDetectedWhereRequired) {
  const auto flip_s1_digest_area = [](Bytes& s) {
    // Index 9 is S1 byte 8. Time and version stay intact, so the server still looks like one that
    // has a digest.
    for (std::size_t i = 9; i < 1537; ++i) s[i] ^= 0x5A;  // breaks either scheme's digest
  };
  const auto flip_s2_signature = [](Bytes& s) { s.back() ^= 1; };
  // Index 500 is C1 byte 499. It is either part of the digest or covered by it, so one flipped bit
  // is enough wherever the digest lies.
  const auto flip_c1 = [](Bytes& c) { c[500] ^= 1; };
  const struct {
    const char* name;
    HandshakeKind kind;
    bool strict;
    std::function<void(Bytes&)> tamper_server;
    std::function<void(Bytes&)> tamper_client;
    Error client_error;
    Error server_error;
  } cases[] = {
      {"rtmpe S1 digest",
       HandshakeKind::rtmpe,
       false,
       flip_s1_digest_area,
       {},
       Error::handshake_bad_digest,
       {}},
      {"rtmpe S2 signature",
       HandshakeKind::rtmpe,
       false,
       flip_s2_signature,
       {},
       Error::handshake_bad_signature,
       {}},
      {"strict digest S2 signature",
       HandshakeKind::digest,
       true,
       flip_s2_signature,
       {},
       Error::handshake_bad_signature,
       {}},
      {"rtmpe C1 digest",
       HandshakeKind::rtmpe,
       false,
       {},
       flip_c1,
       {},
       Error::handshake_bad_digest},
      {"server refuses version 16",
       HandshakeKind::plain,
       false,
       {},
       [](Bytes& c) { c[0] = 16; },
       {},
       Error::handshake_bad_version},
      {"client refuses S0 6 for plain",
       HandshakeKind::plain,
       false,
       [](Bytes& s) { s[0] = 6; },
       {},
       Error::handshake_bad_version,
       {}},
  };
  for (const auto& c : cases) {
    Pair p{ClientHandshake(client_options(c.kind, c.strict)), ServerHandshake(server_options())};
    run(p, 5000, c.tamper_server, c.tamper_client);
    // A row checks only the side for which it names an error. Error{} means that the other side's
    // result is not looked at, not that it must be free of errors.
    if (c.client_error != Error{}) {
      EXPECT_EQ(p.client_error, c.client_error) << c.name;
    }
    if (c.server_error != Error{}) {
      EXPECT_EQ(p.server_error, c.server_error) << c.name;
    }
  }
  // A tolerant digest client accepts a bad S2 signature.
  Pair p{ClientHandshake(client_options(HandshakeKind::digest)), ServerHandshake(server_options())};
  // The same flipped bit fails the strict digest row above.
  run(p, 5000, flip_s2_signature);
  EXPECT_FALSE(p.client_error);
  EXPECT_TRUE(p.client.done());
}

TEST(Handshake, ServerRefusesRtmpeWhenNotAllowedAndBadDhKeys) {
  ServerHandshakeOptions no_rtmpe = server_options();
  no_rtmpe.allow_rtmpe = false;
  Pair p{ClientHandshake(client_options(HandshakeKind::rtmpe)), ServerHandshake(no_rtmpe)};
  run(p, 5000);
  EXPECT_EQ(p.server_error, Error::handshake_bad_version);

  // A DH key of 1 inside a correctly digested scheme-B C1: the key check fails.
  Bytes c0c1(1537, 0);
  // The random fill comes first. The offset bytes 768 to 775 keep their values from it, and the
  // positions below are computed from them.
  TestRandom{9}(std::span(c0c1.data() + 1, 1536));
  c0c1[0] = 6;
  std::uint8_t* c1 = c0c1.data() + 1;
  c1[4] = 0x80;
  c1[5] = 0;
  c1[6] = 3;
  c1[7] = 2;
  // A byte sum of 700 gives 68 + 8 = 76. The highest possible start is 639, so the 128-byte key
  // ends by byte 766 and cannot overwrite the offset bytes.
  const std::size_t key_pos = (std::size_t{c1[768]} + c1[769] + c1[770] + c1[771]) % 632 + 8;
  std::fill(c1 + key_pos, c1 + key_pos + 128, 0);
  // The key is big-endian, so a 1 in the last byte makes its value 1. It must be in place before
  // the HMAC is taken, or the digest check would fail before the key check is reached.
  c1[key_pos + 127] = 1;
  // A byte sum of 800 gives 72 + 776 = 848. The highest start is 1503, which leaves room for the
  // 32 digest bytes inside C1.
  const std::size_t digest_pos = (std::size_t{c1[772]} + c1[773] + c1[774] + c1[775]) % 728 + 776;
  // The digest covers the 1504 bytes around its own slot, and HMAC() then writes the result
  // straight into that slot.
  Bytes msg(c1, c1 + digest_pos);
  msg.insert(msg.end(), c1 + digest_pos + 32, c1 + 1536);
  const std::string fp_key = "Genuine Adobe Flash Player 001";
  unsigned int len = 0;
  HMAC(EVP_sha256(), fp_key.data(), static_cast<int>(fp_key.size()), msg.data(), msg.size(),
       c1 + digest_pos, &len);
  ServerHandshake server(server_options());
  Bytes out;
  std::size_t used = 0;
  EXPECT_EQ(server.feed(c0c1, used, out), Error::handshake_bad_dh_key);
  // A refused C1 must not leave part of an answer behind.
  EXPECT_TRUE(out.empty());
}

TEST(Rtmpe, Rc4MatchesKnownKeystream) {
  // RFC 6229, key 0x0102030405, keystream offset 0.
  rtmpe::Rc4 rc4(hex("01 02 03 04 05"));
  // RC4 XORs its keystream into the buffer in place, so zeros come out as the keystream itself.
  Bytes zero(16, 0);
  rc4.process(zero);
  EXPECT_EQ(zero, hex("b2 39 63 05 f0 3d c0 27 cc c3 52 4a 0a 11 18 a8"));
  // Discard then process equals processing the whole.
  rtmpe::Rc4 a(hex("01 02 03 04 05"));
  rtmpe::Rc4 b(hex("01 02 03 04 05"));
  // discard(1536) must advance the state exactly as far as processing 1536 bytes does. The next 8
  // bytes from b then equal bytes 1536 to 1543 from a.
  Bytes all(1536 + 8, 0);
  a.process(all);
  b.discard(1536);
  Bytes tail(8, 0);
  b.process(tail);
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), all.end() - 8));
}

TEST(Rtmpe, XteaTransformKnownAnswer) {
  std::array<std::uint8_t, 32> sig{};
  std::array<std::uint8_t, 32> temp{};
  for (std::size_t i = 0; i < 32; ++i) {
    sig[i] = static_cast<std::uint8_t>(i);
    temp[i] = static_cast<std::uint8_t>(i / 8);  // blocks use keys 0, 1, 2, 3
  }
  rtmpe::transform_signature(8, temp, sig);
  EXPECT_EQ(Bytes(sig.begin(), sig.end()),
            hex("c7c82aca95daa4193feb2b9e2b48c3407e14af3dd0b250b7b3182958e1ae61f1"));
  using Sig = std::array<std::uint8_t, 32>;
  // The first argument selects the transform. 8 has a known answer, 9 is only required to change a
  // zero signature, and 6 must leave it alone.
  const Sig zero{};
  Sig bf{};
  rtmpe::transform_signature(9, temp, bf);
  EXPECT_NE(bf, zero);
  Sig same{};
  rtmpe::transform_signature(6, temp, same);
  EXPECT_EQ(same, zero);
}

TEST(Rtmpe, DiffieHellmanAgreesAndChecksKeys) {
  rtmpe::DiffieHellman a(TestRandom{7});
  rtmpe::DiffieHellman b(TestRandom{8});
  std::array<std::uint8_t, 128> sa{};
  std::array<std::uint8_t, 128> sb{};
  // Each side combines its own private key with the other's public key, and both must arrive at
  // the same secret.
  ASSERT_FALSE(a.shared_secret(b.public_key(), sa));
  ASSERT_FALSE(b.shared_secret(a.public_key(), sb));
  EXPECT_EQ(sa, sb);
  EXPECT_TRUE(rtmpe::is_valid_public_key(a.public_key()));

  // The same array is changed step by step through the refused values. 0, 1 and P-1 are out
  // because their powers are only 0, 1 or P-1, whatever the private key is.
  rtmpe::PublicKey bad{};
  EXPECT_EQ(a.shared_secret(bad, sa), Error::handshake_bad_dh_key);  // 0
  bad[127] = 1;
  EXPECT_EQ(a.shared_secret(bad, sa), Error::handshake_bad_dh_key);  // 1
  // All FF is larger than P, whose ninth byte is C9.
  bad.fill(0xFF);
  EXPECT_EQ(a.shared_secret(bad, sa), Error::handshake_bad_dh_key);  // above P
  // P-1 = FF..FF C9..81 FF..FE
  const Bytes p_minus_1 =
      hex("FFFFFFFFFFFFFFFFC90FDAA22168C234C4C6628B80DC1CD129024E088A67CC74020BBEA63B139B22514A0879"
          "8E3404DDEF9519B3CD3A431B302B0A6DF25F14374FE1356D6D51C245E485B576625E7EC6F44C42E9A637ED6B"
          "0BFF5CB6F406B7EDEE386BFB5A899FA5AE9F24117C4B1FE649286651ECE65381FFFFFFFFFFFFFFFE");
  std::copy(p_minus_1.begin(), p_minus_1.end(), bad.begin());
  EXPECT_EQ(a.shared_secret(bad, sa), Error::handshake_bad_dh_key);
}

}  // namespace
}  // namespace rtmp

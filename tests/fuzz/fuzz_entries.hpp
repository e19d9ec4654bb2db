#pragma once
// Fuzz entry points, shared by the libFuzzer targets and the corpus replay test. Each takes
// untrusted bytes, must never crash, hang or leak, and aborts when an internal consistency
// check fails (so the fuzzer reports it).

#include <cstdint>
#include <span>
#include <string_view>

namespace rtmp::fuzz {

using Input = std::span<const std::uint8_t>;

/// Chunk reader: the same bytes fed whole and in pieces must give the same messages and error.
int chunk_reader(Input data);
/// AMF0 (with 0x11 switches): decode; whatever decodes must re-encode and decode equal.
int amf0(Input data);
/// AMF3 decode; re-encoded values must decode equal.
int amf3(Input data);
/// Handshakes: the bytes as a server's C0C1C2 and as a client's S0S1S2.
int handshake(Input data);
/// Shared-object bodies (first byte picks type 19 or 16); round trip, client model, registry.
int shared_object(Input data);
/// RTMPT: responses and requests parsed whole and byte by byte, client and server tunnels.
int rtmpt(Input data);
/// A connected client session fed arbitrary server bytes.
int client_session(Input data);
/// A server session past the handshake fed arbitrary client bytes.
int server_session(Input data);

struct Target {
  std::string_view name;
  int (*entry)(Input);
};

inline constexpr Target targets[] = {
    {"chunk_reader", chunk_reader},
    {"amf0", amf0},
    {"amf3", amf3},
    {"handshake", handshake},
    {"shared_object", shared_object},
    {"rtmpt", rtmpt},
    {"client_session", client_session},
    {"server_session", server_session},
};

}  // namespace rtmp::fuzz

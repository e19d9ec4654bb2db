#pragma once
// Fuzz entry point for the devserver's media server, shared by the libFuzzer target and the
// corpus replay test. Takes untrusted bytes of several client connections; must never crash,
// hang or leak, and aborts when the server breaks what it promises (so the fuzzer reports it).

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace devserver::fuzz {

using Input = std::span<const std::uint8_t>;

/// Splits connections in the input (each one's bytes up to the next `connection_mark`).
inline constexpr std::string_view connection_mark = "\xF7NEXT\xF7";
/// The secret of the one sign-in session of "field" (application "SECRET-live_receiver"),
/// and the stream key of its title "field_camera".
inline constexpr std::string_view field_secret = "fuzzfieldsession0123456789abcdef";
inline constexpr std::string_view field_stream_key = "FieldStreamKey0123456789";

/// Each connection's bytes are reads, each a length of two bytes (big-endian) and as many
/// bytes; the connections take turns, a read each. After every read the server is checked:
/// no connection whose queue passed the close limit is left open, and at the end every
/// closed connection is forgotten.
int media_server(Input data);

/// One connection's reads.
using Script = std::vector<std::vector<std::uint8_t>>;
/// The input of one run from the connections' reads.
std::vector<std::uint8_t> join_connections(const std::vector<Script>& each);

struct Target {
  std::string_view name;
  int (*entry)(Input);
};

inline constexpr Target targets[] = {
    {"media_server", media_server},
};

}  // namespace devserver::fuzz

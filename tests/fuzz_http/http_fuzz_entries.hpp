#pragma once
// Fuzz entry point for the devserver's HTTP request parser, shared by the libFuzzer target and
// the corpus replay test. Takes untrusted bytes, must never crash, hang or leak, and aborts when
// a parsed request breaks what the parser promises (so the fuzzer reports it).

#include <cstdint>
#include <span>
#include <string_view>

namespace devserver::fuzz {

using Input = std::span<const std::uint8_t>;

/// First byte: piece size and limits. The rest: bytes of a connection, parsed whole and in
/// pieces (same requests and error both ways); each request's query then goes through the form
/// decoder.
int http_request(Input data);

struct Target {
  std::string_view name;
  int (*entry)(Input);
};

inline constexpr Target targets[] = {
    {"http_request", http_request},
};

}  // namespace devserver::fuzz

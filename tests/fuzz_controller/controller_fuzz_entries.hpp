#pragma once
// Fuzz entry points for what reaches the controller from outside as text: the web service's XML
// replies and the launch links the system hands over. Each drives a started client on the test
// platform, must never crash, hang or leak, and aborts when an outcome is not one the client
// defines (so the fuzzer reports it).

#include <cstdint>
#include <span>
#include <string_view>

namespace vexa::fuzz {

using Input = std::span<const std::uint8_t>;

/// First byte: bit 0 secure sign-in, bit 1 remember the sign-in, bit 2 answer the road after
/// the reply. The rest: the sign-in reply's text.
int xml_reply(Input data);
/// First byte: bit 0 an Android device. The rest: the launch link; a sign-in with granted
/// rights follows, so the channel the link names is selected.
int launch_link(Input data);

struct Target {
  std::string_view name;
  int (*entry)(Input);
};

inline constexpr Target targets[] = {{"xml_reply", xml_reply}, {"launch_link", launch_link}};

}  // namespace vexa::fuzz

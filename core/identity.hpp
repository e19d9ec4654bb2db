#pragma once
// Who this client is on a remote-assist channel: read from the login and share windows each
// time, so a changed selection takes effect at once. And how the names other participants
// write are matched against it: by containment, never by equality.

#include <optional>
#include <string>
#include <string_view>

namespace vexa {

struct Context;

std::string user_id(const Context& ctx);  // text of the login window's user name
std::string channel_code(
    const Context& ctx);  // data of the selected `remote_type` entry; "NO" = off
std::string glasses_code(const Context& ctx);     // data of the selected `grass_type` entry
std::string party_tag(const Context& ctx);        // user id "_" channel code
std::string own_stream_name(const Context& ctx);  // the name this client publishes under

// The two glasses models that report their screen lock.
bool is_lock_reporting_glasses(const std::string& code);

// A slot name "name part;stream part". A name without ";" has no stream part; text after a
// second ";" belongs to neither.
struct SlotName {
  std::string_view name_part;
  std::optional<std::string_view> stream_part;
  bool stream_is(std::string_view stream) const { return stream_part && *stream_part == stream; }
};
SlotName split_slot_name(std::string_view slot);

// The own identity as the matching rule uses it.
struct Viewpoint {
  std::string user_id;
  std::string channel_code;

  // The tag contains the own user id anywhere (so "bob" owns "bobby_ch01" too).
  bool own(std::string_view tag) const;
  // The tag contains "_" and the own channel code.
  bool on_my_channel(std::string_view tag) const;
  // Another participant's tag on the own channel.
  bool peer(std::string_view tag) const { return !own(tag) && on_my_channel(tag); }
};
Viewpoint viewpoint(const Context& ctx);

}  // namespace vexa

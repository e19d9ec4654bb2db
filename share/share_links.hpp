#pragma once
// The two share links and how each share channel hands them on. Pure functions of their inputs,
// so the share window only gathers values from the screen and the state.

#include <optional>
#include <string>
#include <string_view>

#include "core/web_service.hpp"

namespace vexa {

enum class LinkKind { viewer = 1, remote_assist };
enum class ShareChannel { mailto = 1, clipcopy, sms, line, facebook, twittet };

// Host of the social network's share page (an installation setting).
inline constexpr std::string_view facebook_share_host = "www.facebook.com";

struct ShareInputs {
  LinkKind kind = LinkKind::viewer;
  double now_ms = 0;                   // wall clock
  double limit_minutes = 0;            // data of the selected `limit_mc` entry
  std::string apikey;                  // account key of the sign-in reply
  std::string stream_name;             // selected title's stream name, never with "_flv"
  std::string secure_choice;           // data of the selected `secure_mc` entry
  std::string title_label;             // selected title's display text ("MP4:..." for an MP4 title)
  std::string user_name;               // text of the login window's `userId`
  std::string server_address;          // the address the session signed in with
  WebScheme scheme = WebScheme::http;  // and the scheme it signed in over
  int channel_index = 0;               // position of the selected `remote_type` entry
};

struct ShareLink {
  double expiry_s = 0;  // whole seconds since 1970 + lifetime
  std::string text;     // the parameter text before Base64
  std::string link;
  std::string subject;
};

ShareLink make_share_link(const ShareInputs& in);

struct ShareHandOff {
  std::string clipboard;
  std::optional<std::string> url;  // none: nothing is handed to the system
};

ShareHandOff hand_off(ShareChannel channel, LinkKind kind, const ShareLink& link);

// Escaping of share-link values: everything except ASCII letters, digits and @ * _ + - . / is
// written as the percent form of its UTF-8 bytes (a line break becomes "%0A").
std::string escape_share_text(std::string_view utf8);

// Values of the mail link. They go in as typed, except the characters that would change the
// link's structure or are not allowed in a link (non-ASCII, space, controls, & # % " < > ...).
std::string escape_mailto_value(std::string_view utf8);

}  // namespace vexa

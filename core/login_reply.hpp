#pragma once
// The sign-in reply of the web service.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vexa {

struct TitleItem {
  std::string l_title;      // display title
  std::string s_name;       // stream name
  std::string is_live_mp4;  // "true": broadcast through the server's MP4 transcoder
  bool operator==(const TitleItem&) const = default;
};

struct LoginReply {
  std::string status;  // "ok", or a refusal with `code`
  std::string host, host_secure, app, api_key, num_lives;
  std::vector<TitleItem> live_list;
  std::string code;
};

// None when the text cannot be read as XML.
std::optional<LoginReply> parse_login_reply(std::string_view text);

// The label a title shows: its title, with "MP4:" in front for an MP4 title.
std::string title_label(const TitleItem& item);

}  // namespace vexa

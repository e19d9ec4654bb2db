/*
 * Turns gathered share inputs into a parameter text with an expiry time, a link built from it and
 * a subject, then into what one channel needs: a clipboard text and, except for clipcopy, a URL to
 * open. The link comes first, as hand_off takes the finished ShareLink; nothing is kept between
 * the two calls.
 */
#include "share/share_links.hpp"

#include <cmath>

#include "core/encoding.hpp"
#include "core/number_text.hpp"
#include "core/web_service.hpp"
#include "ui/element_names.hpp"

namespace vexa {

std::string escape_share_text(std::string_view utf8) { return percent_encode(utf8, "@*_+-./"); }

std::string escape_mailto_value(std::string_view utf8) {
  // Unreserved characters and the delimiters a mail link's header value may carry as they are.
  return percent_encode(utf8, "-._~!$'()*+,;:@/?=");
}

ShareLink make_share_link(const ShareInputs& in) {
  ShareLink out;
  // Part seconds are dropped before the lifetime is added: 1700000000999 ms and 60 minutes give
  // 1700000000 + 3600 = 1700003600.
  out.expiry_s = std::floor(in.now_ms / 1000.0) + in.limit_minutes * 60;
  const std::string e = number_text(out.expiry_s);
  if (in.kind == LinkKind::viewer) {
    out.text = "a=" + in.apikey + "&c=" + in.stream_name + "&s=" + in.secure_choice + "&e=" + e;
    out.subject = in.title_label + "ライブのご案内";
    out.link = viewer_link(in.server_address, out.text, in.scheme);
  } else {
    out.text = "tokench=" + std::to_string(in.channel_index) + "&e=" + e;
    out.subject = in.user_name + "方からリモート接続用アドレスのご連絡";
    out.link = remote_assist_link(in.server_address, out.text, in.scheme);
  }
  return out;
}

ShareHandOff hand_off(ShareChannel channel, LinkKind kind, const ShareLink& link) {
  const std::string subject_and_link = link.subject + "\n" + link.link;
  switch (channel) {
    case ShareChannel::mailto:
      return {subject_and_link, "mailto:?subject=" + escape_mailto_value(link.subject) +
                                    "&body=" + escape_mailto_value(link.link)};
    case ShareChannel::clipcopy:
      return {subject_and_link, std::nullopt};
    case ShareChannel::sms:
      // The URL carries neither recipient nor text, so the link travels by the clipboard alone,
      // here without the subject.
      return {link.link, std::string("sms:")};
    case ShareChannel::line:
      return {subject_and_link, "line://msg/text/" + escape_share_text(subject_and_link)};
    case ShareChannel::facebook: {
      // The remote-assist title ends in a line break, which the escaping below writes as "%0A".
      const std::string title =
          kind == LinkKind::remote_assist ? link.subject + "\n" : link.subject;
      return {subject_and_link, "http://" + std::string(facebook_share_host) +
                                    "/sharer.php?u=" + escape_share_text(link.link) +
                                    "&t=" + escape_share_text(title)};
    }
    case ShareChannel::twittet:
      return {subject_and_link, "twitter://post?message=" + escape_share_text(subject_and_link)};
  }
  // Reached only by a value that is no enumerator; it then acts like clipcopy.
  return {subject_and_link, std::nullopt};
}

}  // namespace vexa

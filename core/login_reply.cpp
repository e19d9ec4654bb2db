/*
 * Copies the reply's fields into plain strings, whatever the root element is called, and builds
 * title labels. A refusal parses as well as a success, so the caller has to look at the status.
 */
#include "core/login_reply.hpp"

#include "core/xml_reply.hpp"

namespace vexa {

std::optional<LoginReply> parse_login_reply(std::string_view text) {
  pugi::xml_document document;
  if (!read_xml_reply(text, document)) return std::nullopt;
  const pugi::xml_node root = document.document_element();
  LoginReply reply;
  reply.status = child_text(root, "status");
  reply.host = child_text(root, "host");
  reply.host_secure = child_text(root, "host_secure");
  reply.app = child_text(root, "app");
  reply.api_key = child_text(root, "api_key");
  reply.num_lives = child_text(root, "num_lives");
  reply.code = child_text(root, "code");
  // With no live_list, pugixml hands back an empty node without children, and the list stays
  // empty.
  for (const pugi::xml_node item : root.child("live_list").children("item")) {
    reply.live_list.push_back(
        {child_text(item, "l_title"), child_text(item, "s_name"), child_text(item, "is_live_mp4")});
  }
  return reply;
}

std::string title_label(const TitleItem& item) {
  // Only the exact text "true" counts; "1" or "True" gives the plain title.
  return item.is_live_mp4 == "true" ? "MP4:" + item.l_title : item.l_title;
}

}  // namespace vexa

/*
 * Parses a reply with pugixml, turns away document types, and reads trimmed texts out of the
 * result.
 */
#include "core/xml_reply.hpp"

namespace vexa {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n";
  const auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

}  // namespace

bool read_xml_reply(std::string_view text, pugi::xml_document& document) {
  // parse_doctype keeps the declaration as a node so that it can be refused below.
  const unsigned options = pugi::parse_default | pugi::parse_doctype;
  const pugi::xml_parse_result result =
      document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
  if (!result || !document.document_element()) return false;
  // The refusal comes after parsing, so `document` is already filled when false is returned;
  // callers must go by the result.
  for (const pugi::xml_node node : document.children()) {
    if (node.type() == pugi::node_doctype) return false;
  }
  return true;
}

// pugixml gives a null node for a missing child, and its text reads as empty.
std::string child_text(const pugi::xml_node& parent, const char* name) {
  return std::string(trim(parent.child(name).text().get()));
}

}  // namespace vexa

#pragma once
// Server replies read as XML: the five predefined entities and character references only, and
// a reply with a document type declaration is refused rather than read.

#include <string>
#include <string_view>

#include <pugixml.hpp>

namespace vexa {

// False when the text is not a well-formed XML document with a root element.
bool read_xml_reply(std::string_view text, pugi::xml_document& document);

// The text of the first child element `name` of `parent`, without surrounding blanks; "" when
// absent.
std::string child_text(const pugi::xml_node& parent, const char* name);

}  // namespace vexa

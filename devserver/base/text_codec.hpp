#pragma once
// Text codecs of the web service: percent-decoding of queries and forms, percent-encoding
// for links, and escaping for HTML and XML replies.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace devserver {

enum class PlusMeans : unsigned char { space = 1, plus };

/// Decodes %XX escapes (and "+" as a space for forms). nullopt for a broken escape.
std::optional<std::string> percent_decode(std::string_view text, PlusMeans plus = PlusMeans::space);

using FormFields = std::vector<std::pair<std::string, std::string>>;

/// Parses "a=1&b=2" (application/x-www-form-urlencoded). nullopt when an escape is broken.
std::optional<FormFields> parse_form(std::string_view text, PlusMeans plus = PlusMeans::space);

/// First value of `key`, or nullopt.
std::optional<std::string> field(const FormFields& fields, std::string_view key);

/// Percent-encodes every byte except ASCII letters, digits and "-_.~".
std::string percent_encode(std::string_view text);

/// Escapes & < > " ' for HTML text and attribute values.
std::string html_escape(std::string_view text);

/// Like html_escape, and drops the control characters XML 1.0 cannot carry.
std::string xml_escape(std::string_view text);

}  // namespace devserver

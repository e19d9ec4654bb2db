/*
 * Converts text byte by byte, without looking at its character encoding. Decoding can fail, and
 * one broken escape then gives nullopt for the whole input; encoding and escaping accept every
 * byte. A form is split at "&" and "=" first and decoded afterwards, so an escaped separator such
 * as %26 stays part of its key or value. The pairs keep their order and their duplicates, which is
 * why a lookup returns the first match.
 */
#include "devserver/base/text_codec.hpp"

#include <fmt/format.h>

namespace devserver {
namespace {

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<std::string> percent_decode(std::string_view text, PlusMeans plus) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      // Both hex digits must lie inside the text: in "a%4" i is 1 and 1 + 2 reaches the size 3, so
      // it is refused.
      if (i + 2 >= text.size()) return std::nullopt;
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi < 0 || lo < 0) return std::nullopt;
      out.push_back(static_cast<char>(hi * 16 + lo));
      i += 2;
    } else if (c == '+' && plus == PlusMeans::space) {
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::optional<FormFields> parse_form(std::string_view text, PlusMeans plus) {
  FormFields fields;
  while (!text.empty()) {
    const auto amp = text.find('&');
    const std::string_view pair = text.substr(0, amp);
    // Empty pairs are skipped, so "a=1&&b=2" gives two fields.
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      auto key = percent_decode(pair.substr(0, eq), plus);
      // Without "=" the whole pair is the key and the value is empty; only the first "=" splits,
      // so "a=b=c" gives "a" and "b=c".
      auto value = percent_decode(
          eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1), plus);
      if (!key || !value) return std::nullopt;
      fields.emplace_back(std::move(*key), std::move(*value));
    }
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

std::optional<std::string> field(const FormFields& fields, std::string_view key) {
  for (const auto& [k, v] : fields) {
    if (k == key) return v;
  }
  return std::nullopt;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  // Unsigned, so that a byte such as 0xE9 is formatted as %E9 and not as a negative number.
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

std::string xml_escape(std::string_view text) {
  std::string kept;
  kept.reserve(text.size());
  for (unsigned char c : text) {
    if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
    kept.push_back(static_cast<char>(c));
  }
  // The characters are dropped before escaping; &#39; is a numeric reference, which XML
  // understands as well as HTML.
  return html_escape(kept);
}

}  // namespace devserver

/*
 * Turns HTML text into the plain text a reader sees, in one pass from left to right. The main loop
 * copies ordinary bytes, drops tags and hands each '&' to the entity decoder, which appends the
 * character and moves the shared index past the ';'. When the decoder refuses, it has changed
 * neither the output nor the index, so the '&' is copied as ordinary text.
 */
#include "ui/html_text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace vexa::ui {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes of UTF-8 text can be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  // Zero, surrogates and values above the Unicode range become U+FFFD, so the bytes written are
  // valid UTF-8. As an example, 0xE9 takes the two-byte branch and gives C3 A9.
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Decodes the entity starting at '&'; returns false when it is not one we know.
bool decode_entity(std::string_view s, std::size_t& i, std::string& out) {
  auto semi = s.find(';', i);
  // At most nine characters may stand between '&' and ';', enough for "#x10FFFF". A distant ';' in
  // ordinary text is therefore not taken as the end of an entity.
  if (semi == std::string_view::npos || semi - i > 10) return false;
  std::string_view name = s.substr(i + 1, semi - i - 1);
  static constexpr std::pair<std::string_view, char> named[] = {
      {"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}};
  for (auto [n, c] : named) {
    if (name == n) {
      out += c;
      i = semi + 1;
      return true;
    }
  }
  if (name.size() >= 2 && name[0] == '#') {
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::string_view digits = name.substr(hex ? 2 : 1);
    if (digits.empty()) return false;
    std::uint32_t cp = 0;
    for (char c : digits) {
      int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
              : hex && std::isxdigit(static_cast<unsigned char>(c))
                  ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                  : -1;
      if (d < 0) return false;
      cp = cp * (hex ? 16 : 10) + static_cast<std::uint32_t>(d);
      // The clamped value stays above the limit whatever digits follow, so a long number cannot
      // overflow and wrap round to a valid character. In "&#xE9;" the digits give 14 * 16 + 9 =
      // 233.
      if (cp > 0x10FFFF) cp = 0x110000;  // clamp: replaced below
    }
    append_utf8(out, cp);
    i = semi + 1;
    return true;
  }
  return false;
}

}  // namespace

std::string html_to_plain(std::string_view html) {
  std::string out;
  out.reserve(html.size());
  std::size_t i = 0;
  while (i < html.size()) {
    char c = html[i];
    if (c == '<') {
      auto end = html.find('>', i);
      if (end == std::string_view::npos) {  // an unclosed '<' is text
        out += c;
        ++i;
        continue;
      }
      std::string tag = lower(html.substr(i + 1, end - i - 1));
      // The name ends at a blank, a tab or a slash, so "<br/>" and "<BR />" both give "br". A
      // closing tag such as "</p>" gives an empty name and is dropped.
      auto name_end = tag.find_first_of(" \t/");
      std::string name = tag.substr(0, name_end);
      if (name == "br") out += '\n';
      i = end + 1;
    } else if (c == '&' && decode_entity(html, i, out)) {
      // decoded
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

}  // namespace vexa::ui

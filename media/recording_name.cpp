/*
 * Builds a recording's base file name from the broadcast title and its local start time. The title
 * is walked one UTF-8 character at a time, with invalid bytes and characters unfit for file names
 * replaced by "_", then cut to a byte limit, trimmed and given the time stamp.
 */
#include "media/recording_name.hpp"

#include <cstdio>

namespace vexa::media {

namespace {

// Length of the UTF-8 sequence that starts at text[i], or 0 when it is not a valid one.
std::size_t utf8_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  std::size_t n = 0;
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF)
    n = 2;
  else if (lead >= 0xE0 && lead <= 0xEF)
    n = 3;
  else if (lead >= 0xF0 && lead <= 0xF4)
    n = 4;
  else
    return 0;
  // Must come before the loop below, which would otherwise read past a sequence cut off at the
  // end.
  if (i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  }
  // Overlong forms and surrogates.
  if (lead == 0xE0 && byte(i + 1) < 0xA0) return 0;
  // 0xED followed by more than 0x9F would encode the surrogates U+D800 to U+DFFF.
  if (lead == 0xED && byte(i + 1) > 0x9F) return 0;
  if (lead == 0xF0 && byte(i + 1) < 0x90) return 0;
  // Anything higher would lie beyond U+10FFFF, the last Unicode code point.
  if (lead == 0xF4 && byte(i + 1) > 0x8F) return 0;
  return n;
}

bool refused_character(char ch) {
  // Where char is signed, bytes from 0x80 up are negative and would pass as control characters
  // below.
  const auto c = static_cast<unsigned char>(ch);
  if (c < 0x20 || c == 0x7F) return true;
  switch (ch) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string recording_base_name(std::string_view title, const std::tm& local_start) {
  std::string name;
  for (std::size_t i = 0; i < title.size();) {
    const std::size_t n = utf8_length(title, i);
    std::string_view piece = n ? title.substr(i, n) : std::string_view("_");
    if (n == 1 && refused_character(title[i])) piece = "_";
    // Stops before a character that does not fit whole, so the cut never splits one. The stamp is
    // not counted in this limit.
    if (name.size() + piece.size() > max_title_bytes) break;
    name += piece;
    // An invalid byte advances by one, so each gives its own "_" and reading resumes at the next
    // byte.
    i += n ? n : 1;
  }
  // Hidden files and names of only dots or spaces are no titles.
  while (!name.empty() && (name.front() == '.' || name.front() == ' ')) name.erase(0, 1);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  // A title such as ". ." is trimmed to nothing and ends up here.
  if (name.empty()) name = "broadcast";
  char stamp[64];
  // tm_year counts from 1900 and tm_mon from 0: 127, 0 and 3 at 18:47:00 give "_20270103-184700".
  std::snprintf(stamp, sizeof stamp, "_%04d%02d%02d-%02d%02d%02d", local_start.tm_year + 1900,
                local_start.tm_mon + 1, local_start.tm_mday, local_start.tm_hour,
                local_start.tm_min, local_start.tm_sec);
  return name + stamp;
}

}  // namespace vexa::media

/*
 * Reads and builds the "p" value of shared links. Both parsers take the same path:
 * decode_link_parameter() undoes the Base64, split_fields() cuts the text into keys and values,
 * and the wanted fields are then checked, the expiry last. Fields they do not ask for are ignored.
 * On success the error member keeps a filler value, so callers must test the link first.
 */
#include "devserver/web/share_link.hpp"

#include <algorithm>
#include <charconv>

#include <QByteArray>

#include "devserver/base/text_codec.hpp"

namespace devserver {
namespace {

/// Splits "k=v&k=v" without decoding; a piece without "=" or a repeated key fails.
std::optional<FormFields> split_fields(std::string_view text) {
  // Only the first "=" of a piece separates, so "s=ab==" gives the value "ab==". A value may be
  // empty, a key may not. A trailing "&" leaves an empty last piece, which fails.
  FormFields fields;
  while (true) {
    const auto amp = text.find('&');
    const std::string_view piece = text.substr(0, amp);
    const auto eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0) return std::nullopt;
    std::string key(piece.substr(0, eq));
    if (field(fields, key)) return std::nullopt;
    fields.emplace_back(std::move(key), std::string(piece.substr(eq + 1)));
    if (amp == std::string_view::npos) break;
    text.remove_prefix(amp + 1);
  }
  return fields;
}

// The whole text must be a number that is not negative: an empty text, "12x" and an overflow all
// give nullopt.
std::optional<std::int64_t> parse_int(std::string_view text) {
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || ec != std::errc{} || ptr != text.data() + text.size() || value < 0)
    return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> decode_link_parameter(std::string_view p) {
  std::string text(p);
  // Form decoding turns "+" into a blank, and Base64 has no blanks of its own, so each one can
  // only stand for a "+". This must come before the strict decoding, which would stop at a blank.
  std::replace(text.begin(), text.end(), ' ', '+');
  auto decoded =
      QByteArray::fromBase64Encoding(QByteArray(text.data(), static_cast<int>(text.size())),
                                     QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.isEmpty()) return std::nullopt;
  return decoded.decoded.toStdString();
}

std::string encode_link_parameter(std::string_view text) {
  return QByteArray(text.data(), static_cast<int>(text.size())).toBase64().toStdString();
}

LinkResult<ViewerLink> parse_viewer_link(std::string_view p, std::int64_t now_s) {
  if (p.empty()) return {std::nullopt, LinkError::missing};
  auto text = decode_link_parameter(p);
  auto fields = text ? split_fields(*text) : std::nullopt;
  if (!fields) return {std::nullopt, LinkError::bad_encoding};
  ViewerLink link;
  auto a = field(*fields, "a"), c = field(*fields, "c"), s = field(*fields, "s"),
       e = field(*fields, "e");
  // The security value must be present but may be empty; account key and stream must have content.
  if (!a || !c || !s || !e || a->empty() || c->empty())
    return {std::nullopt, LinkError::bad_encoding};
  const std::int64_t expiry = parse_int(*e).value_or(-1);
  if (expiry < 0) return {std::nullopt, LinkError::bad_encoding};
  if (expiry < now_s) return {std::nullopt, LinkError::expired};
  link.account_key = *a;
  link.stream = *c;
  link.security = *s;
  link.expiry_s = expiry;
  return {std::move(link), LinkError::missing};
}

LinkResult<AssistLink> parse_assist_link(std::string_view p, std::int64_t now_s) {
  if (p.empty()) return {std::nullopt, LinkError::missing};
  auto text = decode_link_parameter(p);
  auto fields = text ? split_fields(*text) : std::nullopt;
  if (!fields) return {std::nullopt, LinkError::bad_encoding};
  auto t = field(*fields, "tokench"), e = field(*fields, "e");
  const std::int64_t channel = t ? parse_int(*t).value_or(-1) : -1;
  const std::int64_t expiry = e ? parse_int(*e).value_or(-1) : -1;
  // The range is checked on the 64-bit value, before the cast to int below could cut it. A missing
  // field has become -1 and fails here too.
  if (channel < 0 || channel > 1000 || expiry < 0) return {std::nullopt, LinkError::bad_encoding};
  if (expiry < now_s) return {std::nullopt, LinkError::expired};
  return {AssistLink{static_cast<int>(channel), expiry}, LinkError::missing};
}

}  // namespace devserver

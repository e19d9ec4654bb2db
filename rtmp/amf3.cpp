// The AMF3 half of the decoder, decode_amf3 and the AMF3 encoder.

#include <charconv>
#include <cmath>

#include "rtmp/amf.hpp"
#include "rtmp/amf_decoder.hpp"
#include "rtmp/byte_io.hpp"

namespace rtmp::amf {

namespace {

// Reads and writes AMF3, where integers and header words take a variable-length 29-bit form and
// repeated data can be given as an index. Decoder::amf3 takes the marker and checks depth and
// budget, then amf3_body picks the reader for that kind. Readers of referenceable kinds first call
// amf3_header, which either replays an earlier value, finishing the job, or opens a table slot
// that the reader closes after the last byte. Strings and class traits have tables of their own.
// decode_amf3 runs this on a fresh Decoder, while encode_amf3 writes everything inline.
enum Marker3 : std::uint8_t {
  a_undefined = 0x00,
  a_null = 0x01,
  a_false = 0x02,
  a_true = 0x03,
  a_integer = 0x04,
  a_double = 0x05,
  a_string = 0x06,
  a_xml_doc = 0x07,
  a_date = 0x08,
  a_array = 0x09,
  a_object = 0x0A,
  a_xml = 0x0B,
  a_byte_array = 0x0C,
  a_vector_int = 0x0D,
  a_vector_uint = 0x0E,
  a_vector_double = 0x0F,
  a_vector_object = 0x10,
  a_dictionary = 0x11,
};

std::string number_key(double d) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc{} ? std::string(buf, end) : std::string();
}

// Text form of a dictionary key.
std::string key_text(const Value& key) {
  switch (key.kind()) {
    case Kind::string:
    case Kind::xml:
      return key.text();
    case Kind::number:
      return number_key(key.as_number());
    case Kind::boolean:
      return key.as_boolean() ? "true" : "false";
    case Kind::null:
      return "null";
    default:
      return "undefined";
  }
}

}  // namespace

namespace detail {
using namespace rtmp::bytes;

// Reads one to four bytes, high bits first. The top bit of the first three says that another byte
// follows: 81 00 gives (1 << 7) | 0 = 128.
std::error_code Decoder::u29(std::uint32_t& out) {
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t* p = nullptr;
    if (auto ec = take(1, p)) return ec;
    const std::uint8_t b = *p;
    // The fourth byte has no continuation bit and adds all eight of its bits, making 7 + 7 + 7 + 8
    // = 29.
    if (i == 3) {
      v = (v << 8) | b;
      break;
    }
    v = (v << 7) | (b & 0x7F);
    if ((b & 0x80) == 0) break;
  }
  out = v;
  return {};
}

std::error_code Decoder::amf3_string(std::string& out) {
  std::uint32_t v = 0;
  if (auto ec = u29(v)) return ec;
  // The low bit separates a table index from an inline length: 02 is the string at index 1, while
  // 0B announces five bytes of text.
  if ((v & 1) == 0) {
    const std::size_t index = v >> 1;
    if (index >= amf3_strings_.size()) return make_error_code(Error::amf_bad_reference);
    // A reference of a few bytes copies the whole string, so it costs the budget as much as the
    // text itself.
    if (auto ec = charge(amf3_strings_[index].size())) return ec;
    out = amf3_strings_[index];
    return {};
  }
  if (auto ec = take_text(v >> 1, out)) return ec;
  // The empty string takes no index in AMF3, so storing it would shift later references. Replayed
  // strings are already in the table.
  if (!out.empty() && replaying_ == 0) amf3_strings_.push_back(out);
  return {};
}

std::error_code Decoder::amf3_header(Amf3Header& header, Value& out, std::size_t depth) {
  // This holds only while the marker is the last byte consumed, so the header must be read before
  // anything else of the value.
  const std::size_t start = pos - 1;  // at the marker
  if (auto ec = u29(header.bits)) return ec;
  // The reference case fills out completely, and the caller must return at once when replayed is
  // set: the cursor is already past the value.
  if ((header.bits & 1) == 0) {
    header.replayed = true;
    return replay(amf3_objects_, header.bits >> 1, true, out, depth);
  }
  header.ref = open_range(amf3_objects_, start);
  return {};
}

std::error_code Decoder::amf3(Value& out, std::size_t depth) {
  if (depth >= limits_.max_depth) return make_error_code(Error::amf_too_deep);
  const std::uint8_t* p = nullptr;
  if (auto ec = take(1, p)) return ec;
  if (auto ec = charge(sizeof(Value))) return ec;
  return amf3_body(*p, out, depth);
}

std::error_code Decoder::amf3_body(std::uint8_t marker, Value& out, std::size_t depth) {
  const std::uint8_t* p = nullptr;
  switch (marker) {
    case a_undefined:
      out = Value();
      return {};
    case a_null:
      out = Value(nullptr);
      return {};
    case a_false:
      out = Value(false);
      return {};
    case a_true:
      out = Value(true);
      return {};
    case a_integer: {
      std::uint32_t v = 0;
      if (auto ec = u29(v)) return ec;
      // Maps the upper half of the 29-bit range to negative numbers: 0x1FFFFFFF becomes -1 and
      // 0x10000000 becomes -268435456, while 0x0FFFFFFF stays 268435455.
      const std::int32_t s = v >= 0x10000000 ? static_cast<std::int32_t>(v) - 0x20000000
                                             : static_cast<std::int32_t>(v);
      out = Value(s);
      return {};
    }
    case a_double:
      if (auto ec = take(8, p)) return ec;
      out = Value(get_f64(p));
      return {};
    case a_string: {
      std::string s;
      if (auto ec = amf3_string(s)) return ec;
      out = Value(std::move(s));
      return {};
    }
    case a_object:
      return amf3_object(out, depth);
    case a_array:
      return amf3_array(out, depth);
    case a_vector_int:
    case a_vector_uint:
    case a_vector_double:
    case a_vector_object:
      return amf3_vector(marker, out, depth);
    case a_dictionary:
      return amf3_dictionary(out, depth);
    case a_xml_doc:
    case a_xml:
    case a_date:
    case a_byte_array: {
      Amf3Header h;
      // One test covers both an error and a finished replay; in the second case ec is empty and
      // out is already set.
      if (auto ec = amf3_header(h, out, depth); ec || h.replayed) return ec;
      if (marker == a_date) {
        if (auto ec = take(8, p)) return ec;
        out = Value::date(get_f64(p));
      } else {
        std::string s;
        // For text and bytes the header bits above the inline flag are the length. A date makes no
        // use of them.
        if (auto ec = take_text(h.bits >> 1, s)) return ec;
        out = marker == a_byte_array ? Value::byte_array(std::move(s)) : Value::xml(std::move(s));
      }
      close_range(amf3_objects_, h.ref);
      return {};
    }
    default:
      return make_error_code(Error::amf_bad_marker);
  }
}

// Name/value pairs up to the empty name: dynamic members and the keyed part of arrays.
std::error_code Decoder::amf3_named(Properties& out, std::size_t depth) {
  for (;;) {
    std::string key;
    if (auto ec = amf3_string(key)) return ec;
    // An empty name is the single byte 01, so a keyed part without entries costs one byte.
    if (key.empty()) return {};
    Value value;
    if (auto ec = amf3(value, depth + 1)) return ec;
    out.push_back(Property{std::move(key), std::move(value)});
  }
}

// The header word packs several flags below the member count. Bit 0 marks an inline object, bit 1
// inline traits, bit 2 an externalizable class and bit 3 dynamic members. For example, 0x23 is an
// inline object with inline traits, not dynamic, and 0x23 >> 4 = 2 sealed members. Sealed values
// follow in the order of their names, then any dynamic pairs.
std::error_code Decoder::amf3_object(Value& out, std::size_t depth) {
  Amf3Header h;
  if (auto ec = amf3_header(h, out, depth); ec || h.replayed) return ec;

  Traits local;
  const Traits* traits = nullptr;
  if ((h.bits & 2) == 0) {
    // Two flag bits sit below the index here, so 05 refers to traits entry 1.
    const std::size_t index = h.bits >> 2;
    if (index >= amf3_traits_.size()) return make_error_code(Error::amf_bad_reference);
    traits = &amf3_traits_[index];
  } else if ((h.bits & 4) != 0) {
    local.externalizable = true;
    if (auto ec = amf3_string(local.class_name)) return ec;
    traits = &local;
  } else {
    local.dynamic = (h.bits & 8) != 0;
    const std::size_t count = h.bits >> 4;
    // Every member name takes at least one byte, which bounds the reserve below by the input size.
    if (count > remaining()) return make_error_code(Error::amf_bad_length);
    if (auto ec = amf3_string(local.class_name)) return ec;
    local.members.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      std::string name;
      if (auto ec = amf3_string(name)) return ec;
      local.members.push_back(std::move(name));
    }
    traits = &local;
  }
  // Copy: decoding members may grow the traits table and move the referenced entry.
  const Traits t = *traits;
  if (traits == &local && !t.externalizable && replaying_ == 0) amf3_traits_.push_back(t);

  if (t.externalizable) {
    // The flex wrappers carry one AMF3 value; other classes have private formats.
    if (t.class_name == "flex.messaging.io.ArrayCollection" ||
        t.class_name == "flex.messaging.io.ObjectProxy") {
      // The wrapper disappears from the result: out becomes the wrapped value. It still holds its
      // own slot in the object table, and a reference to that slot replays wrapper and content
      // together.
      if (auto ec = amf3(out, depth + 1)) return ec;
      close_range(amf3_objects_, h.ref);
      return {};
    }
    return make_error_code(Error::amf_unsupported);
  }

  out = t.class_name.empty() ? Value::object() : Value::typed_object(t.class_name);
  auto& props = out.properties();
  for (const auto& member : t.members) {
    Value value;
    if (auto ec = amf3(value, depth + 1)) return ec;
    props.push_back(Property{member, std::move(value)});
  }
  if (t.dynamic) {
    if (auto ec = amf3_named(props, depth)) return ec;
  }
  close_range(amf3_objects_, h.ref);
  return {};
}

// On the wire the keyed pairs come before the dense elements, although the header gives the dense
// count first. Both parts must be read before the kind of the result is known.
std::error_code Decoder::amf3_array(Value& out, std::size_t depth) {
  Amf3Header h;
  if (auto ec = amf3_header(h, out, depth); ec || h.replayed) return ec;
  const std::size_t count = h.bits >> 1;
  if (count > remaining()) return make_error_code(Error::amf_bad_length);

  Properties assoc;
  if (auto ec = amf3_named(assoc, depth)) return ec;
  std::vector<Value> dense;
  dense.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    Value value;
    if (auto ec = amf3(value, depth + 1)) return ec;
    dense.push_back(std::move(value));
  }
  if (assoc.empty()) {
    out = Value::strict_array(std::move(dense));
  } else {
    // Dense elements follow the named ones under their index as text, so one key "a" and two dense
    // values give the keys "a", "0", "1".
    for (std::size_t i = 0; i < dense.size(); ++i) {
      assoc.push_back(Property{std::to_string(i), std::move(dense[i])});
    }
    out = Value::ecma_array(std::move(assoc));
  }
  close_range(amf3_objects_, h.ref);
  return {};
}

std::error_code Decoder::amf3_vector(std::uint8_t marker, Value& out, std::size_t depth) {
  Amf3Header h;
  if (auto ec = amf3_header(h, out, depth); ec || h.replayed) return ec;
  const std::size_t count = h.bits >> 1;
  const std::uint8_t* p = nullptr;
  if (auto ec = take(1, p)) return ec;  // fixed-length flag
  // Smallest size of one element on the wire; a vector of objects has at least a marker byte for
  // each.
  const std::size_t item = marker == a_vector_double ? 8 : marker == a_vector_object ? 1 : 4;
  // Dividing instead of multiplying count by item rules out overflow: with 20 bytes left, at most
  // two doubles are accepted.
  if (count > remaining() / item) return make_error_code(Error::amf_bad_length);
  if (marker == a_vector_object) {
    std::string type_name;
    // The element type name is dropped, but it has to be read: it moves the cursor and may take an
    // index in the string table.
    if (auto ec = amf3_string(type_name)) return ec;
  }
  std::vector<Value> elements;
  elements.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (marker == a_vector_object) {
      Value value;
      if (auto ec = amf3(value, depth + 1)) return ec;
      elements.push_back(std::move(value));
      continue;
    }
    // Numeric elements have no marker and do not pass through amf3, which charges for the other
    // nodes, so the cost is added here.
    if (auto ec = charge(sizeof(Value))) return ec;
    if (auto ec = take(item, p)) return ec;
    if (marker == a_vector_int) {
      // The cast restores the sign: FF FF FF FF is -1 here and 4294967295 in the unsigned vector.
      elements.emplace_back(static_cast<std::int32_t>(get_u32(p)));
    } else if (marker == a_vector_uint) {
      elements.emplace_back(get_u32(p));
    } else {
      elements.emplace_back(get_f64(p));
    }
  }
  out = Value::strict_array(std::move(elements));
  close_range(amf3_objects_, h.ref);
  return {};
}

std::error_code Decoder::amf3_dictionary(Value& out, std::size_t depth) {
  Amf3Header h;
  if (auto ec = amf3_header(h, out, depth); ec || h.replayed) return ec;
  const std::size_t count = h.bits >> 1;
  const std::uint8_t* p = nullptr;
  if (auto ec = take(1, p)) return ec;  // weak-keys flag
  // A key and a value take at least a marker byte each, hence half of what remains.
  if (count > remaining() / 2) return make_error_code(Error::amf_bad_length);
  out = Value::ecma_array();
  auto& props = out.properties();
  for (std::size_t i = 0; i < count; ++i) {
    Value key;
    Value value;
    if (auto ec = amf3(key, depth + 1)) return ec;
    if (auto ec = amf3(value, depth + 1)) return ec;
    // Pairs are appended without a search for an equal key. The number 1 and the string "1" both
    // end up under "1", and Value::find returns the first.
    props.push_back(Property{key_text(key), std::move(value)});
  }
  close_range(amf3_objects_, h.ref);
  return {};
}

}  // namespace detail

std::error_code decode_amf3(std::span<const std::uint8_t> bytes, Value& out, std::size_t& consumed,
                            DecodeLimits limits) {
  detail::Decoder decoder(bytes, limits);
  auto ec = decoder.amf3(out, 0);
  // Set on failure too, when it tells where decoding stopped.
  consumed = decoder.pos;
  return ec;
}

// ---------------------------------------------------------------- encoder

namespace {

// Inverse of Decoder::u29, using the fewest bytes. The mask drops the upper bits of a negative
// number, so -1 becomes 0x1FFFFFFF and goes out as FF FF FF FF.
void put_u29(std::vector<std::uint8_t>& out, std::uint32_t v) {
  v &= 0x1FFFFFFF;
  if (v < 0x80) {
    out.push_back(static_cast<std::uint8_t>(v));
  } else if (v < 0x4000) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 7)));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
  } else if (v < 0x200000) {
    out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 14)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 7) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(v & 0x7F));
  } else {
    // The shifts are 22, 15 and 8 rather than multiples of 7 because the last byte carries eight
    // bits.
    out.push_back(static_cast<std::uint8_t>(0x80 | (v >> 22)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 15) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(0x80 | ((v >> 8) & 0x7F)));
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  }
}

// The length shares its 29 bits with the inline flag, which leaves 28, and longer text is cut to
// that. Five bytes get the header 0B; an empty string is just 01.
void put_string3(std::vector<std::uint8_t>& out, std::string_view s) {
  const std::size_t len = s.size() > 0x0FFFFFFF ? 0x0FFFFFFF : s.size();
  put_u29(out, static_cast<std::uint32_t>(len << 1) | 1);
  out.insert(out.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(len));
}

}  // namespace

void encode_amf3(const Value& v, std::vector<std::uint8_t>& out) {
  switch (v.kind()) {
    case Kind::undefined:
      out.push_back(a_undefined);
      return;
    case Kind::null:
      out.push_back(a_null);
      return;
    case Kind::boolean:
      out.push_back(v.as_boolean() ? a_true : a_false);
      return;
    case Kind::number: {
      const double d = v.as_number();
      // The integer form is limited to 29 signed bits. Fractions, NaN, infinities and larger
      // values go out as doubles, as does negative zero, whose sign an integer would lose.
      if (std::trunc(d) == d && d >= -268435456.0 && d <= 268435455.0 &&
          !(d == 0 && std::signbit(d))) {
        out.push_back(a_integer);
        put_u29(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(d)));
      } else {
        out.push_back(a_double);
        bytes::put_f64(out, d);
      }
      return;
    }
    case Kind::string:
      out.push_back(a_string);
      put_string3(out, v.text());
      return;
    case Kind::xml:
      out.push_back(a_xml);
      put_string3(out, v.text());
      return;
    case Kind::byte_array:
      out.push_back(a_byte_array);
      put_string3(out, v.text());
      return;
    case Kind::date:
      out.push_back(a_date);
      // Inline flag with no further bits; the eight bytes of the time follow.
      put_u29(out, 1);
      bytes::put_f64(out, v.as_number());
      return;
    case Kind::object:
    case Kind::typed_object:
      // Inline traits, dynamic, no sealed members: every property is dynamic.
      out.push_back(a_object);
      // 0x0B is binary 1011: inline object, inline traits, dynamic, and a sealed member count of
      // 0. An anonymous object then writes an empty class name.
      put_u29(out, 0x0B);
      put_string3(out, v.class_name());
      for (const auto& p : v.properties()) {
        if (p.key.empty()) continue;  // the empty key ends the list
        put_string3(out, p.key);
        encode_amf3(p.value, out);
      }
      // The empty name, which ends the pairs for amf3_named.
      out.push_back(0x01);
      return;
    case Kind::ecma_array:
      out.push_back(a_array);
      put_u29(out, 1);  // no dense part
      for (const auto& p : v.properties()) {
        if (p.key.empty()) continue;
        put_string3(out, p.key);
        encode_amf3(p.value, out);
      }
      out.push_back(0x01);
      return;
    case Kind::strict_array:
      out.push_back(a_array);
      put_u29(out, static_cast<std::uint32_t>(v.elements().size() << 1) | 1);
      // Closes the empty keyed part, which must stand before the dense elements. Without it the
      // first element would be read as a key.
      out.push_back(0x01);
      for (const auto& e : v.elements()) encode_amf3(e, out);
      return;
  }
}

}  // namespace rtmp::amf

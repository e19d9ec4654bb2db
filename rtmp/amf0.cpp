// AMF0 encoder, the AMF0 half of the decoder, and Amf0Reader.

#include <limits>

#include "rtmp/amf.hpp"
#include "rtmp/amf_decoder.hpp"
#include "rtmp/byte_io.hpp"

namespace rtmp::amf {

namespace {

// Turns Value trees into AMF0 bytes and reads them back. Encoding is one recursive switch that
// appends to the caller's buffer. Decoding runs on detail::Decoder, whose cursor, byte budget and
// reference tables are shared with the AMF3 half: amf0 dispatches on the marker, recurses for
// containers and hands 0x11 values to amf3. Containers enter a table when they open and are marked
// done when they close, so a later reference can decode the same bytes again. Amf0Reader keeps one
// Decoder for a whole message, because references count from the message's first container.
enum Marker : std::uint8_t {
  m_number = 0x00,
  m_boolean = 0x01,
  m_string = 0x02,
  m_object = 0x03,
  m_movieclip = 0x04,
  m_null = 0x05,
  m_undefined = 0x06,
  m_reference = 0x07,
  m_ecma_array = 0x08,
  m_object_end = 0x09,
  m_strict_array = 0x0A,
  m_date = 0x0B,
  m_long_string = 0x0C,
  m_unsupported = 0x0D,
  m_recordset = 0x0E,
  m_xml = 0x0F,
  m_typed_object = 0x10,
  m_avmplus = 0x11,
};

// Body shared by long strings, XML and byte arrays: a four-byte length, then the text. The caller
// has already written the marker.
void put_long(std::vector<std::uint8_t>& out, std::string_view s) {
  bytes::put_u32(out, static_cast<std::uint32_t>(s.size()));
  bytes::put_bytes(out, s);
}

// A zero-length key and the object-end marker close the list, so an object without properties has
// the body 00 00 09. A property whose own key is empty does not end it early, since no value
// encoded here starts with 09.
void put_properties(const Properties& props, std::vector<std::uint8_t>& out) {
  for (const auto& p : props) {
    encode_amf0_key(p.key, out);
    encode_amf0(p.value, out);
  }
  bytes::put_u16(out, 0);
  bytes::put_u8(out, m_object_end);
}

}  // namespace

void encode_amf0_key(std::string_view s, std::vector<std::uint8_t>& out) {
  // Cut before the length is written so that the two agree: a 70000-byte key goes out as FF FF and
  // 65535 bytes.
  if (s.size() > 0xFFFF) s = s.substr(0, 0xFFFF);
  bytes::put_u16(out, static_cast<std::uint16_t>(s.size()));
  bytes::put_bytes(out, s);
}

void encode_amf0(const Value& v, std::vector<std::uint8_t>& out) {
  switch (v.kind()) {
    case Kind::undefined:
      bytes::put_u8(out, m_undefined);
      return;
    case Kind::null:
      bytes::put_u8(out, m_null);
      return;
    case Kind::boolean:
      bytes::put_u8(out, m_boolean);
      bytes::put_u8(out, v.as_boolean() ? 1 : 0);
      return;
    case Kind::number:
      bytes::put_u8(out, m_number);
      bytes::put_f64(out, v.as_number());
      return;
    case Kind::string:
      // 65535 bytes still fit the short form; from 65536 on, encode_amf0_key would cut the text.
      if (v.text().size() > 0xFFFF) {
        bytes::put_u8(out, m_long_string);
        put_long(out, v.text());
      } else {
        bytes::put_u8(out, m_string);
        encode_amf0_key(v.text(), out);
      }
      return;
    case Kind::byte_array:
      bytes::put_u8(out, m_long_string);
      put_long(out, v.text());
      return;
    case Kind::xml:
      bytes::put_u8(out, m_xml);
      put_long(out, v.text());
      return;
    case Kind::date:
      bytes::put_u8(out, m_date);
      bytes::put_f64(out, v.as_number());
      // Time zone field. The decoder skips these two bytes, so leaving them out would shift
      // everything that follows.
      bytes::put_u16(out, 0);
      return;
    case Kind::object:
      bytes::put_u8(out, m_object);
      put_properties(v.properties(), out);
      return;
    case Kind::typed_object:
      bytes::put_u8(out, m_typed_object);
      encode_amf0_key(v.class_name(), out);
      put_properties(v.properties(), out);
      return;
    case Kind::ecma_array:
      bytes::put_u8(out, m_ecma_array);
      bytes::put_u32(out, static_cast<std::uint32_t>(v.properties().size()));
      put_properties(v.properties(), out);
      return;
    case Kind::strict_array:
      bytes::put_u8(out, m_strict_array);
      bytes::put_u32(out, static_cast<std::uint32_t>(v.elements().size()));
      for (const auto& e : v.elements()) encode_amf0(e, out);
      return;
  }
}

void encode_amf0(std::span<const Value> values, std::vector<std::uint8_t>& out) {
  for (const auto& v : values) encode_amf0(v, out);
}

// ---------------------------------------------------------------- decoder, AMF0 half

namespace detail {
using namespace rtmp::bytes;

// Hands out a pointer into the input, not a copy, and moves the cursor past n bytes. Comparing n
// with remaining() avoids the overflow that pos + n could have; on failure p and pos are
// unchanged.
std::error_code Decoder::take(std::size_t n, const std::uint8_t*& p) {
  if (remaining() < n) return make_error_code(Error::amf_truncated);
  p = at();
  pos += n;
  return {};
}

// The budget is charged before memory is taken for the text. A length running past the input gives
// amf_bad_length, unlike the amf_truncated of take.
std::error_code Decoder::take_text(std::size_t len, std::string& out) {
  if (len > remaining()) return make_error_code(Error::amf_bad_length);
  if (auto ec = charge(len)) return ec;
  out.assign(reinterpret_cast<const char*>(at()), len);
  pos += len;
  return {};
}

// The total runs over all values this Decoder reads, replayed ones included. Reaching the limit
// exactly still passes.
std::error_code Decoder::charge(std::size_t bytes) {
  used_ += bytes;
  return used_ > limits_.max_decoded_bytes ? make_error_code(Error::amf_too_large)
                                           : std::error_code{};
}

std::error_code Decoder::read_key(std::string& out) {
  const std::uint8_t* p = nullptr;
  if (auto ec = take(2, p)) return ec;
  return take_text(get_u16(p), out);
}

// Claims the slot before the contents are read, so an outer object has a lower index than those
// nested in it. Replayed bytes already have their slots, and adding more would shift the numbering
// for later references; the index returned then lies outside the table and close_range ignores it.
std::size_t Decoder::open_range(std::vector<Range>& table, std::size_t start) {
  if (replaying_ > 0) return std::numeric_limits<std::size_t>::max();
  table.push_back(Range{start, start, false});
  return table.size() - 1;
}

void Decoder::close_range(std::vector<Range>& table, std::size_t index) {
  if (index >= table.size()) return;  // replaying
  table[index].end = pos;
  table[index].done = true;
}

// Resolves a reference by moving the cursor back to the recorded marker, decoding that value again
// into out and restoring the cursor, so reading goes on after the reference. Each replay charges
// the budget again and adds a level of depth. A range that is still open is refused, because an
// object referring to itself would replay itself until a limit stopped it.
std::error_code Decoder::replay(std::vector<Range>& table, std::size_t index, bool amf3_range,
                                Value& out, std::size_t depth) {
  if (index >= table.size() || !table[index].done) {
    return make_error_code(Error::amf_bad_reference);
  }
  const std::size_t saved = pos;
  pos = table[index].start;
  // A counter, not a flag, since a replayed value may contain references of its own.
  ++replaying_;
  auto ec = amf3_range ? amf3(out, depth + 1) : amf0(out, depth + 1);
  --replaying_;
  pos = saved;
  return ec;
}

std::error_code Decoder::amf0_properties(Value& out, std::size_t depth) {
  auto& props = out.properties();
  props.reserve(8);  // info objects and metadata: avoids a chain of small regrowths
  for (;;) {
    std::string key;
    if (auto ec = read_key(key)) return ec;
    // The empty key ends the list only when the object-end marker follows. Otherwise the pair is
    // kept under the empty key and the next byte is read as its value's marker.
    if (key.empty()) {
      if (remaining() < 1) return make_error_code(Error::amf_truncated);
      if (*at() == m_object_end) {
        ++pos;
        return {};
      }
    }
    Value value;
    if (auto ec = amf0(value, depth + 1)) return ec;
    props.push_back(Property{std::move(key), std::move(value)});
  }
}

// Depth counts from 0 and must stay below max_depth, so with the default 32 nested levels pass and
// the next one fails. The fixed charge for each node makes long runs of tiny values, such as
// nulls, count against the budget too. After an error, out may hold a partly filled container.
std::error_code Decoder::amf0(Value& out, std::size_t depth) {
  if (depth >= limits_.max_depth) return make_error_code(Error::amf_too_deep);
  const std::size_t start = pos;  // a referenceable value's range starts at its marker
  const std::uint8_t* p = nullptr;
  if (auto ec = take(1, p)) return ec;
  if (auto ec = charge(sizeof(Value))) return ec;
  const std::uint8_t marker = *p;
  switch (marker) {
    case m_number:
      if (auto ec = take(8, p)) return ec;
      out = Value(get_f64(p));
      return {};
    case m_boolean:
      if (auto ec = take(1, p)) return ec;
      out = Value(*p != 0);
      return {};
    case m_string: {
      std::string s;
      if (auto ec = read_key(s)) return ec;
      out = Value(std::move(s));
      return {};
    }
    case m_long_string:
    case m_xml: {
      std::string s;
      if (auto ec = take(4, p)) return ec;
      if (auto ec = take_text(get_u32(p), s)) return ec;
      out = marker == m_xml ? Value::xml(std::move(s)) : Value(std::move(s));
      return {};
    }
    case m_null:
      out = Value(nullptr);
      return {};
    case m_undefined:
    case m_unsupported:
      out = Value();
      return {};
    case m_date:
      if (auto ec = take(10, p)) return ec;  // the time zone is not used
      out = Value::date(get_f64(p));
      return {};
    case m_reference:
      // The index counts containers in the order they opened: 07 00 00 means the first.
      if (auto ec = take(2, p)) return ec;
      return replay(amf0_refs_, get_u16(p), false, out, depth);
    case m_object:
    case m_typed_object:
    case m_ecma_array: {
      const std::size_t ref = open_range(amf0_refs_, start);
      if (marker == m_typed_object) {
        std::string class_name;
        if (auto ec = read_key(class_name)) return ec;
        out = Value::typed_object(std::move(class_name));
      } else if (marker == m_ecma_array) {
        if (auto ec = take(4, p)) return ec;  // the count is advisory
        out = Value::ecma_array();
      } else {
        out = Value::object();
      }
      if (auto ec = amf0_properties(out, depth)) return ec;
      close_range(amf0_refs_, ref);
      return {};
    }
    case m_strict_array: {
      const std::size_t ref = open_range(amf0_refs_, start);
      if (auto ec = take(4, p)) return ec;
      const std::size_t count = get_u32(p);
      // Each element needs at least its marker byte, so a larger count cannot be met. The test
      // must precede reserve, which would otherwise request room for up to 4294967295 elements.
      if (count > remaining()) return make_error_code(Error::amf_bad_length);
      out = Value::strict_array();
      auto& elements = out.elements();
      elements.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        Value e;
        if (auto ec = amf0(e, depth + 1)) return ec;
        elements.push_back(std::move(e));
      }
      close_range(amf0_refs_, ref);
      return {};
    }
    // Same depth, as the switch itself adds no nesting. The AMF3 tables belong to this Decoder and
    // carry over to later switches.
    case m_avmplus:
      return amf3(out, depth);
    case m_movieclip:
    case m_recordset:
      return make_error_code(Error::amf_unsupported);
    default:
      return make_error_code(Error::amf_bad_marker);
  }
}

}  // namespace detail

// ---------------------------------------------------------------- Amf0Reader

struct Amf0Reader::State {
  detail::Decoder decoder;
};

Amf0Reader::Amf0Reader(std::span<const std::uint8_t> bytes, DecodeLimits limits)
    : bytes_(bytes), state_(std::make_unique<State>(State{detail::Decoder(bytes, limits)})) {}

Amf0Reader::~Amf0Reader() = default;

// Every read runs on the decoder at the reader's position; the first failure sticks.
template <class Step>
std::error_code Amf0Reader::step(Step&& read) {
  // After a failure the cursor may sit inside a value, where the next byte would be misread as a
  // marker.
  if (failed_) return failed_;
  auto& d = state_->decoder;
  d.pos = pos_;
  failed_ = read(d);
  pos_ = d.pos;
  return failed_;
}

std::error_code Amf0Reader::read(Value& out) {
  return step([&](detail::Decoder& d) { return d.amf0(out, 0); });
}

std::error_code Amf0Reader::read_key(std::string& out) {
  return step([&](detail::Decoder& d) { return d.read_key(out); });
}

std::error_code Amf0Reader::read_u8(std::uint8_t& out) {
  return step([&](detail::Decoder& d) {
    const std::uint8_t* p = nullptr;
    auto ec = d.take(1, p);
    if (!ec) out = *p;
    return ec;
  });
}

std::error_code Amf0Reader::read_u32(std::uint32_t& out) {
  return step([&](detail::Decoder& d) {
    const std::uint8_t* p = nullptr;
    auto ec = d.take(4, p);
    if (!ec) out = bytes::get_u32(p);
    return ec;
  });
}

std::error_code Amf0Reader::skip(std::size_t n) {
  return step([&](detail::Decoder& d) {
    const std::uint8_t* p = nullptr;
    return d.take(n, p);
  });
}

std::error_code decode_amf0_all(std::span<const std::uint8_t> bytes, std::vector<Value>& out,
                                DecodeLimits limits) {
  Amf0Reader reader(bytes, limits);
  // A successful read consumes at least the marker, so the loop ends. Values decoded before an
  // error stay in out.
  while (!reader.at_end()) {
    Value v;
    if (auto ec = reader.read(v)) return ec;
    out.push_back(std::move(v));
  }
  return {};
}

}  // namespace rtmp::amf

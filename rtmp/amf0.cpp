// AMF0 encoder, the AMF0 half of the decoder, and Amf0Reader.

#include <limits>

#include "rtmp/amf.hpp"
#include "rtmp/amf_decoder.hpp"
#include "rtmp/byte_io.hpp"

namespace rtmp::amf {

namespace {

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

void put_long(std::vector<std::uint8_t>& out, std::string_view s) {
    bytes::put_u32(out, static_cast<std::uint32_t>(s.size()));
    bytes::put_bytes(out, s);
}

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
    if (s.size() > 0xFFFF) s = s.substr(0, 0xFFFF);
    bytes::put_u16(out, static_cast<std::uint16_t>(s.size()));
    bytes::put_bytes(out, s);
}

void encode_amf0(const Value& v, std::vector<std::uint8_t>& out) {
    switch (v.kind()) {
        case Kind::undefined: bytes::put_u8(out, m_undefined); return;
        case Kind::null: bytes::put_u8(out, m_null); return;
        case Kind::boolean:
            bytes::put_u8(out, m_boolean);
            bytes::put_u8(out, v.as_boolean() ? 1 : 0);
            return;
        case Kind::number:
            bytes::put_u8(out, m_number);
            bytes::put_f64(out, v.as_number());
            return;
        case Kind::string:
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

std::error_code Decoder::need(std::size_t n) const {
    return remaining() < n ? make_error_code(Error::amf_truncated) : std::error_code{};
}

std::error_code Decoder::charge(std::size_t bytes) {
    used_ += bytes;
    return used_ > limits_.max_decoded_bytes ? make_error_code(Error::amf_too_large)
                                             : std::error_code{};
}

std::error_code Decoder::read_key(std::string& out) {
    if (auto ec = need(2)) return ec;
    const std::size_t len = get_u16(at());
    pos += 2;
    if (len > remaining()) return make_error_code(Error::amf_bad_length);
    if (auto ec = charge(len)) return ec;
    out.assign(reinterpret_cast<const char*>(at()), len);
    pos += len;
    return {};
}

std::size_t Decoder::open_range(std::vector<Range>& table) {
    if (replaying_ > 0) return std::numeric_limits<std::size_t>::max();
    table.push_back(Range{pos, pos, false});
    return table.size() - 1;
}

void Decoder::close_range(std::vector<Range>& table, std::size_t index) {
    if (index >= table.size()) return;  // replaying
    table[index].end = pos;
    table[index].done = true;
}

std::error_code Decoder::replay(std::vector<Range>& table, std::size_t index, bool amf3_range,
                                Value& out, std::size_t depth) {
    if (index >= table.size() || !table[index].done) {
        return make_error_code(Error::amf_bad_reference);
    }
    const std::size_t saved = pos;
    pos = table[index].start;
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
        if (key.empty()) {
            if (auto ec = need(1)) return ec;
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

std::error_code Decoder::amf0(Value& out, std::size_t depth) {
    if (depth >= limits_.max_depth) return make_error_code(Error::amf_too_deep);
    if (auto ec = need(1)) return ec;
    if (auto ec = charge(sizeof(Value))) return ec;
    const std::size_t start = pos;
    const std::uint8_t marker = *at();
    ++pos;
    switch (marker) {
        case m_number:
            if (auto ec = need(8)) return ec;
            out = Value(get_f64(at()));
            pos += 8;
            return {};
        case m_boolean:
            if (auto ec = need(1)) return ec;
            out = Value(*at() != 0);
            pos += 1;
            return {};
        case m_string: {
            std::string s;
            if (auto ec = read_key(s)) return ec;
            out = Value(std::move(s));
            return {};
        }
        case m_long_string:
        case m_xml: {
            if (auto ec = need(4)) return ec;
            const std::size_t len = get_u32(at());
            pos += 4;
            if (len > remaining()) return make_error_code(Error::amf_bad_length);
            if (auto ec = charge(len)) return ec;
            std::string s(reinterpret_cast<const char*>(at()), len);
            pos += len;
            out = marker == m_xml ? Value::xml(std::move(s)) : Value(std::move(s));
            return {};
        }
        case m_null: out = Value(nullptr); return {};
        case m_undefined:
        case m_unsupported: out = Value(); return {};
        case m_date:
            if (auto ec = need(10)) return ec;
            out = Value::date(get_f64(at()));
            pos += 10;
            return {};
        case m_reference: {
            if (auto ec = need(2)) return ec;
            const std::size_t index = get_u16(at());
            pos += 2;
            return replay(amf0_refs_, index, false, out, depth);
        }
        case m_object:
        case m_typed_object:
        case m_ecma_array: {
            pos = start;  // the range starts at the marker
            const std::size_t ref = open_range(amf0_refs_);
            ++pos;
            if (marker == m_typed_object) {
                std::string class_name;
                if (auto ec = read_key(class_name)) return ec;
                out = Value::typed_object(std::move(class_name));
            } else if (marker == m_ecma_array) {
                if (auto ec = need(4)) return ec;
                pos += 4;  // the count is advisory
                out = Value::ecma_array();
            } else {
                out = Value::object();
            }
            if (auto ec = amf0_properties(out, depth)) return ec;
            close_range(amf0_refs_, ref);
            return {};
        }
        case m_strict_array: {
            pos = start;
            const std::size_t ref = open_range(amf0_refs_);
            ++pos;
            if (auto ec = need(4)) return ec;
            const std::size_t count = get_u32(at());
            pos += 4;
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
        case m_avmplus: return amf3(out, depth);
        case m_movieclip:
        case m_recordset: return make_error_code(Error::amf_unsupported);
        default: return make_error_code(Error::amf_bad_marker);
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

std::error_code Amf0Reader::read(Value& out) {
    if (failed_) return failed_;
    auto& d = state_->decoder;
    d.pos = pos_;
    failed_ = d.amf0(out, 0);
    pos_ = d.pos;
    return failed_;
}

std::error_code Amf0Reader::read_key(std::string& out) {
    if (failed_) return failed_;
    auto& d = state_->decoder;
    d.pos = pos_;
    failed_ = d.read_key(out);
    pos_ = d.pos;
    return failed_;
}

std::error_code Amf0Reader::read_u8(std::uint8_t& out) {
    if (failed_) return failed_;
    if (remaining() < 1) return failed_ = make_error_code(Error::amf_truncated);
    out = bytes_[pos_++];
    return {};
}

std::error_code Amf0Reader::read_u32(std::uint32_t& out) {
    if (failed_) return failed_;
    if (remaining() < 4) return failed_ = make_error_code(Error::amf_truncated);
    out = bytes::get_u32(bytes_.data() + pos_);
    pos_ += 4;
    return {};
}

std::error_code Amf0Reader::skip(std::size_t n) {
    if (failed_) return failed_;
    if (remaining() < n) return failed_ = make_error_code(Error::amf_truncated);
    pos_ += n;
    return {};
}

std::error_code decode_amf0_all(std::span<const std::uint8_t> bytes, std::vector<Value>& out,
                                DecodeLimits limits) {
    Amf0Reader reader(bytes, limits);
    while (!reader.at_end()) {
        Value v;
        if (auto ec = reader.read(v)) return ec;
        out.push_back(std::move(v));
    }
    return {};
}

}  // namespace rtmp::amf

#pragma once
// AMF values and the AMF0 / AMF3 codecs. One Value type is used everywhere in the engine:
// command arguments, info objects, metadata, shared-object slots.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <memory>
#include <system_error>
#include <type_traits>
#include <vector>

#include "rtmp/errors.hpp"

namespace rtmp::amf {

struct Property;
using Properties = std::vector<Property>;

enum class Kind : std::uint8_t {
  undefined = 1,
  null,
  boolean,
  number,
  string,        ///< AMF0 string or long string (the encoder picks by length)
  object,        ///< anonymous object
  typed_object,  ///< object with a class name
  ecma_array,    ///< associative array (AMF3 arrays with keys decode to this too)
  strict_array,  ///< dense array (AMF3 dense arrays and vectors decode to this)
  date,          ///< milliseconds since 1970-01-01 UTC
  xml,           ///< XML document text
  byte_array,    ///< AMF3 ByteArray (raw bytes in text()); encoded in AMF0 as a long string
};

/// A decoded or to-be-encoded AMF value. Plain value semantics: copying copies the tree.
class Value {
 public:
  Value() = default;  // undefined
  // Defined below Property, which must be complete first.
  Value(std::nullptr_t);
  Value(bool b);
  template <class T>
  requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) Value(T n);
  Value(std::string s);
  Value(std::string_view s);
  Value(const char* s);

  static Value undefined();
  static Value null();
  // (no default arguments here: Property is still incomplete)
  static Value object();
  static Value object(Properties props);
  static Value typed_object(std::string class_name);
  static Value typed_object(std::string class_name, Properties props);
  static Value ecma_array();
  static Value ecma_array(Properties props);
  static Value strict_array();
  static Value strict_array(std::vector<Value> elements);
  static Value date(double ms_since_epoch);
  static Value xml(std::string text);
  static Value byte_array(std::string bytes);

  Kind kind() const noexcept { return kind_; }
  bool is_undefined() const noexcept { return kind_ == Kind::undefined; }
  bool is_null() const noexcept { return kind_ == Kind::null; }
  bool is_boolean() const noexcept { return kind_ == Kind::boolean; }
  bool is_number() const noexcept { return kind_ == Kind::number; }
  bool is_string() const noexcept { return kind_ == Kind::string; }
  /// object, typed object or ECMA array: anything with named properties.
  bool has_properties() const noexcept {
    return kind_ == Kind::object || kind_ == Kind::typed_object || kind_ == Kind::ecma_array;
  }

  /// The number (or date ms); `fallback` for other kinds.
  double as_number(double fallback = 0.0) const noexcept {
    return (kind_ == Kind::number || kind_ == Kind::date) ? number_ : fallback;
  }
  /// The boolean; `fallback` for other kinds.
  bool as_boolean(bool fallback = false) const noexcept {
    return kind_ == Kind::boolean ? boolean_ : fallback;
  }
  /// String, XML or byte-array text; empty for other kinds.
  const std::string& text() const noexcept;
  /// Class name of a typed object; empty otherwise.
  const std::string& class_name() const noexcept;

  /// Properties of an object, typed object or ECMA array (empty for other kinds).
  const Properties& properties() const noexcept { return properties_; }
  Properties& properties() noexcept { return properties_; }
  /// Elements of a strict array (empty for other kinds).
  const std::vector<Value>& elements() const noexcept { return elements_; }
  std::vector<Value>& elements() noexcept { return elements_; }

  /// First property named `key`, or nullptr.
  const Value* find(std::string_view key) const noexcept;
  /// Text of property `key` if it is a string, else empty.
  std::string_view string_at(std::string_view key) const noexcept;
  /// Number of property `key` if it is a number, else `fallback`.
  double number_at(std::string_view key, double fallback = 0.0) const noexcept;
  /// Replaces property `key` or appends it. Turns a non-property kind into an object.
  Value& set(std::string key, Value value);

  friend bool operator==(const Value& a, const Value& b);

 private:
  Kind kind_ = Kind::undefined;
  bool boolean_ = false;
  double number_ = 0.0;
  std::string text_;             // string, xml, byte array, class name of a typed object
  Properties properties_;        // object, typed object, ECMA array
  std::vector<Value> elements_;  // strict array
};

struct Property {
  std::string key;
  Value value;
  friend bool operator==(const Property&, const Property&) = default;
};

inline Value::Value(std::nullptr_t) : kind_(Kind::null) {}
inline Value Value::undefined() { return {}; }
inline Value Value::null() { return Value(nullptr); }
inline Value::Value(bool b) : kind_(Kind::boolean), boolean_(b) {}
template <class T>
requires(std::is_arithmetic_v<T> && !std::is_same_v<T, bool>) inline Value::Value(T n)
    : kind_(Kind::number), number_(static_cast<double>(n)) {}
inline Value::Value(std::string s) : kind_(Kind::string), text_(std::move(s)) {}
inline Value::Value(std::string_view s) : kind_(Kind::string), text_(s) {}
inline Value::Value(const char* s) : kind_(Kind::string), text_(s) {}

/// Limits a decoder enforces on untrusted bytes.
struct DecodeLimits {
  /// Deepest nesting of objects/arrays accepted (small and fixed by default).
  std::size_t max_depth = 32;
  /// Budget for the decoded tree in bytes (strings plus a per-node cost). Guards against
  /// reference bombs, where a few bytes refer to a large value many times.
  std::size_t max_decoded_bytes = std::size_t{16} << 20;
};

// ---------------------------------------------------------------- AMF0

/// Appends the AMF0 encoding of `v` to `out`. Strings longer than 65535 bytes become long
/// strings; object keys longer than 65535 bytes are cut (there is no longer key form).
void encode_amf0(const Value& v, std::vector<std::uint8_t>& out);
/// Appends the AMF0 encoding of every value in order.
void encode_amf0(std::span<const Value> values, std::vector<std::uint8_t>& out);
/// Appends an AMF0 "UTF-8" field (u16 length + bytes, no marker), as used in shared objects.
void encode_amf0_key(std::string_view s, std::vector<std::uint8_t>& out);

/// Reads consecutive AMF0 values from one message. Holds the per-message reference table
/// (AMF0 references and the AMF3 tables used after 0x11 switches), so use one reader per
/// message. Never throws; after an error the reader stays failed.
class Amf0Reader {
 public:
  explicit Amf0Reader(std::span<const std::uint8_t> bytes, DecodeLimits limits = {});
  ~Amf0Reader();
  Amf0Reader(const Amf0Reader&) = delete;
  Amf0Reader& operator=(const Amf0Reader&) = delete;

  /// Decodes the next value into `out`. Returns an empty error_code on success.
  std::error_code read(Value& out);
  /// Reads a marker-less u16-length string (shared-object names and keys).
  std::error_code read_key(std::string& out);
  /// Raw big-endian integers, for the shared-object header.
  std::error_code read_u8(std::uint8_t& out);
  std::error_code read_u32(std::uint32_t& out);
  /// Skips `n` bytes.
  std::error_code skip(std::size_t n);

  bool at_end() const noexcept { return pos_ >= bytes_.size(); }
  std::size_t position() const noexcept { return pos_; }
  std::size_t remaining() const noexcept { return bytes_.size() - pos_; }

 private:
  struct State;
  template <class Step>
  std::error_code step(Step&& read);

  std::span<const std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::unique_ptr<State> state_;  // reference tables and budget
  std::error_code failed_;
};

/// Decodes every AMF0 value of a message body (0x11 switches allowed).
std::error_code decode_amf0_all(std::span<const std::uint8_t> bytes, std::vector<Value>& out,
                                DecodeLimits limits = {});

// ---------------------------------------------------------------- AMF3

/// Decodes one AMF3 value (no 0x11 prefix) with fresh reference tables; `consumed` gets the
/// number of bytes used. Objects become object/typed_object, arrays strict_array (dense only)
/// or ecma_array (with keys; dense elements get keys "0", "1"...), vectors strict_array,
/// dictionaries ecma_array with keys in text form, ByteArray byte_array, integers numbers.
std::error_code decode_amf3(std::span<const std::uint8_t> bytes, Value& out, std::size_t& consumed,
                            DecodeLimits limits = {});

/// Appends the AMF3 encoding of `v` (strings, numbers, objects, arrays...). Used to answer
/// AMF3 peers and to build test vectors; references are never emitted.
void encode_amf3(const Value& v, std::vector<std::uint8_t>& out);

}  // namespace rtmp::amf

/*
 * Builds AMF values and reads them back, with a kind tag deciding which of the storage fields
 * counts. The accessors check the kind before handing out content and answer a mismatch with a
 * fallback. Strings, XML, raw bytes and class names share one string field, so only the tag tells
 * them apart. Property lookup and insertion walk the list in order and stop at the first matching
 * key.
 */
#include <algorithm>

#include "rtmp/amf.hpp"

namespace rtmp::amf {

namespace {
// Accessors return references, so their fallback needs an object that outlives the call; a
// temporary would dangle.
const std::string empty_string;
}

Value Value::object() { return object(Properties{}); }
Value Value::object(Properties props) {
  Value v;
  v.kind_ = Kind::object;
  v.properties_ = std::move(props);
  return v;
}
Value Value::typed_object(std::string class_name) {
  return typed_object(std::move(class_name), {});
}
Value Value::typed_object(std::string class_name, Properties props) {
  Value v;
  v.kind_ = Kind::typed_object;
  v.text_ = std::move(class_name);
  v.properties_ = std::move(props);
  return v;
}
Value Value::ecma_array() { return ecma_array(Properties{}); }
Value Value::ecma_array(Properties props) {
  Value v;
  v.kind_ = Kind::ecma_array;
  v.properties_ = std::move(props);
  return v;
}
Value Value::strict_array() { return strict_array(std::vector<Value>{}); }
Value Value::strict_array(std::vector<Value> elements) {
  Value v;
  v.kind_ = Kind::strict_array;
  v.elements_ = std::move(elements);
  return v;
}
Value Value::date(double ms_since_epoch) {
  Value v;
  v.kind_ = Kind::date;
  v.number_ = ms_since_epoch;
  return v;
}
Value Value::xml(std::string text) {
  Value v;
  v.kind_ = Kind::xml;
  v.text_ = std::move(text);
  return v;
}
Value Value::byte_array(std::string bytes) {
  Value v;
  v.kind_ = Kind::byte_array;
  v.text_ = std::move(bytes);
  return v;
}

// A typed object also fills text_, but with its class name, so it gets the fallback here.
const std::string& Value::text() const noexcept {
  return (kind_ == Kind::string || kind_ == Kind::xml || kind_ == Kind::byte_array) ? text_
                                                                                    : empty_string;
}

const std::string& Value::class_name() const noexcept {
  return kind_ == Kind::typed_object ? text_ : empty_string;
}

const Value* Value::find(std::string_view key) const noexcept {
  if (!has_properties()) return nullptr;
  for (const auto& p : properties_) {
    if (p.key == key) return &p.value;
  }
  return nullptr;
}

// The view points into the stored property, so it must not outlive it. A missing key and a
// non-string value give the same empty view; find tells them apart.
std::string_view Value::string_at(std::string_view key) const noexcept {
  const Value* v = find(key);
  return (v != nullptr && v->is_string()) ? std::string_view(v->text_) : std::string_view();
}

double Value::number_at(std::string_view key, double fallback) const noexcept {
  const Value* v = find(key);
  return (v != nullptr && v->is_number()) ? v->number_ : fallback;
}

// A value without properties, such as a number, loses its content and becomes an object first. An
// existing key keeps its position, so repeated calls add no duplicates.
Value& Value::set(std::string key, Value value) {
  if (!has_properties()) {
    *this = object();
  }
  for (auto& p : properties_) {
    if (p.key == key) {
      p.value = std::move(value);
      return p.value;
    }
  }
  properties_.push_back(Property{std::move(key), std::move(value)});
  return properties_.back().value;
}

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Kind::undefined:
    case Kind::null:
      return true;
    case Kind::boolean:
      return a.boolean_ == b.boolean_;
    case Kind::number:
    case Kind::date:
      // NaN equals NaN here: values compare as data, not as arithmetic.
      return a.number_ == b.number_ || (a.number_ != a.number_ && b.number_ != b.number_);
    case Kind::string:
    case Kind::xml:
    case Kind::byte_array:
      return a.text_ == b.text_;
    case Kind::object:
    case Kind::ecma_array:
    case Kind::typed_object:
      // The factories fill text_ only for the typed kind, where this compares class names.
      return a.text_ == b.text_ && a.properties_ == b.properties_;
    case Kind::strict_array:
      return a.elements_ == b.elements_;
  }
  return false;
}

}  // namespace rtmp::amf

/*
 * Copies AMF values between the controller's type and the engine's, one direction per function
 * name. The single-value overloads switch on the kind and recurse into members and elements, so a
 * nested value is rebuilt whole; the list overloads run them over call arguments, keeping the
 * order. The result is a new tree, and the source stays untouched.
 */
#include "platform/qt/rtmp/amf_convert.hpp"

namespace vexa::platform::qt {

namespace amf = ::rtmp::amf;

amf::Value to_engine(const AmfValue& v) {
  switch (v.kind()) {
    case AmfValue::Kind::undefined:
      return amf::Value::undefined();
    case AmfValue::Kind::null:
      return amf::Value::null();
    case AmfValue::Kind::boolean:
      return amf::Value(v.as_boolean());
    case AmfValue::Kind::number:
      return amf::Value(v.as_number());
    case AmfValue::Kind::string:
      return amf::Value(v.text());
    // Both kinds carry key/value members, so they share the copy and part only at the return,
    // which keeps an ECMA array from turning into a plain object.
    case AmfValue::Kind::object:
    case AmfValue::Kind::ecma_array: {
      amf::Properties props;
      props.reserve(v.properties().size());
      for (const auto& p : v.properties()) props.push_back({p.key, to_engine(p.value)});
      return v.kind() == AmfValue::Kind::object ? amf::Value::object(std::move(props))
                                                : amf::Value::ecma_array(std::move(props));
    }
    case AmfValue::Kind::array: {
      std::vector<amf::Value> elements;
      elements.reserve(v.elements().size());
      for (const auto& e : v.elements()) elements.push_back(to_engine(e));
      return amf::Value::strict_array(std::move(elements));
    }
  }
  return amf::Value::undefined();
}

AmfValue from_engine(const amf::Value& v) {
  switch (v.kind()) {
    case amf::Kind::undefined:
      return AmfValue();
    case amf::Kind::null:
      return AmfValue(nullptr);
    case amf::Kind::boolean:
      return AmfValue(v.as_boolean());
    // Once a date is a number its kind is lost: sent back through to_engine() it goes out as a
    // plain number.
    case amf::Kind::number:
    case amf::Kind::date:
      return AmfValue(v.as_number());
    case amf::Kind::string:
    case amf::Kind::xml:
    case amf::Kind::byte_array:
      return AmfValue(v.text());
    case amf::Kind::object:
    case amf::Kind::typed_object:
    case amf::Kind::ecma_array: {
      std::vector<AmfProperty> props;
      props.reserve(v.properties().size());
      for (const auto& p : v.properties()) props.push_back({p.key, from_engine(p.value)});
      return v.kind() == amf::Kind::ecma_array ? AmfValue::ecma_array(std::move(props))
                                               : AmfValue::object(std::move(props));
    }
    case amf::Kind::strict_array:
      // elements() selects the list overload, which calls back here for each element; [1, [2]]
      // passes through it twice.
      return AmfValue::array(from_engine(v.elements()));
  }
  return AmfValue();
}

std::vector<amf::Value> to_engine(const AmfArgs& args) {
  std::vector<amf::Value> out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(to_engine(a));
  return out;
}

AmfArgs from_engine(const std::vector<amf::Value>& args) {
  AmfArgs out;
  out.reserve(args.size());
  for (const auto& a : args) out.push_back(from_engine(a));
  return out;
}

}  // namespace vexa::platform::qt

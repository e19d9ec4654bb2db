#pragma once
// Between the controller's AmfValue and the engine's amf::Value.

#include "platform/rtmp.hpp"
#include "rtmp/amf.hpp"

namespace vexa::platform::qt {

::rtmp::amf::Value to_engine(const AmfValue& value);
// Kinds the controller does not model come over as their nearest form: typed objects as
// objects, dates as numbers (ms), XML and byte arrays as strings.
AmfValue from_engine(const ::rtmp::amf::Value& value);
std::vector<::rtmp::amf::Value> to_engine(const AmfArgs& args);
AmfArgs from_engine(const std::vector<::rtmp::amf::Value>& args);

}  // namespace vexa::platform::qt

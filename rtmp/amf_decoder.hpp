#pragma once
// The AMF0/AMF3 decoder behind Amf0Reader and decode_amf3 (internal). One instance per
// message: it owns the reference tables of both formats.
//
// Reference tables hold byte ranges, not copies: a reference decodes its range again with
// table growth switched off. Every decoded node is charged to a budget, so a reference bomb
// ends with amf_too_large instead of exhausting memory or time, and a reference to a value
// that is still being decoded (a cycle) is refused.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "rtmp/amf.hpp"

namespace rtmp::amf::detail {

class Decoder {
 public:
  Decoder(std::span<const std::uint8_t> bytes, DecodeLimits limits)
      : bytes_(bytes), limits_(limits) {}

  std::error_code amf0(Value& out, std::size_t depth);
  std::error_code amf3(Value& out, std::size_t depth);

  std::error_code read_key(std::string& out);  // u16 length + bytes
  // Every read of the message goes through these two: `take` moves past `n` bytes and
  // points `p` at them, `take_text` copies `len` bytes into `out` and charges them.
  std::error_code take(std::size_t n, const std::uint8_t*& p);
  std::error_code take_text(std::size_t len, std::string& out);
  std::size_t pos = 0;
  const std::uint8_t* at() const { return bytes_.data() + pos; }
  std::size_t remaining() const { return bytes_.size() - pos; }

 private:
  struct Range {
    std::size_t start = 0;
    std::size_t end = 0;
    bool done = false;
  };
  struct Traits {
    std::string class_name;
    std::vector<std::string> members;
    bool dynamic = false;
    bool externalizable = false;
  };
  // The U29 header of an AMF3 value that may stand for an earlier one of the object table.
  struct Amf3Header {
    std::uint32_t bits = 0;
    std::size_t ref = 0;    // the value's entry in the object table
    bool replayed = false;  // a reference, already decoded into the value
  };

  std::error_code charge(std::size_t bytes);
  std::error_code amf0_properties(Value& out, std::size_t depth);
  std::error_code amf0_reference(Value& out, std::size_t depth);
  std::size_t open_range(std::vector<Range>& table, std::size_t start);
  void close_range(std::vector<Range>& table, std::size_t index);
  std::error_code replay(std::vector<Range>& table, std::size_t index, bool amf3_range, Value& out,
                         std::size_t depth);

  std::error_code u29(std::uint32_t& out);
  std::error_code amf3_header(Amf3Header& header, Value& out, std::size_t depth);
  std::error_code amf3_string(std::string& out);
  std::error_code amf3_body(std::uint8_t marker, Value& out, std::size_t depth);
  std::error_code amf3_named(Properties& out, std::size_t depth);
  std::error_code amf3_object(Value& out, std::size_t depth);
  std::error_code amf3_array(Value& out, std::size_t depth);
  std::error_code amf3_vector(std::uint8_t marker, Value& out, std::size_t depth);
  std::error_code amf3_dictionary(Value& out, std::size_t depth);

  std::span<const std::uint8_t> bytes_;
  DecodeLimits limits_;
  std::size_t used_ = 0;
  int replaying_ = 0;  // > 0: do not grow tables
  std::vector<Range> amf0_refs_;
  std::vector<std::string> amf3_strings_;
  std::vector<Range> amf3_objects_;
  std::vector<Traits> amf3_traits_;
};

}  // namespace rtmp::amf::detail

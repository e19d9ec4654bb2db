#pragma once
// Incremental FLV file reader: feed any split of the file, complete tags come out in order.
// The file header's data offset is honoured and the PreviousTagSize fields are skipped
// unchecked (writers get them wrong). Tags of other types than audio, video and script data
// are skipped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vexa::platform::qt {

struct FlvTag {
  std::uint8_t type = 0;  // 8 audio, 9 video, 18 script data
  std::uint32_t timestamp_ms = 0;
  std::vector<std::uint8_t> body;
};

enum class FlvError : std::uint8_t {
  none = 0,
  bad_signature = 1,  // the file does not start with "FLV" version 1
  bad_header = 2,     // a data offset below the 9-byte header
  tag_too_large = 3,  // a tag body above the reader's limit
  encrypted_tag = 4,  // the filter bit is set: encrypted content this reader cannot use
  truncated = 5,      // finish(): the file ends inside a header or a tag
};

std::string_view flv_error_name(FlvError error);

class FlvReader {
 public:
  explicit FlvReader(std::size_t max_tag_bytes = 0xFFFFFF) : max_tag_bytes_(max_tag_bytes) {}

  // Consumes all of bytes, appending complete tags to out. After an error the reader stays
  // failed and returns it again.
  FlvError feed(std::span<const std::uint8_t> bytes, std::vector<FlvTag>& out);
  // The end of the file: truncated when it stops inside a header or a tag.
  FlvError finish() const;

  bool header_done() const { return state_ > State::header; }
  bool has_audio() const { return (flags_ & 0x04) != 0; }
  bool has_video() const { return (flags_ & 0x01) != 0; }
  FlvError error() const { return error_; }

 private:
  enum class State : std::uint8_t { header = 1, skip, previous_size, tag_header, tag_body };
  // Gathers n bytes of a fixed-size field into piece_; true once complete.
  bool gather(std::span<const std::uint8_t> bytes, std::size_t& pos, std::size_t n);

  std::size_t max_tag_bytes_;
  State state_ = State::header;
  FlvError error_ = FlvError::none;
  std::uint8_t flags_ = 0;
  std::vector<std::uint8_t> piece_;
  std::uint64_t skip_left_ = 0;
  std::size_t body_left_ = 0;
  bool keep_tag_ = false;
  FlvTag tag_;
};

}  // namespace vexa::platform::qt

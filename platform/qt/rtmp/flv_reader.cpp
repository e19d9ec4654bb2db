/*
 * Parses an FLV file that arrives in pieces of any size. feed() runs a state machine over the
 * input: file header, skip to the data offset, then a repeating round of previous-size field, tag
 * header and tag body. Unfinished fields wait in piece_ and an unfinished body in tag_, so the
 * next call resumes where the last one stopped. An error ends the loop for good, and finish()
 * judges whether the input stopped at a tag boundary.
 */
#include "platform/qt/rtmp/flv_reader.hpp"

#include <algorithm>

namespace vexa::platform::qt {

std::string_view flv_error_name(FlvError error) {
  switch (error) {
    case FlvError::none:
      return "none";
    case FlvError::bad_signature:
      return "bad_signature";
    case FlvError::bad_header:
      return "bad_header";
    case FlvError::tag_too_large:
      return "tag_too_large";
    case FlvError::encrypted_tag:
      return "encrypted_tag";
    case FlvError::truncated:
      return "truncated";
  }
  return "unknown";
}

// Takes what is missing or what is there, whichever is less: with n = 11, 4 bytes held and 3 on
// offer it takes 3 and returns false with 7 held. piece_ must be empty when a field starts, so
// each state clears it after use.
bool FlvReader::gather(std::span<const std::uint8_t> bytes, std::size_t& pos, std::size_t n) {
  const std::size_t take = std::min(n - piece_.size(), bytes.size() - pos);
  piece_.insert(piece_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                bytes.begin() + static_cast<std::ptrdiff_t>(pos + take));
  pos += take;
  return piece_.size() == n;
}

FlvError FlvReader::feed(std::span<const std::uint8_t> bytes, std::vector<FlvTag>& out) {
  std::size_t pos = 0;
  while (error_ == FlvError::none && pos < bytes.size()) {
    switch (state_) {
      case State::header: {
        if (!gather(bytes, pos, 9)) break;
        const auto& h = piece_;
        if (h[0] != 'F' || h[1] != 'L' || h[2] != 'V' || h[3] != 1) {
          error_ = FlvError::bad_signature;
          break;
        }
        flags_ = h[4];
        const std::uint32_t offset = (std::uint32_t{h[5]} << 24) | (std::uint32_t{h[6]} << 16) |
                                     (std::uint32_t{h[7]} << 8) | h[8];
        if (offset < 9) {
          error_ = FlvError::bad_header;
          break;
        }
        piece_.clear();
        skip_left_ = offset - 9;
        state_ = State::skip;
        break;
      }
      case State::skip: {
        const auto take =
            static_cast<std::size_t>(std::min<std::uint64_t>(skip_left_, bytes.size() - pos));
        pos += take;
        skip_left_ -= take;
        if (skip_left_ == 0) state_ = State::previous_size;
        break;
      }
      case State::previous_size:
        if (!gather(bytes, pos, 4)) break;
        piece_.clear();
        state_ = State::tag_header;
        break;
      case State::tag_header: {
        if (!gather(bytes, pos, 11)) break;
        const auto& h = piece_;
        if (h[0] & 0x20) {
          error_ = FlvError::encrypted_tag;
          break;
        }
        const std::uint8_t type = h[0] & 0x1F;
        const std::size_t size = (std::size_t{h[1]} << 16) | (std::size_t{h[2]} << 8) | h[3];
        if (size > max_tag_bytes_) {
          error_ = FlvError::tag_too_large;
          break;
        }
        tag_.type = type;
        // The top byte of the time comes last: bytes 4 to 7 holding 00 10 00 01 give 0x01001000,
        // or 16781312 ms.
        tag_.timestamp_ms = (std::uint32_t{h[7]} << 24) | (std::uint32_t{h[4]} << 16) |
                            (std::uint32_t{h[5]} << 8) | h[6];
        tag_.body.clear();
        keep_tag_ = type == 8 || type == 9 || type == 18;
        if (keep_tag_) tag_.body.reserve(size);
        body_left_ = size;
        piece_.clear();
        state_ = State::tag_body;
        // Falling through lets a tag with an empty body complete even when its header was the last
        // input; otherwise the loop would end before tag_body ran.
        [[fallthrough]];
      }
      case State::tag_body: {
        const std::size_t take = std::min(body_left_, bytes.size() - pos);
        if (keep_tag_)
          tag_.body.insert(tag_.body.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                           bytes.begin() + static_cast<std::ptrdiff_t>(pos + take));
        pos += take;
        body_left_ -= take;
        if (body_left_ == 0) {
          if (keep_tag_) out.push_back(std::move(tag_));
          tag_ = FlvTag{};
          state_ = State::previous_size;
        }
        break;
      }
    }
  }
  return error_;
}

// Input that ended in the header or skip state, an empty file included, counts as truncated.
FlvError FlvReader::finish() const {
  if (error_ != FlvError::none) return error_;
  // A complete file ends right after a PreviousTagSize (or, leniently, right before one).
  const bool clean = (state_ == State::previous_size && piece_.empty()) ||
                     (state_ == State::tag_header && piece_.empty());
  return clean ? FlvError::none : FlvError::truncated;
}

}  // namespace vexa::platform::qt

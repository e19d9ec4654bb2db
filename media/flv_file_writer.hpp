#pragma once
// A minimal FLV file: header, then one tag per packet. Used to record what the publisher sends
// and to check it with ordinary tools.

#include <cstdint>
#include <fstream>
#include <span>
#include <string>

#include "media/packet.hpp"

namespace vexa::media {

class FlvFileWriter {
 public:
  // has_audio/has_video fill the header's flags; readers mostly ignore them.
  FlvFileWriter(const std::string& path, bool has_audio, bool has_video);
  bool ok() const { return static_cast<bool>(out_); }
  // Tags should come in non-decreasing timestamp order.
  void write(const Packet& packet);
  void write_tag(std::uint8_t tag_type, std::uint32_t timestamp_ms,
                 std::span<const std::uint8_t> body);
  void close() { out_.close(); }

 private:
  std::ofstream out_;
};

}  // namespace vexa::media

/*
 * Turns each packet into one complete FLV tag in memory and appends it with a single write, behind
 * the file header written on construction. Write failures stay in the stream's state, which ok()
 * reads.
 */
#include "media/flv_file_writer.hpp"

#include "media/flv_tags.hpp"

namespace vexa::media {

namespace {

void put(std::ofstream& out, const std::vector<std::uint8_t>& bytes) {
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

FlvFileWriter::FlvFileWriter(const std::string& path, bool has_audio, bool has_video)
    : out_(path, std::ios::binary | std::ios::trunc) {
  put(out_, make_flv_file_header(has_audio, has_video));
}

void FlvFileWriter::write(const Packet& packet) {
  // The enum value becomes the tag type byte, so PacketKind must number audio 8 and video 9.
  write_tag(static_cast<std::uint8_t>(packet.kind), packet.timestamp_ms, packet.bytes);
}

void FlvFileWriter::write_tag(std::uint8_t tag_type, std::uint32_t timestamp_ms,
                              std::span<const std::uint8_t> body) {
  std::vector<std::uint8_t> tag;
  append_flv_file_tag(tag, tag_type, timestamp_ms, body);
  put(out_, tag);
}

}  // namespace vexa::media

/*
 * Writes an FLV stream front to back and never seeks: the constructor emits the file header, and
 * each write() appends one complete tag. Stream errors are not reported per call; they stay in
 * out_, where ok() sees them.
 */
#include "media/flv_file_writer.hpp"

#include <array>

namespace vexa::media {

namespace {

// Writes the low size bytes of value, highest first: 0x012345 with size 3 gives 01 23 45.
void put_be(std::ofstream& out, std::uint32_t value, int size) {
  for (int i = size - 1; i >= 0; --i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

FlvFileWriter::FlvFileWriter(const std::string& path, bool has_audio, bool has_video)
    : out_(path, std::ios::binary | std::ios::trunc) {
  const std::array<char, 3> signature{'F', 'L', 'V'};
  out_.write(signature.data(), signature.size());
  out_.put(1);  // version
  out_.put(static_cast<char>((has_audio ? 4 : 0) | (has_video ? 1 : 0)));
  put_be(out_, 9, 4);  // header size
  put_be(out_, 0, 4);  // PreviousTagSize0
}

void FlvFileWriter::write(const Packet& packet) {
  write_tag(static_cast<std::uint8_t>(packet.kind), packet.timestamp_ms, packet.bytes);
}

void FlvFileWriter::write_tag(std::uint8_t tag_type, std::uint32_t timestamp_ms,
                              std::span<const std::uint8_t> body) {
  const auto size = static_cast<std::uint32_t>(body.size());
  out_.put(static_cast<char>(tag_type));
  put_be(out_, size, 3);
  // The low 24 bits go first and the top byte follows separately, so 16777216 ms (0x1000000) is
  // written as 00 00 00, then 01.
  put_be(out_, timestamp_ms & 0xFFFFFF, 3);
  out_.put(static_cast<char>((timestamp_ms >> 24) & 0xFF));  // TimestampExtended
  put_be(out_, 0, 3);                                        // StreamID
  out_.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
  // The trailing size counts the 11 tag header bytes (1+3+3+1+3) plus the body, so a 100-byte body
  // gives 111.
  put_be(out_, 11 + size, 4);
}

}  // namespace vexa::media

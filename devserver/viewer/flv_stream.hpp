#pragma once
// The bytes of an FLV stream as HTTP-FLV players read it: the file header, then tags, each
// followed by its size. Pure functions that append to a buffer.

#include <cstdint>
#include <span>
#include <vector>

namespace devserver::viewer {

enum class FlvTagType : std::uint8_t { audio = 8, video = 9, script = 18 };

/// "FLV", version 1, the audio/video flags, the header size and the first (zero) tag size.
void append_flv_header(std::vector<std::uint8_t>& out, bool has_audio, bool has_video);

/// One tag: type, body size, timestamp (24 bits and the high byte), stream id 0, body and the
/// tag's size. Bodies above 16 MiB cannot be written and are left out (false).
bool append_flv_tag(std::vector<std::uint8_t>& out, FlvTagType type, std::uint32_t timestamp_ms,
                    std::span<const std::uint8_t> body);

}  // namespace devserver::viewer

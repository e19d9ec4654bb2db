/*
 * Draws a stamped test picture into 4:2:0 planes and reads the stamp back from a received one.
 * draw_test_pattern paints in layers, bars, texture, box, block code and then digits, and later
 * layers cover earlier ones. read_pattern_stamp samples the block code and accepts it only if its
 * check byte matches; the RGBA overload first rebuilds a luma plane. Writer and reader share no
 * state but depend on the same cell size, bit order and checksum, so these must change together.
 * unwrap_stamp_clock then extends the 24-bit clock to a full time.
 */
#include "media/test_pattern.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace vexa::media {

namespace {

constexpr int code_columns = 14;
constexpr int code_rows = 4;
constexpr int code_bits = code_columns * code_rows;  // 24 frame + 24 clock + 8 check
constexpr std::uint8_t black_y = 16;
constexpr std::uint8_t white_y = 235;

int code_cell_size(int width, int height) {
  // A fortieth of the width, rounded down to a multiple of 8 and at least 8: 640 gives 16, 1280
  // gives 32. The loop below then shrinks it until the grid fits: at width 100, 8 x 14 = 112 is
  // too wide, so it becomes 7.
  int cell = std::max(8, width / 40 / 8 * 8);
  while (cell > 1 && (cell * code_columns > width || cell * code_rows > height)) --cell;
  return cell;
}

// CRC-8 with polynomial 0x07, top bit first, starting at 0.
std::uint8_t crc8(const std::uint8_t* data, int size) {
  std::uint8_t crc = 0;
  for (int i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b)
      crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
  }
  return crc;
}

// Big-endian, so frame 0x012345 starts the code with 01 23 45; the last byte is the checksum of
// the six before it.
std::array<std::uint8_t, 7> code_bytes(std::uint32_t frame24, std::uint32_t clock24) {
  std::array<std::uint8_t, 7> bytes{static_cast<std::uint8_t>(frame24 >> 16),
                                    static_cast<std::uint8_t>(frame24 >> 8),
                                    static_cast<std::uint8_t>(frame24),
                                    static_cast<std::uint8_t>(clock24 >> 16),
                                    static_cast<std::uint8_t>(clock24 >> 8),
                                    static_cast<std::uint8_t>(clock24),
                                    0};
  bytes[6] = crc8(bytes.data(), 6);
  return bytes;
}

// 5x7 glyphs, one byte per row, bit 4 the leftmost column.
struct Glyph {
  // For example, row 0x04 of '1' is 00100 in binary and sets only the middle column.
  char c;
  std::array<std::uint8_t, 7> rows;
};
constexpr std::array<Glyph, 14> glyphs{{
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {'#', {0x0A, 0x0A, 0x1F, 0x0A, 0x1F, 0x0A, 0x0A}},
    {' ', {0, 0, 0, 0, 0, 0, 0}},
}};

const Glyph* find_glyph(char c) {
  for (const auto& g : glyphs) {
    if (g.c == c) return &g;
  }
  return nullptr;
}

// Clamps both edges, so a rectangle that hangs over the border is cut and one wholly outside draws
// nothing. w must not be negative, or the range handed to std::fill would run backwards.
void fill_luma(const Yuv420View& p, int x, int y, int w, int h, std::uint8_t value) {
  const int x0 = std::clamp(x, 0, p.width), x1 = std::clamp(x + w, 0, p.width);
  const int y0 = std::clamp(y, 0, p.height), y1 = std::clamp(y + h, 0, p.height);
  for (int row = y0; row < y1; ++row)
    std::fill(p.y + row * p.y_stride + x0, p.y + row * p.y_stride + x1, value);
}

// Takes luma coordinates and halves them, the start rounded down and the end up, so that each
// touched pixel gets its colour: x 3 with w 3 fills chroma columns 1 and 2, which cover luma 2 to
// 5.
void fill_chroma(const Yuv420View& p, int x, int y, int w, int h, std::uint8_t u, std::uint8_t v) {
  const int cw = p.width / 2, ch = p.height / 2;
  const int x0 = std::clamp(x / 2, 0, cw), x1 = std::clamp((x + w + 1) / 2, 0, cw);
  const int y0 = std::clamp(y / 2, 0, ch), y1 = std::clamp((y + h + 1) / 2, 0, ch);
  for (int row = y0; row < y1; ++row) {
    std::fill(p.u + row * p.u_stride + x0, p.u + row * p.u_stride + x1, u);
    std::fill(p.v + row * p.v_stride + x0, p.v + row * p.v_stride + x1, v);
  }
}

void fill_rect(const Yuv420View& p, int x, int y, int w, int h, std::uint8_t yv, std::uint8_t u,
               std::uint8_t v) {
  fill_luma(p, x, y, w, h, yv);
  fill_chroma(p, x, y, w, h, u, v);
}

void draw_text(const Yuv420View& p, int x, int y, int scale, const std::string& text) {
  // Five glyph columns and one empty one.
  const int advance = 6 * scale;
  // The box leaves a margin of one scale unit on every side: 7 rows plus 2 make the 9. Neutral
  // chroma here lets the glyphs be drawn in luma alone.
  fill_rect(p, x - scale, y - scale, static_cast<int>(text.size()) * advance + scale, 9 * scale,
            black_y, 128, 128);
  for (char c : text) {
    // A character without a glyph leaves a blank of normal width.
    if (const Glyph* g = find_glyph(c)) {
      for (int row = 0; row < 7; ++row) {
        for (int col = 0; col < 5; ++col) {
          if (g->rows[row] & (0x10 >> col))
            fill_luma(p, x + col * scale, y + row * scale, scale, scale, white_y);
        }
      }
    }
    x += advance;
  }
}

std::string clock_text(std::uint64_t wall_clock_ms) {
  const std::time_t seconds = static_cast<std::time_t>(wall_clock_ms / 1000);
  std::tm tm{};
  // The digits show local time, while the block code carries bits of the epoch time. localtime_r
  // fills the caller's tm rather than a shared static one.
  localtime_r(&seconds, &tm);
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(wall_clock_ms % 1000));
  return buffer;
}

// A fixed mix of the coordinates, so the same frame number and picture size give the same texture
// on every run.
std::uint32_t texture_hash(std::uint32_t x, std::uint32_t y) {
  std::uint32_t h = x * 0x9E3779B1u ^ (y + 0x7F4A7C15u) * 0x85EBCA77u;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  return h;
}

}  // namespace

void draw_test_pattern(const Yuv420View& p, const PatternStamp& stamp) {
  struct Bar {
    std::uint8_t y, u, v;
  };
  static constexpr Bar bars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                 {106, 202, 222}, {81, 90, 240},  {41, 240, 110}};
  constexpr int bar_count = static_cast<int>(std::size(bars));
  for (int i = 0; i < bar_count; ++i) {
    // Each bar ends where the next starts and the last ends at the full width, so the division
    // leaves no gaps: for 640 the edges are 0, 91, 182 and so on up to 640.
    const int x0 = p.width * i / bar_count, x1 = p.width * (i + 1) / bar_count;
    fill_rect(p, x0, 0, x1 - x0, p.height, bars[i].y, bars[i].u, bars[i].v);
  }

  // Scrolling texture in the lower third: work for the encoder that grows with quality.
  const int band_top = p.height * 2 / 3 / 2 * 2;
  // Four pixels per frame is exactly one texture cell, so the pattern moves left by a whole cell
  // each time.
  const std::uint32_t shift = stamp.frame_number * 4;
  for (int row = band_top; row < p.height; ++row) {
    std::uint8_t* line = p.y + row * p.y_stride;
    for (int col = 0; col < p.width; ++col) {
      const std::uint32_t h = texture_hash((static_cast<std::uint32_t>(col) + shift) / 4,
                                           static_cast<std::uint32_t>(row) / 4);
      // The mask clears bit 6 and allows at most 191, so luma stays within 32 to 223.
      line[col] = static_cast<std::uint8_t>(32 + (h & 0xBF));
    }
  }
  // Removes the bar colours that still lie under the texture.
  fill_chroma(p, 0, band_top, p.width, p.height - band_top, 128, 128);

  // A box that crosses the picture once every four seconds at 30 fps.
  const int box = std::max(8, p.width / 8) / 2 * 2;
  const int travel = std::max(1, p.width - box);
  const int phase = static_cast<int>(stamp.frame_number % 120);
  // Runs right for phases 0 to 60 and back for the rest. At width 640 the box is 80 and the travel
  // 560, so phase 30 gives 280, phase 60 gives 560 and phase 90 gives 280 again. Rounding to even
  // keeps the edges on chroma samples.
  const int box_x = (phase < 60 ? phase : 120 - phase) * travel / 60 / 2 * 2;
  const int box_y = (p.height / 2 - box / 2) / 2 * 2;
  fill_rect(p, box_x, box_y, box, box, 235, 128, 128);
  fill_rect(p, box_x + box / 4, box_y + box / 4, box / 2, box / 2, 81, 90, 240);

  // Block code in the top-left corner, dark-on-light cells on a neutral background.
  const int cell = code_cell_size(p.width, p.height);
  const auto bytes = code_bytes(stamp.frame_number & 0xFFFFFF,
                                static_cast<std::uint32_t>(stamp.wall_clock_ms & 0xFFFFFF));
  fill_chroma(p, 0, 0, cell * code_columns, cell * code_rows, 128, 128);
  for (int bit = 0; bit < code_bits; ++bit) {
    // Top bit first, row by row: bit 17 is bit 6 of byte 2 and lands in column 3 of row 1.
    const bool one = (bytes[bit / 8] >> (7 - bit % 8)) & 1;
    fill_luma(p, (bit % code_columns) * cell, (bit / code_columns) * cell, cell, cell,
              one ? white_y : black_y);
  }

  // The same facts as digits under the code.
  const int scale = std::max(1, cell / 4);
  const int text_x = scale * 2;
  const int text_y = cell * code_rows + scale * 2;
  draw_text(p, text_x, text_y, scale, clock_text(stamp.wall_clock_ms));
  char counter[16];
  std::snprintf(counter, sizeof counter, "#%07u",
                static_cast<unsigned>(stamp.frame_number % 10000000));
  // Ten units down clears the nine-unit box of the clock line.
  draw_text(p, text_x, text_y + 10 * scale, scale, counter);
}

std::optional<ReadStamp> read_pattern_stamp(const std::uint8_t* luma, int stride, int width,
                                            int height) {
  // A smaller picture could not hold the grid even with cells of one pixel.
  if (!luma || width < code_columns || height < code_rows) return std::nullopt;
  const int cell = code_cell_size(width, height);
  // Averages only the middle of each cell, where blur from its neighbours is weakest: a cell of 16
  // is probed over 8x8 pixels, 4 in from its edge.
  const int probe = std::max(1, cell / 2);
  std::array<std::uint8_t, 7> bytes{};
  for (int bit = 0; bit < code_bits; ++bit) {
    const int x0 = (bit % code_columns) * cell + (cell - probe) / 2;
    const int y0 = (bit / code_columns) * cell + (cell - probe) / 2;
    int sum = 0;
    for (int y = y0; y < y0 + probe; ++y) {
      for (int x = x0; x < x0 + probe; ++x) sum += luma[y * stride + x];
    }
    // The threshold is (16 + 235) / 2 = 125, midway between the two levels.
    if (sum / (probe * probe) > (black_y + white_y) / 2)
      bytes[bit / 8] |= static_cast<std::uint8_t>(1 << (7 - bit % 8));
  }
  if (crc8(bytes.data(), 6) != bytes[6]) return std::nullopt;
  ReadStamp stamp;
  stamp.frame_number_low24 = (bytes[0] << 16) | (bytes[1] << 8) | bytes[2];
  stamp.wall_clock_ms_low24 = (bytes[3] << 16) | (bytes[4] << 8) | bytes[5];
  return stamp;
}

std::optional<ReadStamp> read_pattern_stamp(const platform::Picture& picture) {
  // Makes sure that the loop below cannot read past the end of rgba.
  if (picture.width <= 0 || picture.height <= 0 ||
      picture.rgba.size() < static_cast<std::size_t>(picture.width) * picture.height * 4) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> luma(static_cast<std::size_t>(picture.width) * picture.height);
  for (std::size_t i = 0; i < luma.size(); ++i) {
    // Full white comes out as 235 and black as 16, the levels the block code was drawn with, so
    // the luma reader's threshold fits here too. Alpha is ignored.
    const std::uint8_t* px = &picture.rgba[i * 4];
    // Studio-range luma, as the encoder saw it.
    luma[i] =
        static_cast<std::uint8_t>(16 + (65.738 * px[0] + 129.057 * px[1] + 25.064 * px[2]) / 256);
  }
  return read_pattern_stamp(luma.data(), picture.width, picture.width, picture.height);
}

std::uint64_t unwrap_stamp_clock(std::uint32_t stamp_low24, std::uint64_t now_ms) {
  constexpr std::uint64_t span = 1u << 24;
  const std::uint64_t base = now_ms & ~(span - 1);
  // Puts the stamp into the current 2^24 ms span. This misses when the low bits have wrapped
  // since: at now 0x2000005, stamp 0xFFFFFE first gives 0x2FFFFFE, and the candidate one span
  // lower, 0x1FFFFFE, wins at a distance of 7.
  std::uint64_t best = base | (stamp_low24 & (span - 1));
  for (std::uint64_t candidate : {best - span, best + span}) {
    auto distance = [now_ms](std::uint64_t v) { return v > now_ms ? v - now_ms : now_ms - v; };
    // When best is smaller than a span, best - span wraps round to a huge number, and the first
    // test rejects it.
    if (candidate <= best + span && distance(candidate) < distance(best)) best = candidate;
  }
  return best;
}

}  // namespace vexa::media

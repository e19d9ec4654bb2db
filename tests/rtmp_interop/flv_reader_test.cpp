/*
 * Checks an incremental FLV parser against files built in memory. The put helpers write the
 * container's byte layout, and one sample file is fed in different pieces, each run having to
 * yield the same tags. Damaged or shortened variants then check which error appears, and whether
 * it comes while feeding or only at finish. The sample and its expected tags are written
 * separately and must be changed together.
 */
#include "platform/qt/rtmp/flv_reader.hpp"

#include <gtest/gtest.h>

namespace {

using vexa::platform::qt::FlvError;
using vexa::platform::qt::FlvReader;
using vexa::platform::qt::FlvTag;
using Bytes = std::vector<std::uint8_t>;

// Big-endian, as FLV stores its integers: 13 becomes 00 00 00 0D.
void put32(Bytes& b, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
}

// Sizes and timestamps are 24-bit, high byte first, but the timestamp's top 8 bits follow its low
// 24. So 0x01020304 is written 02 03 04 01, and a reader that ignores the extension would return
// 0x020304.
void put_tag(Bytes& b, std::uint8_t type, std::uint32_t ts, const Bytes& body) {
  b.push_back(type);
  const auto n = static_cast<std::uint32_t>(body.size());
  b.push_back(static_cast<std::uint8_t>(n >> 16));
  b.push_back(static_cast<std::uint8_t>(n >> 8));
  b.push_back(static_cast<std::uint8_t>(n));
  b.push_back(static_cast<std::uint8_t>(ts >> 16));
  b.push_back(static_cast<std::uint8_t>(ts >> 8));
  b.push_back(static_cast<std::uint8_t>(ts));
  b.push_back(static_cast<std::uint8_t>(ts >> 24));  // timestamp extension
  b.insert(b.end(), {0, 0, 0});
  b.insert(b.end(), body.begin(), body.end());
  // The trailing size covers the 11 header bytes plus the body: 311 for a 300-byte body.
  put32(b, 11 + n);
}

// Header with a 4-byte extension after it (data offset 13), four tags of which one (type 7)
// is of a kind the reader skips, one with an empty body, one past 2^24 ms.
Bytes sample_file() {
  Bytes b = {'F', 'L', 'V', 1, 0x05};
  // The data offset counts from the file start: 9 header bytes plus the 4 extension bytes below
  // make 13.
  put32(b, 13);
  b.insert(b.end(), {0xEE, 0xEE, 0xEE, 0xEE});
  // The size field before the first tag is zero, as there is no previous tag.
  put32(b, 0);
  put_tag(b, 18, 0, {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'});
  put_tag(b, 9, 0, {0x17, 0x00, 0, 0, 0, 1, 2, 3});
  put_tag(b, 7, 5, {9, 9, 9});
  put_tag(b, 8, 0x01020304, {});
  put_tag(b, 9, 40, Bytes(300, 0x27));
  return b;
}

std::vector<FlvTag> expected_tags() {
  return {
      {18, 0, {0x02, 0x00, 0x0A, 'o', 'n', 'M', 'e', 't', 'a', 'D', 'a', 't', 'a'}},
      {9, 0, {0x17, 0x00, 0, 0, 0, 1, 2, 3}},
      {8, 0x01020304, {}},
      {9, 40, Bytes(300, 0x27)},
  };
}

void expect_same(const std::vector<FlvTag>& got, const std::vector<FlvTag>& want,
                 const std::string& where) {
  // Stops here on a count mismatch, since the loop would index past the end of a shorter result.
  // It leaves only this helper; the calling test goes on.
  ASSERT_EQ(got.size(), want.size()) << where;
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << where << " tag " << i;
    EXPECT_EQ(got[i].timestamp_ms, want[i].timestamp_ms) << where << " tag " << i;
    EXPECT_EQ(got[i].body, want[i].body) << where << " tag " << i;
  }
}

TEST(FlvReader, SameTagsWhateverTheSplit) {
  const Bytes file = sample_file();
  // Both ends are included, so one of the two feeds is empty at cut 0 and at the full size; an
  // empty feed must be harmless.
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    FlvReader reader;
    std::vector<FlvTag> tags;
    const std::span<const std::uint8_t> all(file);
    ASSERT_EQ(reader.feed(all.first(cut), tags), FlvError::none);
    // Appends to the same vector, so a tag split by the cut must appear once, when its remainder
    // arrives.
    ASSERT_EQ(reader.feed(all.subspan(cut), tags), FlvError::none);
    EXPECT_EQ(reader.finish(), FlvError::none);
    EXPECT_TRUE(reader.has_audio() && reader.has_video());
    expect_same(tags, expected_tags(), "cut at " + std::to_string(cut));
  }
  FlvReader reader;
  std::vector<FlvTag> tags;
  for (std::uint8_t byte : file) ASSERT_EQ(reader.feed({&byte, 1}, tags), FlvError::none);
  expect_same(tags, expected_tags(), "byte by byte");
}

TEST(FlvReader, BadFilesFailAndStayFailed) {
  // Malformed input fails in feed, and finish repeats that error. Input that merely stops early
  // feeds without error, and only finish can tell that it is truncated.
  struct Case {
    const char* name;
    Bytes bytes;
    std::size_t max_tag;
    FlvError feed_error;
    FlvError finish_error;
  };
  Bytes bad_offset = {'F', 'L', 'V', 1, 5, 0, 0, 0, 8};
  Bytes encrypted = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  // 0x20 is the filter bit on top of video type 9, giving 0x29, which marks the tag as encrypted.
  put_tag(encrypted, 0x20 | 9, 0, {1});
  Bytes big = {'F', 'L', 'V', 1, 5, 0, 0, 0, 9, 0, 0, 0, 0};
  put_tag(big, 9, 0, Bytes(100, 0));
  const Bytes file = sample_file();
  // Cutting 20 bytes removes the last size field and 16 body bytes, so the tag is incomplete.
  // Cutting just the 4 size bytes leaves it whole, and finish accepts that.
  const std::vector<Case> cases = {
      {"not flv",
       {'F', 'L', 'X', 1, 5, 0, 0, 0, 9},
       0xFFFFFF,
       FlvError::bad_signature,
       FlvError::bad_signature},
      {"version 2",
       {'F', 'L', 'V', 2, 5, 0, 0, 0, 9},
       0xFFFFFF,
       FlvError::bad_signature,
       FlvError::bad_signature},
      {"offset 8", bad_offset, 0xFFFFFF, FlvError::bad_header, FlvError::bad_header},
      {"encrypted", encrypted, 0xFFFFFF, FlvError::encrypted_tag, FlvError::encrypted_tag},
      {"too large", big, 99, FlvError::tag_too_large, FlvError::tag_too_large},
      {"empty", {}, 0xFFFFFF, FlvError::none, FlvError::truncated},
      {"cut in header", Bytes(file.begin(), file.begin() + 5), 0xFFFFFF, FlvError::none,
       FlvError::truncated},
      {"cut in extension", Bytes(file.begin(), file.begin() + 11), 0xFFFFFF, FlvError::none,
       FlvError::truncated},
      {"cut in tag", Bytes(file.begin(), file.end() - 20), 0xFFFFFF, FlvError::none,
       FlvError::truncated},
      {"no last size", Bytes(file.begin(), file.end() - 4), 0xFFFFFF, FlvError::none,
       FlvError::none},
  };
  for (const auto& c : cases) {
    FlvReader reader(c.max_tag);
    std::vector<FlvTag> tags;
    EXPECT_EQ(reader.feed(c.bytes, tags), c.feed_error) << c.name;
    EXPECT_EQ(reader.finish(), c.finish_error) << c.name;
    if (c.feed_error != FlvError::none) {
      // A valid file fed after the failure must return the first error and add no tags; the reader
      // doesn't resynchronise.
      EXPECT_EQ(reader.feed(file, tags), c.feed_error) << c.name << ": stays failed";
      EXPECT_TRUE(tags.empty()) << c.name;
    }
  }
}

}  // namespace

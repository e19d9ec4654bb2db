/*
 * Checks RTMP chunk writing and reading against hand-worked bytes, by passing the writer's output
 * through the reader, and with streams that break the rules. build_scenario() writes messages and
 * notes what should come out; read_all() cuts a stream into steps and feeds it to a ChunkReader,
 * whose messages land in Collector. Collector calls back into the reader on chunk size and abort
 * messages, so these take effect in the middle of a feed(). Writer and reader both remember the
 * last header of each csid, so the order of messages decides which bytes are right.
 */
#include <gtest/gtest.h>

#include "rtmp/chunk.hpp"
#include "test_util.hpp"

namespace rtmp {
namespace {

using test::Bytes;
using test::hex;

struct Received {
  std::uint32_t csid;
  MessageHeader header;
  Bytes payload;
  bool operator==(const Received& o) const {
    return csid == o.csid && header.type_id == o.header.type_id &&
           header.timestamp_ms == o.header.timestamp_ms && header.stream_id == o.header.stream_id &&
           payload == o.payload;
  }
};

// Used by gtest when a comparison fails. It gives the payload's size and not its bytes, to keep
// long lists readable.
std::ostream& operator<<(std::ostream& os, const Received& r) {
  return os << "csid " << r.csid << " type " << int(r.header.type_id) << " ts "
            << r.header.timestamp_ms << " msid " << r.header.stream_id << " len "
            << r.payload.size();
}

// Collects messages and applies Set Chunk Size / Abort the way a session does.
struct Collector final : MessageSink {
  // Must be set before the first feed(), since on_message calls through it.
  ChunkReader* reader = nullptr;
  std::vector<Received> messages;
  std::error_code on_message(const MessageView& m) override {
    // The view's bytes are copied, so a record does not depend on the reader's buffer. Control
    // messages are recorded as well and have to appear in expected lists.
    messages.push_back({m.csid, m.header, Bytes(m.payload.begin(), m.payload.end())});
    // Type 1 carries the new chunk size in four bytes, highest first: 00 00 00 40 is 64. A refused
    // size is returned as an error, which ends the feed.
    if (m.header.type_id == 1 && m.payload.size() == 4) {
      return reader->set_chunk_size((std::uint32_t{m.payload[0]} << 24) | (m.payload[1] << 16) |
                                    (m.payload[2] << 8) | m.payload[3]);
    }
    // The id fills four bytes; the last one is enough for the csid 7 used here.
    if (m.header.type_id == 2 && m.payload.size() == 4) reader->abort(m.payload[3]);
    return {};
  }
};

std::vector<Received> read_all(const Bytes& stream, std::size_t step,
                               std::error_code* error = nullptr, ChunkLimits limits = {}) {
  ChunkReader reader(limits);
  Collector sink;
  sink.reader = &reader;
  std::error_code ec;
  // Stops at the first error. The last piece may be shorter: 10 bytes in steps of 7 go in as 7 and
  // 3. Messages completed before an error are still returned.
  for (std::size_t pos = 0; pos < stream.size() && !ec; pos += step) {
    const std::size_t n = std::min(step, stream.size() - pos);
    ec = reader.feed(std::span(stream.data() + pos, n), sink);
  }
  if (error) *error = ec;
  return sink.messages;
}

Bytes payload(std::size_t n, std::uint8_t seed) {
  Bytes b(n);
  // The bytes depend on their position, so a lost, repeated or swapped chunk changes the payload,
  // and the seed tells messages apart.
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(seed + i * 7);
  return b;
}

TEST(ChunkWriter, MatchesWorkedBytes) {
  ChunkWriter w;
  Bytes out;
  // 02 is fmt 0 on csid 2, then three bytes of timestamp, three of length (4), the type 01 and
  // four of stream id, followed by the payload.
  ASSERT_FALSE(w.write(2, {1, 0, 0}, hex("00 00 10 00"), out));
  EXPECT_EQ(out, hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 10 00"));

  out.clear();
  const Bytes body =
      hex("02 00 07 70 75 62 6C 69 73 68 00 00 00 00 00 00 00 00 00 05 02 00 03 63 61 6D 02 00 04 "
          "6C 69 76 65");
  ASSERT_FALSE(w.write(4, {20, 0, 1}, body, out));
  // The length 21 is 33 in decimal. The stream id is stored lowest byte first, unlike the other
  // fields, so 1 is 01 00 00 00.
  Bytes expected = hex("04 00 00 00 00 00 21 14 01 00 00 00");
  expected.insert(expected.end(), body.begin(), body.end());
  EXPECT_EQ(out, expected);

  // Next message on csid 3 of a different length: fmt 1.
  out.clear();
  ASSERT_FALSE(w.write(3, {20, 0, 0}, Bytes(58, 0), out));
  out.clear();
  ASSERT_FALSE(w.write(3, {20, 0, 0}, Bytes(25, 0), out));
  // 43 is fmt 1 on csid 3. This form leaves out the stream id and takes it from the message
  // before, so the header is 8 bytes, with length 19 (25).
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), hex("43 00 00 00 00 00 19 14"));
}

TEST(ChunkWriter, PicksShortestHeaderAndBasicHeaderForms) {
  ChunkWriter w;
  Bytes out;
  ASSERT_FALSE(w.write(6, {8, 0, 1}, Bytes(10, 1), out));   // fmt 0
  ASSERT_FALSE(w.write(6, {8, 20, 1}, Bytes(10, 1), out));  // fmt 2 (delta 20)
  ASSERT_FALSE(w.write(6, {8, 40, 1}, Bytes(10, 1), out));  // fmt 3 (same delta)
  ASSERT_FALSE(w.write(6, {8, 50, 1}, Bytes(11, 1), out));  // fmt 1 (length changed)
  ASSERT_FALSE(w.write(6, {8, 10, 1}, Bytes(11, 1), out));  // fmt 0 (backwards)
  ASSERT_FALSE(w.write(6, {8, 20, 2}, Bytes(11, 1), out));  // fmt 0 (other msid)
  // Header plus payload: fmt 0, 1, 2 and 3 take 12, 8, 4 and 1 bytes, the basic header byte
  // included.
  const std::size_t sizes[] = {12 + 10, 4 + 10, 1 + 10, 8 + 11, 12 + 11, 12 + 11};
  std::size_t pos = 0;
  const std::uint8_t fmts[] = {0, 2, 3, 1, 0, 0};
  for (int i = 0; i < 6; ++i) {
    // The top two bits of a chunk's first byte hold its fmt.
    EXPECT_EQ(out[pos] >> 6, fmts[i]) << i;
    pos += sizes[i];
  }
  EXPECT_EQ(pos, out.size());

  out.clear();
  // Ids from 320 up take two extra bytes holding csid - 64, lowest first: 365 - 64 = 301 = 0x012D,
  // so 2D 01. For 64 to 319 one byte is enough: 100 - 64 = 36 = 0x24.
  ASSERT_FALSE(w.write(365, {8, 0, 1}, Bytes(1, 1), out));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 3), hex("01 2D 01"));
  out.clear();
  ASSERT_FALSE(w.write(100, {8, 0, 1}, Bytes(1, 1), out));
  EXPECT_EQ(Bytes(out.begin(), out.begin() + 2), hex("00 24"));
  // Ids 0 and 1 are the marks for the longer header forms, so 2 is the lowest usable one.
  EXPECT_EQ(w.write(1, {8, 0, 1}, Bytes(1, 1), out), Error::invalid_argument);
  // One byte more than the 24-bit length field can state.
  EXPECT_EQ(w.write(3, {8, 0, 1}, Bytes(0x1000000, 1), out), Error::invalid_argument);
}

// A stream that exercises every header form, extended timestamps on fmt 0/1/2/3
// continuations and new messages, 2- and 3-byte csids, interleaving, chunk size changes
// and zero-length messages.
struct Scenario {
  Bytes stream;
  std::vector<Received> expected;
};

Scenario build_scenario() {
  Scenario s;
  ChunkWriter w;
  // Writes a message and records it as expected in one step, so the stream and the list cannot
  // drift apart.
  auto put = [&](std::uint32_t csid, MessageHeader h, Bytes p) {
    EXPECT_FALSE(w.write(csid, h, p, s.stream));
    s.expected.push_back({csid, h, std::move(p)});
  };
  put(3, {20, 0, 0}, payload(300, 1));  // 3 chunks at 128
  put(6, {8, 0, 1}, payload(50, 2));
  put(6, {8, 23, 1}, payload(50, 3));                      // fmt 2
  put(6, {8, 46, 1}, payload(50, 4));                      // fmt 3 new message
  put(7, {9, 0x1000000, 1}, payload(400, 5));              // extended fmt 0, continuations
  put(7, {9, 0x1000000 + 0x1000000, 1}, payload(400, 6));  // extended delta, fmt 3 new message
  put(7, {9, 0x3000000, 1}, payload(10, 7));               // fmt 3 with extended delta again
  // 320 - 64 = 256 no longer fits in one byte, which makes this the first id that needs the long
  // form.
  put(320, {18, 5, 1}, payload(200, 8));                   // 3-byte csid
  put(70, {18, 5, 1}, {});                                 // 2-byte csid, empty message
  put(70, {18, 5, 1}, {});                                 // fmt 3 empty message
  Bytes size = hex("00 00 00 40");                         // Set Chunk Size 64
  put(2, {1, 0, 0}, size);
  // The writer changes right after the message that announces it, as the reader does when
  // Collector sees it. Moving this line would make the two disagree on where chunks end: the next
  // 200 bytes go out as 64 + 64 + 64 + 8.
  w.set_chunk_size(64);
  put(3, {20, 0, 0}, payload(200, 9));
  put(6, {8, 0xFFFFFF, 1}, payload(130, 10));  // boundary: exactly FFFFFF is extended
  return s;
}

TEST(ChunkReader, WholeSplitAndByteAtATimeAgree) {
  const Scenario s = build_scenario();
  std::error_code ec;
  EXPECT_EQ(read_all(s.stream, s.stream.size(), &ec), s.expected);
  EXPECT_FALSE(ec);
  EXPECT_EQ(read_all(s.stream, 1, &ec), s.expected);
  EXPECT_FALSE(ec);
  // Splits the stream at each inner position, so every header field and payload is cut once. The
  // reader is new each time, because the stream changes its chunk size.
  for (std::size_t cut = 1; cut < s.stream.size(); ++cut) {
    ChunkReader reader;
    Collector sink;
    sink.reader = &reader;
    ASSERT_FALSE(reader.feed(std::span(s.stream.data(), cut), sink)) << cut;
    ASSERT_FALSE(reader.feed(std::span(s.stream.data() + cut, s.stream.size() - cut), sink)) << cut;
    ASSERT_EQ(sink.messages, s.expected) << "split at " << cut;
  }
}

TEST(ChunkReader, InterleavedChunkStreamsAndAbort) {
  // csid 6 message of 200 bytes, interleaved with a 10-byte message on csid 3 after its
  // first chunk; then csid 7 starts, is aborted, and starts again.
  const Bytes a = payload(200, 1);
  Bytes st = hex("06 00 00 0A 00 00 C8 08 01 00 00 00");
  // 128 is the chunk size until a message changes it. The remaining 72 bytes follow after C6,
  // which is fmt 3 on csid 6.
  st.insert(st.end(), a.begin(), a.begin() + 128);
  Bytes cmd = hex("03 00 00 00 00 00 0A 14 00 00 00 00");
  cmd.resize(cmd.size() + 10, 0x55);
  st.insert(st.end(), cmd.begin(), cmd.end());
  st.push_back(0xC6);
  st.insert(st.end(), a.begin() + 128, a.end());
  // Announces 256 bytes (00 01 00) but sends only 128, so the message is still open when the abort
  // for csid 7 arrives.
  Bytes part = hex("07 00 00 00 00 01 00 09 01 00 00 00");
  part.resize(part.size() + 128, 0x77);
  st.insert(st.end(), part.begin(), part.end());
  const Bytes abort = hex("02 00 00 00 00 00 04 02 00 00 00 00 00 00 00 07");
  st.insert(st.end(), abort.begin(), abort.end());
  // An abort drops the collected payload but not the remembered header, so fmt 1 is still allowed
  // and its delta 5 counts from timestamp 0.
  Bytes again = hex("47 00 00 05 00 00 03 09 AA BB CC");  // fmt 1 on csid 7, new 3-byte message
  st.insert(st.end(), again.begin(), again.end());

  for (std::size_t step : {std::size_t{1}, std::size_t{7}, st.size()}) {
    std::error_code ec;
    const auto got = read_all(st, step, &ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(got.size(), 4u);
    // Messages come out in the order they are completed, so the short one on csid 3 precedes the
    // one on csid 6 that began earlier.
    EXPECT_EQ(got[0].csid, 3u);
    EXPECT_EQ(got[1].payload, a);
    EXPECT_EQ(got[1].header.timestamp_ms, 10u);
    EXPECT_EQ(got[2].header.type_id, 2);
    EXPECT_EQ(got[3].payload, hex("AA BB CC"));
    EXPECT_EQ(got[3].header.timestamp_ms, 5u);
  }
}

TEST(ChunkReader, ToleratesContinuationsWithoutExtendedTimestamp) {
  // Old senders: fmt 0 with extended timestamp, continuation fmt 3 without the 4 bytes.
  const Bytes p = payload(200, 3);
  Bytes st = hex("06 FF FF FF 00 00 C8 08 01 00 00 00 01 00 00 00");
  st.insert(st.end(), p.begin(), p.begin() + 128);
  // The next bytes are payload, 83 8A 91 98, where other senders repeat the timestamp 01 00 00 00.
  // Only their value tells the two apart. The steps of 1 and 3 below also split these four bytes.
  st.push_back(0xC6);
  st.insert(st.end(), p.begin() + 128, p.end());
  for (std::size_t step : {std::size_t{1}, std::size_t{3}, st.size()}) {
    std::error_code ec;
    const auto got = read_all(st, step, &ec);
    ASSERT_FALSE(ec);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].payload, p);
    EXPECT_EQ(got[0].header.timestamp_ms, 0x01000000u);
  }
}

TEST(ChunkReader, ViolationsEndWithTheirError) {
  ChunkLimits small;
  small.max_message_bytes = 1000;
  small.max_buffered_bytes = 1500;
  small.max_chunk_streams = 3;
  Bytes many;
  // Four csids, 3 to 6, against a limit of three. Each message is complete with its single byte,
  // so nothing stays buffered and only the count can fail.
  for (std::uint8_t c = 3; c < 7; ++c) {
    const Bytes h = {c, 0, 0, 0, 0, 0, 1, 8, 0, 0, 0, 0, 0};
    many.insert(many.end(), h.begin(), h.end());
  }
  // Two unfinished 1000-byte messages: 2000 buffered bytes against a cap of 1500.
  Bytes two_partials = hex("03 00 00 00 00 03 E8 08 00 00 00 00");
  two_partials.resize(two_partials.size() + 128, 1);
  // Only one payload byte follows, so 129 bytes have really arrived. The error is still due,
  // because the cap counts the announced lengths, 1000 + 1000.
  const Bytes second = hex("04 00 00 00 00 03 E8 08 00 00 00 00 00");
  two_partials.insert(two_partials.end(), second.begin(), second.end());
  // The first two cases use short headers on a csid with no earlier message to fill them in. 04 00
  // is 1024, above the limit of 1000. The chunk size errors reach read_all() through Collector's
  // return value.
  const struct {
    const char* name;
    Bytes bytes;
    Error error;
  } cases[] = {
      {"fmt 1 first", hex("43 00 00 00 00 00 01 08 00"), Error::chunk_missing_header},
      {"fmt 3 first", hex("C3 00"), Error::chunk_missing_header},
      {"message above cap", hex("03 00 00 00 00 04 00 08 00 00 00 00"), Error::message_too_large},
      {"buffered above cap", two_partials, Error::memory_limit},
      {"too many chunk streams", many, Error::too_many_chunk_streams},
      {"chunk size zero", hex("02 00 00 00 00 00 04 01 00 00 00 00 00 00 00 00"),
       Error::chunk_size_out_of_range},
      {"chunk size bit 31", hex("02 00 00 00 00 00 04 01 00 00 00 00 80 00 00 80"),
       Error::chunk_size_out_of_range},
  };
  for (const auto& c : cases) {
    // The error must be the same whether the bytes come singly or all at once.
    for (std::size_t step : {std::size_t{1}, c.bytes.size()}) {
      std::error_code ec;
      read_all(c.bytes, step, &ec, small);
      EXPECT_EQ(ec, c.error) << c.name << " step " << step;
    }
  }
}

TEST(ChunkReader, CountsBytesAndStaysFailed) {
  ChunkReader reader;
  Collector sink;
  sink.reader = &reader;
  const Bytes bad = hex("C3 00");
  EXPECT_EQ(reader.feed(bad, sink), Error::chunk_missing_header);
  // This is a valid empty message on its own, so the repeated error shows that the reader
  // remembers its failure.
  EXPECT_EQ(reader.feed(hex("03 00 00 00 00 00 00 08 00 00 00 00"), sink),
            Error::chunk_missing_header);
  EXPECT_TRUE(sink.messages.empty());
  // Both bytes of the failing feed count, though the first one was already wrong; the 12 bytes
  // offered afterwards do not.
  EXPECT_EQ(reader.bytes_received(), 2u);
}

}  // namespace
}  // namespace rtmp

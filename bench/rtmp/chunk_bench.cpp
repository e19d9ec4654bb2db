// Chunk layer throughput: encoding media messages and decoding the resulting stream.

#include <benchmark/benchmark.h>

#include <vector>

#include "rtmp/chunk.hpp"
#include "rtmp/client_session.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A second of 1 Mbit/s video at 30 fps plus audio, as message sizes (bytes).
std::vector<std::size_t> media_sizes() {
  // Even indexes are video and odd ones audio; the benchmarks rely on this through i % 2. The
  // total is 40000 + 29 * 2800 + 30 * 180 = 126600 bytes, about 1.01 Mbit.
  std::vector<std::size_t> sizes;
  for (int i = 0; i < 30; ++i) {
    sizes.push_back(i == 0 ? 40000 : 2800);  // key frame then inter frames
    sizes.push_back(180);                    // audio
  }
  return sizes;
}

void BM_ChunkEncode(benchmark::State& state) {
  const auto chunk_size = static_cast<std::uint32_t>(state.range(0));
  const auto sizes = media_sizes();
  // As long as the largest message, so each send can take a prefix of this one buffer. A larger
  // entry in media_sizes() needs a larger payload here.
  const Bytes payload(40000, 0x5A);
  // The writer and the timestamp live across iterations, so later passes continue one stream
  // instead of starting a new one.
  rtmp::ChunkWriter writer;
  writer.set_chunk_size(chunk_size);
  Bytes out;
  out.reserve(1 << 20);
  std::uint32_t ts = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    out.clear();
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool video = i % 2 == 0;
      const auto n = sizes[i];
      (void)writer.write(video ? 7 : 6, {static_cast<std::uint8_t>(video ? 9 : 8), ts, 1},
                         std::span(payload.data(), n), out);
      // The step follows the video frame, so the audio after it already carries the new time:
      // video 0, audio 33, video 33, audio 66. One pass advances the clock by 990.
      if (video) ts += 33;
      // Message payload only; chunk headers are not counted. The decode benchmark counts whole
      // stream bytes, so the two rates have different bases.
      bytes += n;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ChunkEncode)->Arg(128)->Arg(4096);

struct CountingSink final : rtmp::MessageSink {
  std::size_t bytes = 0;
  std::error_code on_message(const rtmp::MessageView& m) override {
    bytes += m.payload.size();
    return {};
  }
};

// The stream is built once, outside the timing, and holds four rounds of media_sizes(). The
// arguments are the chunk size and the bytes handed over per feed() call.
void BM_ChunkDecode(benchmark::State& state) {
  const auto chunk_size = static_cast<std::uint32_t>(state.range(0));
  const std::size_t read_size = static_cast<std::size_t>(state.range(1));
  const auto sizes = media_sizes();
  const Bytes payload(40000, 0x5A);
  rtmp::ChunkWriter writer;
  Bytes stream;
  // Announce the chunk size in the stream itself, as a peer would.
  const Bytes size_msg = {
      static_cast<std::uint8_t>(chunk_size >> 24), static_cast<std::uint8_t>(chunk_size >> 16),
      static_cast<std::uint8_t>(chunk_size >> 8), static_cast<std::uint8_t>(chunk_size)};
  (void)writer.write(2, {1, 0, 0}, size_msg, stream);
  // Switched only after the announcement is written, because the reader also changes size only
  // once it has received that message.
  writer.set_chunk_size(chunk_size);
  std::uint32_t ts = 0;
  for (int second = 0; second < 4; ++second) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool video = i % 2 == 0;
      (void)writer.write(video ? 7 : 6, {static_cast<std::uint8_t>(video ? 9 : 8), ts, 1},
                         std::span(payload.data(), sizes[i]), stream);
      if (video) ts += 33;
    }
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new reader per pass begins in the state the stream was written for, before any chunk size
    // was announced.
    rtmp::ChunkReader reader;
    struct Sink final : rtmp::MessageSink {
      rtmp::ChunkReader* reader;
      std::size_t bytes = 0;
      std::error_code on_message(const rtmp::MessageView& m) override {
        // The size must be applied inside the callback, before the reader goes on to the chunks
        // behind this message. The four bytes are big-endian: 4096 arrives as 0, 0, 16, 0.
        if (m.header.type_id == 1) {
          return reader->set_chunk_size((std::uint32_t{m.payload[0]} << 24) | (m.payload[1] << 16) |
                                        (m.payload[2] << 8) | m.payload[3]);
        }
        bytes += m.payload.size();
        return {};
      }
    } sink;
    sink.reader = &reader;
    // The last slice is whatever remains. With 1460-byte reads a full 4096-byte chunk spans at
    // least three calls, so the reader has to carry partial chunks over; a 16384-byte read can
    // hold several.
    for (std::size_t pos = 0; pos < stream.size(); pos += read_size) {
      (void)reader.feed(std::span(stream.data() + pos, std::min(read_size, stream.size() - pos)),
                        sink);
    }
    benchmark::DoNotOptimize(sink.bytes);
    bytes += stream.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  state.counters["stream_bytes"] = static_cast<double>(stream.size());
}
BENCHMARK(BM_ChunkDecode)->Args({128, 16384})->Args({4096, 16384})->Args({4096, 1460});

// The whole client send path: session bookkeeping, chunking and taking the output.
void BM_SessionSendMedia(benchmark::State& state) {
  rtmp::ClientConfig config;
  // The plain handshake is what lets the simple echo below stand in for a server.
  config.handshake = rtmp::HandshakeKind::plain;
  rtmp::ClientSession client(config);
  client.start();
  // Complete the handshake with a plain echo server reply.
  Bytes hello = client.take_output();
  Bytes reply;
  reply.reserve(1 + 2 * 1536);
  reply.push_back(3);
  reply.resize(1 + 1536, 0);
  // The reply is the version byte, 1536 zero bytes, then the client's own block without its
  // leading version byte.
  reply.insert(reply.end(), hello.begin() + 1, hello.end());
  client.receive(reply);
  (void)client.take_output();
  // Pretend createStream was answered: a _result for txn 1 carrying stream id 1.
  const double txn = client.create_stream();
  {
    // The answer can only be built after create_stream(), as it must repeat that call's
    // transaction number.
    rtmp::ChunkWriter w;
    Bytes body;
    const std::vector<rtmp::amf::Value> v = {"_result", txn, nullptr, 1};
    rtmp::amf::encode_amf0(v, body);
    Bytes msg;
    (void)w.write(3, {20, 0, 0}, body, msg);
    client.receive(msg);
    while (client.poll_event()) {
    }
  }
  (void)client.set_chunk_size(4096);
  const auto sizes = media_sizes();
  const Bytes payload(40000, 0x5A);
  Bytes out;
  std::uint32_t ts = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const bool video = i % 2 == 0;
      const auto body = std::span(payload.data(), sizes[i]);
      (void)(video ? client.send_video(1, ts, body) : client.send_audio(1, ts, body));
      if (video) ts += 33;
      bytes += sizes[i];
    }
    // Taking the output on each pass makes it part of the measured cost and keeps sent media from
    // piling up in the session.
    client.take_output(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_SessionSendMedia);

}  // namespace

// Chunk stream reader and writer.

#include "rtmp/chunk.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "rtmp/byte_io.hpp"

namespace rtmp {

using namespace rtmp::bytes;

namespace {

// A 24-bit timestamp field with this value means that the real one follows in 4 extra bytes, so
// 0xFFFFFF itself must also be sent in the extended form.
constexpr std::uint32_t ts_escape = 0xFFFFFF;
// Upper bound for one chunk header; it sizes the reader's gathering buffer and the writer's
// scratch array.
constexpr std::size_t max_header = 18;
constexpr std::size_t max_kept_buffer = std::size_t{256} << 10;
constexpr std::size_t initial_reserve = std::size_t{64} << 10;  // 3 basic + 11 message + 4 extended
// Indexed by fmt: 0 carries timestamp, length, type and stream id, 1 drops the stream id, 2 keeps
// only the timestamp delta, and 3 takes everything from the previous header of its chunk stream.
constexpr std::array<std::uint8_t, 4> message_header_size = {11, 7, 3, 0};

// The low 6 bits are the id itself unless they are 0 or 1, which announce one or two further id
// bytes.
std::size_t basic_size(std::uint8_t first) {
  const std::uint8_t low = first & 0x3F;
  return low == 0 ? 2 : low == 1 ? 3 : 1;
}

// The longer forms store the id minus 64, low byte first: 01 00 01 gives 64 + 0 + 256 = 320. The
// caller must already have basic_size bytes at p.
std::uint32_t basic_csid(const std::uint8_t* p) {
  const std::uint8_t low = p[0] & 0x3F;
  if (low == 0) return 64u + p[1];
  if (low == 1) return 64u + p[1] + (std::uint32_t{p[2]} << 8);
  return low;
}

}  // namespace

// ---------------------------------------------------------------- reader

struct ChunkReader::Impl {
  // What later headers on the same chunk stream inherit, plus the reassembly state of its current
  // message. The inherited part has to survive from one message to the next.
  struct Stream {
    std::uint32_t csid = 0;
    bool has_header = false;
    bool in_progress = false;
    bool extended = false;  // last fmt 0/1/2 header carried FFFFFF
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    std::uint32_t msid = 0;
    std::uint32_t timestamp = 0;  // of the current/last message
    std::uint32_t delta = 0;      // last delta, or the fmt-0 timestamp
    std::uint32_t ext_value = 0;  // the extended field as sent
    std::uint32_t received = 0;   // bytes of the current message so far
    std::vector<std::uint8_t> buffer;
  };

  explicit Impl(ChunkLimits l) : limits(l) { small_index.fill(-1); }

  ChunkLimits limits;
  std::uint32_t chunk_size = default_chunk_size;
  std::vector<Stream> streams;
  // Maps ids below 64 to a position in streams, -1 for none, which spares the linear search.
  // Positions stay right when streams reallocates; pointers would not.
  std::array<std::int16_t, 64> small_index{};
  // Charged with the full length when a message starts and given back by deliver or drop_partial,
  // so length must not change in between.
  std::size_t buffered = 0;  // declared bytes of messages in progress
  std::uint64_t total = 0;
  std::error_code error;

  // Header bytes of the current chunk when it spans feed() calls.
  std::array<std::uint8_t, max_header> hdr{};
  // Non-zero only while a header is being gathered; feed parses in place only when it is 0.
  std::size_t hdr_len = 0;
  // Chunk data state: which stream, how many bytes are left in this chunk.
  Stream* current = nullptr;
  std::uint32_t chunk_left = 0;

  Stream* find(std::uint32_t csid) {
    if (csid < small_index.size()) {
      const int i = small_index[csid];
      return i < 0 ? nullptr : &streams[static_cast<std::size_t>(i)];
    }
    for (auto& s : streams) {
      if (s.csid == csid) return &s;
    }
    return nullptr;
  }

  std::error_code create(std::uint32_t csid, Stream*& out) {
    if (streams.size() >= limits.max_chunk_streams) {
      return make_error_code(Error::too_many_chunk_streams);
    }
    // Keep `current` valid across a reallocation.
    const std::ptrdiff_t cur = current ? current - streams.data() : -1;
    streams.push_back(Stream{});
    streams.back().csid = csid;
    if (csid < small_index.size())
      small_index[csid] = static_cast<std::int16_t>(streams.size() - 1);
    if (cur >= 0) current = &streams[static_cast<std::size_t>(cur)];
    out = &streams.back();
    return {};
  }

  // Keeps has_header and the timestamps, so later compressed headers still resolve. It must run
  // before a new header overwrites length, because it subtracts the length that was charged.
  void drop_partial(Stream& s) {
    if (s.in_progress) {
      buffered -= s.length;
      s.in_progress = false;
      s.received = 0;
      s.buffer.clear();
    }
  }

  // How many header bytes the chunk at `p` needs, given `avail` bytes. Returns true with
  // `need` = full size when complete.
  std::error_code header_need(const std::uint8_t* p, std::size_t avail, std::size_t& need,
                              bool& complete) {
    // The answer grows in steps, so callers ask again after adding bytes. For a first byte of
    // 0x00, need is 2, then 2 + 11 = 13, and 17 if the timestamp field turns out to be FFFFFF.
    complete = false;
    if (avail < 1) {
      need = 1;
      return {};
    }
    const std::size_t basic = basic_size(p[0]);
    if (avail < basic) {
      need = basic;
      return {};
    }
    const std::uint8_t fmt = p[0] >> 6;
    const std::size_t mh = message_header_size[fmt];
    need = basic + mh;
    if (avail < need) return {};
    bool ext = false;
    if (fmt < 3) {
      ext = get_u24(p + basic) == ts_escape;
    } else {
      Stream* s = find(basic_csid(p));
      // A fmt 3 chunk has no fields of its own, so without an earlier header there is nothing to
      // inherit.
      if (s == nullptr || !s->has_header) return make_error_code(Error::chunk_missing_header);
      if (s->extended) {
        if (s->in_progress) {
          // Old senders omit the field on continuations: peek and keep it only
          // when it repeats the stored value.
          if (avail < need + 4) {
            need += 4;
            return {};
          }
          // On a mismatch the four bytes are payload: need stays without them, and feed passes
          // them on as data.
          ext = get_u32(p + basic) == s->ext_value;
        } else {
          // At the start of a new message the field is consumed, but apply_header adds the stored
          // delta instead of reading it.
          ext = true;
        }
      }
    }
    if (ext) need += 4;
    complete = avail >= need;
    return {};
  }

  // Applies a complete chunk header; sets `current` and `chunk_left`.
  std::error_code apply_header(const std::uint8_t* p, std::size_t size, MessageSink& sink) {
    const std::uint8_t fmt = p[0] >> 6;
    const std::size_t basic = basic_size(p[0]);
    const std::uint32_t csid = basic_csid(p);
    Stream* s = find(csid);
    if (s == nullptr) {
      if (fmt != 0) return make_error_code(Error::chunk_missing_header);
      if (auto ec = create(csid, s)) return ec;
    }
    const std::uint8_t* mh = p + basic;
    // Only the size reported by header_need shows whether the extended field is there: for fmt 0
    // with a 1-byte basic header, 12 means no and 16 means yes.
    const bool has_ext = size == basic + message_header_size[fmt] + 4;
    if (fmt < 3) {
      if (fmt != 0 && !s->has_header) return make_error_code(Error::chunk_missing_header);
      // A new header while a message is unfinished replaces it (an implicit abort).
      drop_partial(*s);
      const std::uint32_t field = get_u24(mh);
      const std::uint32_t value = has_ext ? get_u32(mh + message_header_size[fmt]) : field;
      s->extended = field == ts_escape;
      s->ext_value = value;
      if (fmt == 0) {
        s->timestamp = value;
        // A fmt 3 chunk that starts the next message adds this whole timestamp, so 1000 is
        // followed by 2000. The writer stores its delta the same way, which keeps both ends in
        // step.
        s->delta = value;
        s->msid = get_u32le(mh + 7);
      } else {
        // Unsigned addition wraps, so the clock rolls over: 0xFFFFFFF0 plus 0x20 gives 0x10.
        s->timestamp += value;
        s->delta = value;
      }
      if (fmt <= 1) {
        s->length = get_u24(mh + 3);
        s->type = mh[6];
      }
      s->has_header = true;
    } else if (!s->in_progress) {
      s->timestamp += s->delta;  // a fmt-3 chunk starting a new message
    }
    // Limits are tested against the announced length before anything is charged or buffered, so a
    // refusal leaves the counter unchanged.
    if (!s->in_progress) {
      if (s->length > limits.max_message_bytes) return make_error_code(Error::message_too_large);
      if (buffered + s->length > limits.max_buffered_bytes) {
        return make_error_code(Error::memory_limit);
      }
      s->in_progress = true;
      s->received = 0;
      buffered += s->length;
      // Without this an empty message would be held back until more input arrived, as feed stops
      // once its bytes are used up.
      if (s->length == 0) return deliver(*s, {}, sink);
    }
    current = s;
    // Fixed when the chunk begins, so a later set_chunk_size affects only the following chunks. A
    // length of 300 with chunk size 128 gives 128, 128 and 44.
    chunk_left = std::min(chunk_size, s->length - s->received);
    return {};
  }

  // The state is reset before the sink runs, so an abort of this stream from inside the callback
  // finds nothing in progress and does not clear the buffer that payload may point into. The
  // payload is valid only during the callback; a sink that needs it longer must copy it.
  std::error_code deliver(Stream& s, std::span<const std::uint8_t> payload, MessageSink& sink) {
    buffered -= s.length;
    s.in_progress = false;
    s.received = 0;
    current = nullptr;
    MessageView view;
    view.csid = s.csid;
    view.header.type_id = s.type;
    view.header.timestamp_ms = s.timestamp;
    view.header.stream_id = s.msid;
    view.payload = payload;
    auto ec = sink.on_message(view);
    s.buffer.clear();
    // Do not keep a big reassembly buffer per chunk stream between messages.
    if (s.buffer.capacity() > max_kept_buffer) std::vector<std::uint8_t>().swap(s.buffer);
    return ec;
  }

  // Alternates between reading a header, while current is null, and reading chunk data. Unfinished
  // state stays in the members, so input may be split at any byte.
  std::error_code feed(std::span<const std::uint8_t> in, MessageSink& sink) {
    std::size_t pos = 0;
    const std::size_t n = in.size();
    while (pos < n) {
      if (current == nullptr) {
        std::size_t need = 0;
        bool complete = false;
        // An incomplete header consumes nothing here; the loop below starts copying from the same
        // position.
        if (hdr_len == 0) {
          if (auto ec = header_need(in.data() + pos, n - pos, need, complete)) return ec;
          if (complete) {
            const std::uint8_t* p = in.data() + pos;
            pos += need;
            if (auto ec = apply_header(p, need, sink)) return ec;
            continue;
          }
        }
        // Slow path: gather the header across calls, a byte group at a time.
        for (;;) {
          if (auto ec = header_need(hdr.data(), hdr_len, need, complete)) return ec;
          if (complete || pos >= n) break;
          // Takes no more than the header is known to need, so the only surplus hdr can hold is a
          // peeked extended field.
          const std::size_t take = std::min(need - hdr_len, n - pos);
          std::memcpy(hdr.data() + hdr_len, in.data() + pos, take);
          hdr_len += take;
          pos += take;
        }
        if (!complete) return {};
        // A peeked field that turned out to be payload: those bytes are chunk data.
        std::array<std::uint8_t, 4> extra{};
        // A continuation with a 1-byte basic header is peeked up to hdr_len 5; on a mismatch need
        // is 1 again and 4 bytes remain. They are copied out because the nested feed may gather a
        // new header in hdr.
        const std::size_t extra_len = hdr_len - need;
        std::memcpy(extra.data(), hdr.data() + need, extra_len);
        hdr_len = 0;
        if (auto ec = apply_header(hdr.data(), need, sink)) return ec;
        if (extra_len > 0) {
          if (auto ec = feed(std::span(extra.data(), extra_len), sink)) return ec;
        }
        continue;
      }
      Stream& s = *current;
      const std::size_t take = std::min<std::size_t>(chunk_left, n - pos);
      if (s.received == 0 && take == s.length) {
        // Whole message in one contiguous chunk: hand it out without a copy.
        const auto payload = in.subspan(pos, take);
        pos += take;
        chunk_left = 0;
        if (auto ec = deliver(s, payload, sink)) return ec;
        continue;
      }
      // Grow with the data rather than trusting the announced length up front.
      if (s.received == 0) s.buffer.reserve(std::min<std::size_t>(s.length, initial_reserve));
      s.buffer.insert(s.buffer.end(), in.begin() + static_cast<std::ptrdiff_t>(pos),
                      in.begin() + static_cast<std::ptrdiff_t>(pos + take));
      pos += take;
      s.received += static_cast<std::uint32_t>(take);
      chunk_left -= static_cast<std::uint32_t>(take);
      if (s.received == s.length) {
        if (auto ec = deliver(s, s.buffer, sink)) return ec;
      } else if (chunk_left == 0) {
        // The message is still unfinished, but chunks of other streams may come before its next
        // one.
        current = nullptr;  // next chunk header
      }
    }
    return {};
  }
};

ChunkReader::ChunkReader(ChunkLimits limits) : impl_(std::make_unique<Impl>(limits)) {}
ChunkReader::~ChunkReader() = default;
ChunkReader::ChunkReader(ChunkReader&&) noexcept = default;
ChunkReader& ChunkReader::operator=(ChunkReader&&) noexcept = default;

// The first failure, including one returned by the sink, is final: later calls return it without
// reading or counting their bytes.
std::error_code ChunkReader::feed(std::span<const std::uint8_t> bytes, MessageSink& sink) {
  if (impl_->error) return impl_->error;
  impl_->total += bytes.size();
  impl_->error = impl_->feed(bytes, sink);
  return impl_->error;
}

std::error_code ChunkReader::set_chunk_size(std::uint32_t size) {
  if (size == 0 || (size & 0x80000000u) != 0 || size > impl_->limits.max_chunk_size) {
    return make_error_code(Error::chunk_size_out_of_range);
  }
  // A chunk never holds more than one message, so a larger size can be cut without changing how
  // the input is split.
  impl_->chunk_size = std::min<std::uint32_t>(size, max_message_length);
  return {};
}

std::uint32_t ChunkReader::chunk_size() const noexcept { return impl_->chunk_size; }

// Only a message waiting between two of its chunks is dropped; an unknown id is ignored.
void ChunkReader::abort(std::uint32_t csid) {
  Impl::Stream* s = impl_->find(csid);
  if (s == nullptr || s == impl_->current) return;  // never cut the chunk being read
  impl_->drop_partial(*s);
}

std::uint64_t ChunkReader::bytes_received() const noexcept { return impl_->total; }
std::error_code ChunkReader::error() const noexcept { return impl_->error; }

// ---------------------------------------------------------------- writer

struct ChunkWriter::Impl {
  // Mirrors what the receiving reader remembers for this id. Compressed headers decode correctly
  // only while both sides hold the same values.
  struct Stream {
    std::uint32_t csid = 0;
    bool valid = false;
    bool extended = false;
    std::uint8_t type = 0;
    std::uint32_t length = 0;
    std::uint32_t msid = 0;
    std::uint32_t timestamp = 0;
    std::uint32_t delta = 0;
    std::uint32_t ext_value = 0;
  };
  std::uint32_t chunk_size = default_chunk_size;
  std::array<Stream, 64> small{};
  std::vector<Stream> large;

  // Creates the entry when it is absent. A later call may append to large and move its entries, so
  // the reference must not be kept across calls.
  Stream& find(std::uint32_t csid) {
    if (csid < small.size()) return small[csid];
    for (auto& s : large) {
      if (s.csid == csid) return s;
    }
    large.push_back(Stream{});
    large.back().csid = csid;
    return large.back();
  }
};

ChunkWriter::ChunkWriter() : impl_(std::make_unique<Impl>()) {}
ChunkWriter::~ChunkWriter() = default;
ChunkWriter::ChunkWriter(ChunkWriter&&) noexcept = default;
ChunkWriter& ChunkWriter::operator=(ChunkWriter&&) noexcept = default;

void ChunkWriter::set_chunk_size(std::uint32_t size) {
  impl_->chunk_size = std::clamp<std::uint32_t>(size, 1, max_message_length);
}

std::uint32_t ChunkWriter::chunk_size() const noexcept { return impl_->chunk_size; }

// The next message on any id then starts with a full fmt 0 header.
void ChunkWriter::reset() {
  for (auto& s : impl_->small) s.valid = false;
  impl_->large.clear();
}

void ChunkWriter::forget(std::uint32_t csid) {
  if (csid < 2 || csid > 65599) return;
  impl_->find(csid).valid = false;
}

namespace {

// Inverse of basic_size and basic_csid. Id 320 is stored as 256, giving the bytes 00 01 after the
// first; the largest id, 65599, gives FF FF.
std::size_t put_basic(std::uint8_t* p, std::uint8_t fmt, std::uint32_t csid) {
  if (csid < 64) {
    p[0] = static_cast<std::uint8_t>((fmt << 6) | csid);
    return 1;
  }
  if (csid < 320) {
    p[0] = static_cast<std::uint8_t>(fmt << 6);
    p[1] = static_cast<std::uint8_t>(csid - 64);
    return 2;
  }
  p[0] = static_cast<std::uint8_t>((fmt << 6) | 1);
  p[1] = static_cast<std::uint8_t>((csid - 64) & 0xFF);
  p[2] = static_cast<std::uint8_t>((csid - 64) >> 8);
  return 3;
}

void put24(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 16);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v);
}

}  // namespace

std::error_code ChunkWriter::write(std::uint32_t csid, const MessageHeader& header,
                                   std::span<const std::uint8_t> payload,
                                   std::vector<std::uint8_t>& out) {
  if (csid < 2 || csid > 65599 || payload.size() > max_message_length) {
    return make_error_code(Error::invalid_argument);
  }
  auto& s = impl_->find(csid);
  const auto length = static_cast<std::uint32_t>(payload.size());
  std::uint8_t fmt = 0;
  std::uint32_t field = header.timestamp_ms;
  // Timestamps compare with serial arithmetic: a "backwards" step needs a fresh fmt 0.
  const std::uint32_t delta = header.timestamp_ms - s.timestamp;
  // Picks the shortest header that still describes the message. After fmt 0 at 1000, an otherwise
  // equal message at 1040 has delta 40 instead of 1000 and gets fmt 2; the next at 1080 repeats 40
  // and gets fmt 3.
  if (s.valid && header.stream_id == s.msid && delta < 0x80000000u) {
    field = delta;
    if (length != s.length || header.type_id != s.type) {
      fmt = 1;
    } else if (delta != s.delta) {
      fmt = 2;
    } else {
      fmt = 3;
    }
  }
  // For fmt 3 the field equals the stored delta, so the extended state from the earlier header
  // still holds.
  if (fmt < 3) {
    s.extended = field >= ts_escape;
    s.ext_value = field;
    s.delta = field;
  }
  s.valid = true;
  s.type = header.type_id;
  s.length = length;
  s.msid = header.stream_id;
  s.timestamp = header.timestamp_ms;

  const std::uint32_t chunk = impl_->chunk_size;
  // Rounds up: 300 bytes at 128 give 427 / 128 = 3 chunks. An empty message still needs one chunk
  // for its header.
  const std::size_t chunks = length == 0 ? 1 : (length + chunk - 1) / chunk;
  const std::size_t cont_header = (csid < 64 ? 1 : csid < 320 ? 2 : 3) + (s.extended ? 4 : 0);
  // Grow geometrically: an exact reserve per message would copy the whole buffer each time.
  const std::size_t needed = out.size() + max_header + length + (chunks - 1) * cont_header;
  if (out.capacity() < needed) out.reserve(std::max(needed, out.capacity() * 2));

  std::uint8_t h[max_header];
  std::size_t hl = put_basic(h, fmt, csid);
  if (fmt < 3) {
    put24(h + hl, s.extended ? ts_escape : field);
    hl += 3;
    if (fmt < 2) {
      put24(h + hl, length);
      h[hl + 3] = header.type_id;
      hl += 4;
    }
    if (fmt == 0) {
      const std::uint32_t m = header.stream_id;
      h[hl] = static_cast<std::uint8_t>(m);
      h[hl + 1] = static_cast<std::uint8_t>(m >> 8);
      h[hl + 2] = static_cast<std::uint8_t>(m >> 16);
      h[hl + 3] = static_cast<std::uint8_t>(m >> 24);
      hl += 4;
    }
  }
  if (s.extended) {
    set_u32(h + hl, s.ext_value);
    hl += 4;
  }
  std::uint8_t c[7];
  // Continuation headers of one message are identical, so the bytes are built once. They repeat
  // the extended value, which the reader compares with its stored one.
  std::size_t cl = put_basic(c, 3, csid);
  if (s.extended) {
    set_u32(c + cl, s.ext_value);
    cl += 4;
  }
  out.insert(out.end(), h, h + hl);
  std::size_t pos = 0;
  for (;;) {
    const std::size_t take = std::min<std::size_t>(chunk, length - pos);
    out.insert(out.end(), payload.begin() + static_cast<std::ptrdiff_t>(pos),
               payload.begin() + static_cast<std::ptrdiff_t>(pos + take));
    pos += take;
    // Tested after the insert, so an empty payload ends the loop at once and no continuation
    // header follows the last byte.
    if (pos >= length) break;
    out.insert(out.end(), c, c + cl);
  }
  return {};
}

}  // namespace rtmp

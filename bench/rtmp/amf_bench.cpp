// AMF0 decoding of the messages a client sees most: onStatus and _result.

#include <benchmark/benchmark.h>

#include <vector>

#include "rtmp/amf.hpp"

namespace {

// The body comes from the library's own encoder rather than stored bytes, so the decode benchmark
// follows the encoder if its output changes.
std::vector<std::uint8_t> on_status_body() {
  using rtmp::amf::Value;
  const std::vector<Value> v = {"onStatus", 0, nullptr,
                                Value::object({{"level", "status"},
                                               {"code", "NetStream.Publish.Start"},
                                               {"description", "cam is now published."},
                                               {"details", "cam"},
                                               {"clientid", "ASAICiss"}})};
  std::vector<std::uint8_t> out;
  rtmp::amf::encode_amf0(v, out);
  return out;
}

void BM_Amf0DecodeOnStatus(benchmark::State& state) {
  const auto body = on_status_body();
  std::vector<rtmp::amf::Value> values;
  // The message holds four top-level values (name, number, null, object). Reserving that many up
  // front keeps growth of this outer vector out of the timing.
  values.reserve(4);
  for (auto _ : state) {
    // clear() keeps the capacity, so later passes reuse the same storage.
    values.clear();
    auto ec = rtmp::amf::decode_amf0_all(body, values);
    benchmark::DoNotOptimize(ec);
    benchmark::DoNotOptimize(values.data());
  }
  // Set after the loop, when iterations() holds the final count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetLabel(std::to_string(body.size()) + " bytes");
}
BENCHMARK(BM_Amf0DecodeOnStatus);

void BM_Amf0EncodeOnStatus(benchmark::State& state) {
  using rtmp::amf::Value;
  // Only the info object is encoded here, with three of its five fields, so this time is not the
  // exact inverse of the decode figure.
  const Value info = Value::object({{"level", "status"},
                                    {"code", "NetStream.Publish.Start"},
                                    {"description", "cam is now published."}});
  std::vector<std::uint8_t> out;
  out.reserve(256);
  for (auto _ : state) {
    out.clear();
    rtmp::amf::encode_amf0(info, out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_Amf0EncodeOnStatus);

}  // namespace

/*
 * Checks that a chosen kilohertz value gives the right sample rate and audio header byte, and that
 * the depacketizer recovers the same rate from that byte.
 */
#include "media/flv_tags.hpp"

#include <gtest/gtest.h>

#include "media/flv_depacketizer.hpp"

namespace vexa::media {
namespace {

TEST(NellymoserRates, ChosenKilohertzMapToCarriedRatesAndHeaders) {
  struct Case {
    int khz;
    int rate_hz;
    std::uint8_t header;
  };
  // The high half of the header is 5 for 8 kHz, 4 for 16 kHz and 6 for the others, which put the
  // rate in bits 2 and 3. The values 5 and 48 fall outside the range and go to its nearest end.
  for (const Case& c :
       {Case{44, 44100, 0x6E}, Case{11, 11025, 0x66}, Case{8, 8000, 0x52}, Case{22, 22050, 0x6A},
        Case{16, 16000, 0x42}, Case{5, 8000, 0x52}, Case{48, 44100, 0x6E}}) {
    SCOPED_TRACE(c.khz);
    EXPECT_EQ(nellymoser_rate_for_khz(c.khz), c.rate_hz);
    EXPECT_EQ(nellymoser_audio_header(c.rate_hz), c.header);
    // The depacketizer reads the same rate back from the header byte.
    const std::vector<std::uint8_t> tag =
        make_audio_tag(c.header, std::vector<std::uint8_t>(64, 1));
    const auto parsed = std::get<AudioTag>(parse_audio_tag(tag));
    EXPECT_EQ(parsed.sample_rate_hz, c.rate_hz);
    EXPECT_EQ(parsed.data.size(), 64u);
  }
}

}  // namespace
}  // namespace vexa::media

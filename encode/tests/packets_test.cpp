// The line encoders against an exhaustive search of every packet layout, and the chunks they
// make decoded back by the reading library's decoders.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <vector>

#include "encode/packets.h"
#include "flic/decode.h"

namespace quelmo::encode {
namespace {

// An unreachable cost. It is large enough to lose every std::min, yet small enough that adding a
// few line costs to it cannot overflow.
constexpr std::size_t kFar = 1 << 28;

// The fewest bytes a BYTE_RUN line can take, by trying every packet at every column.
std::size_t BestByteRun(const std::vector<std::uint8_t>& line) {
  const std::size_t width = line.size();
  std::vector<std::size_t> best(width + 1, kFar);
  best[width] = 0;
  for (std::size_t i = width; i-- > 0;) {
    for (std::size_t n = 1; n <= 128 && i + n <= width; ++n)
      best[i] = std::min(best[i], 1 + n + best[i + n]);
    // The loop stops at the first pixel unlike line[i], because a run repeats one value.
    for (std::size_t n = 1; n <= 127 && i + n <= width && line[i + n - 1] == line[i]; ++n)
      best[i] = std::min(best[i], 2 + best[i + n]);
  }
  return best[0];
}

// The same for a delta line of `unit`-pixel units: every skip, literal and repeat.
std::size_t BestDelta(const std::vector<std::uint8_t>& before,
                      const std::vector<std::uint8_t>& after, std::size_t width, std::size_t unit) {
  std::vector<std::size_t> best(width + 1, kFar);
  best[width] = 0;
  for (std::size_t i = width; i-- > 0;) {
    bool rest = false;
    for (std::size_t k = i; k < width; ++k) rest = rest || before[k] != after[k];
    if (!rest) {
      best[i] = 0;
      continue;
    }
    for (std::size_t s = i; s < width; ++s) {
      const std::size_t skip = s - i;
      const std::size_t filler = skip == 0 ? 0 : 2 * ((skip - 1) / 255);
      for (std::size_t n = 1; n <= 127 && s + unit * n <= width; ++n)
        best[i] = std::min(best[i], filler + 2 + unit * n + best[s + unit * n]);
      for (std::size_t n = 1; n <= 128 && s + unit * n <= width; ++n) {
        // A repeat must copy the first unit exactly; the first unit that differs ends the repeat.
        if (!std::equal(after.begin() + s, after.begin() + s + unit,
                        after.begin() + s + unit * (n - 1)))
          break;
        best[i] = std::min(best[i], filler + 2 + unit + best[s + unit * n]);
      }
      if (before[s] != after[s]) break;  // a changed pixel cannot be skipped
    }
  }
  return best[0];
}

// FLC packets cover pixel pairs, so on an odd-width line the last column cannot be reached by a
// pair. When that column changed, the pairs are priced over width - 1 and 2 bytes are added for
// the last pixel. Width 13, for example, pairs columns 0 to 11.
std::size_t BestDeltaFlc(const std::vector<std::uint8_t>& before,
                         const std::vector<std::uint8_t>& after) {
  const std::size_t width = after.size();
  std::size_t best = BestDelta(before, after, width, 2);
  if (width % 2 != 0 && before[width - 1] != after[width - 1])
    best = std::min(best, 2 + BestDelta(before, after, width - 1, 2));
  return best;
}

struct LineCase {
  const char* name;
  std::size_t width;
  int values;         // distinct pixel values (few: long runs)
  int changePercent;  // pixels of `after` that differ from `before`
};

class LineCost : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineCost, IsTheFewestBytesAnyPacketLayoutTakes) {
  const LineCase& c = GetParam();
  // The seed comes from the case, so a failing trial replays the same lines.
  std::mt19937 random(static_cast<unsigned>(c.width * 131 + c.values));
  PacketEncoder encoder;
  // Each of the 60 random lines must cost exactly what the exhaustive search finds, for BYTE_RUN,
  // DELTA_FLI and DELTA_FLC alike.
  for (int trial = 0; trial < 60; ++trial) {
    std::vector<std::uint8_t> before(c.width);
    std::vector<std::uint8_t> after(c.width);
    for (std::size_t i = 0; i < c.width; ++i) {
      before[i] = static_cast<std::uint8_t>(random() % c.values);
      after[i] = static_cast<int>(random() % 100) < c.changePercent
                     ? static_cast<std::uint8_t>(random() % c.values)
                     : before[i];
    }
    ASSERT_EQ(encoder.ByteRunLineCost(after), BestByteRun(after)) << "trial " << trial;
    ASSERT_EQ(encoder.DeltaFliLineCost(before, after), BestDelta(before, after, c.width, 1))
        << "trial " << trial;
    ASSERT_EQ(encoder.DeltaFlcLineCost(before, after), BestDeltaFlc(before, after))
        << "trial " << trial;
  }
}

// The 300-wide case has runs longer than the 127- and 128-pixel packet caps, and the 600-wide case
// has skips longer than 255.
INSTANTIATE_TEST_SUITE_P(
    Lines, LineCost,
    ::testing::Values(LineCase{"one_pixel", 1, 3, 50}, LineCase{"odd_few_values", 13, 2, 40},
                      LineCase{"even_few_values", 16, 3, 30}, LineCase{"noise", 21, 256, 90},
                      LineCase{"runs_and_noise", 40, 4, 60}, LineCase{"sparse", 37, 5, 8},
                      LineCase{"long_runs_over_the_cap", 300, 2, 3},
                      LineCase{"long_skips", 600, 3, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Pictures through the encoders and back through the library's decoders.
struct PictureCase {
  const char* name;
  std::size_t width;
  std::size_t height;
  int values;
  int changePercent;
};

class ChunkRoundTrip : public ::testing::TestWithParam<PictureCase> {};

// BYTE_RUN is decoded onto a zeroed picture because it needs nothing before it. Each delta is
// decoded onto `before`, and an absent delta leaves `before` as it is.
TEST_P(ChunkRoundTrip, DecodesToThePicture) {
  const PictureCase& c = GetParam();
  std::mt19937 random(static_cast<unsigned>(c.width * 7 + c.height));
  std::vector<std::uint8_t> before(c.width * c.height);
  std::vector<std::uint8_t> after(before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    before[i] = static_cast<std::uint8_t>(random() % c.values);
    after[i] = static_cast<int>(random() % 100) < c.changePercent
                   ? static_cast<std::uint8_t>(random() % c.values)
                   : before[i];
  }
  PacketEncoder encoder;
  const PictureRef was{before, c.width, c.height};
  const PictureRef now{after, c.width, c.height};

  Bytes byteRun;
  encoder.ByteRun(now, byteRun);
  std::vector<std::uint8_t> decoded(after.size(), 0);
  DecodeByteRun(byteRun, PictureView{decoded, c.width, c.height}, ByteRunRowEnd::Width);
  EXPECT_EQ(decoded, after) << "BYTE_RUN";

  const std::optional<Bytes> flc = encoder.DeltaFlc(was, now);
  decoded = before;
  if (flc) DecodeDeltaFlc(*flc, PictureView{decoded, c.width, c.height});
  EXPECT_EQ(decoded, after) << "DELTA_FLC";
  // DELTA_FLC returns nothing exactly when the two pictures are equal.
  EXPECT_EQ(flc.has_value(), before != after);

  const std::optional<Bytes> fli = encoder.DeltaFli(was, now);
  decoded = before;
  if (fli) DecodeDeltaFli(*fli, PictureView{decoded, c.width, c.height});
  EXPECT_EQ(decoded, after) << "DELTA_FLI";
}

INSTANTIATE_TEST_SUITE_P(Pictures, ChunkRoundTrip,
                         ::testing::Values(PictureCase{"vga_noise", 320, 200, 256, 50},
                                           PictureCase{"vga_sparse", 320, 200, 4, 2},
                                           PictureCase{"vga_unchanged", 320, 200, 4, 0},
                                           PictureCase{"odd_width", 63, 17, 3, 30},
                                           PictureCase{"one_column", 1, 9, 2, 50},
                                           PictureCase{"wide", 4096, 3, 2, 1},
                                           PictureCase{"tall", 3, 700, 3, 20}),
                         [](const auto& info) { return std::string(info.param.name); });

// The expected bytes show the layout. The packet count, 2, comes in two bytes with the low byte
// first. Then each packet gives a skip, a count and its colours. The second packet skips 5 because
// it counts from entry 12, just after the first packet's entries 10 and 11.
TEST(PaletteChunkData, CarriesOnePacketPerStretchOfEntries) {
  Rgb8Table colours{};
  colours[10] = {255, 128, 3};
  colours[11] = {1, 2, 3};
  colours[17] = {4, 8, 252};
  ColourSet write;
  write.set(10).set(11).set(17);
  EXPECT_EQ(PaletteChunkData(colours, write, false),
            (Bytes{2, 0, 10, 2, 255, 128, 3, 1, 2, 3, 5, 1, 4, 8, 252}));
  // With the flag set, each channel is shifted right by 2, so 255 becomes 63, 128 becomes 32, 3
  // becomes 0 and 252 becomes 63.
  EXPECT_EQ(PaletteChunkData(colours, write, true),
            (Bytes{2, 0, 10, 2, 63, 32, 0, 0, 0, 0, 5, 1, 1, 2, 63}));
  ColourSet all;
  all.set();
  const Bytes whole = PaletteChunkData(colours, all, false);
  // One packet of all 256 entries: 4 bytes of count, skip and size, then 768 bytes of colour.
  ASSERT_EQ(whole.size(), 4u + 768u);
  EXPECT_EQ(whole[3], 0) << "256 entries are counted as 0";
  // An empty set of entries produces no data at all, not even a count.
  EXPECT_TRUE(PaletteChunkData(colours, {}, false).empty());
}

}  // namespace
}  // namespace quelmo::encode

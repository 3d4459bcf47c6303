/*
 * Checks the building blocks of three play effects against fixed expectations: RandomBelow's draws
 * from a known seed and against ReferenceRandom, PixellateImage's block layout and the shapes it
 * refuses, and GhostlyPalette's greys on the Palette and on the colour registers. RandomSeed is
 * global state that RandomBelow, GhostlyPalette and the floater all share, so each random test
 * sets it before drawing. The ghostly tests start from WindowScreenTest and fill the Palette and
 * the registers with different values, so a changed entry can be told from an unchanged one.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/palette.h"
#include "play/play.h"
#include "testing/play_test_support.h"
#include "testing/window_screen.h"

namespace quelmo {
namespace {

using testing_support::IsGhostGrey;
using testing_support::PixellatedSource;
using testing_support::ReferenceRandom;

// Fill byte for target buffers, so that any byte PixellateImage writes where it should not shows
// up as a change.
constexpr std::uint8_t kUntouched = 0xEE;

// Seed 0 makes the first draw 0 for any bound and leaves the seed at 1; the next draw, below 52,
// is 28.
TEST(RandomBelowTest, DrawsTheFixedSequenceFromSeedZero) {
  RandomSeed = 0;
  EXPECT_EQ(RandomBelow(1000), 0) << "the first draw is 0 whatever n is";
  EXPECT_EQ(RandomSeed, 1u);
  EXPECT_EQ(RandomBelow(52), 28);
  EXPECT_EQ(RandomSeed >> 16, 2056u);

  // From seed 0, two draws below 2 both give 0, so a floater that starts from seed 0 with no draws
  // before it gets movingRight and movingDown false and begins moving left and up.
  RandomSeed = 0;
  EXPECT_EQ(RandomBelow(2), 0);
  EXPECT_EQ(RandomBelow(2), 0);
}

// A bound of 0 yields 0, but the seed still moves on, so a zero bound does not put later draws out
// of step.
TEST(RandomBelowTest, ZeroGivesZeroAndStillAdvances) {
  RandomSeed = 1;
  EXPECT_EQ(RandomBelow(0), 0);
  EXPECT_EQ(RandomSeed, 134775814u);
}

TEST(RandomBelowTest, MatchesTheReferenceOverManyDrawsAndStaysInRange) {
  RandomSeed = 0;
  ReferenceRandom reference;
  for (int i = 0; i < 5000; ++i) {
    // (i * 131) % 65535 + 1 keeps every bound between 1 and 65535 and never 0, and it spreads the
    // bounds over that range.
    const auto n = static_cast<std::uint16_t>(1 + i * 131 % 65535);
    const std::uint16_t drawn = RandomBelow(n);
    ASSERT_EQ(drawn, reference.Below(n)) << "draw " << i;
    ASSERT_LT(drawn, n);
  }
}

// Pixel x, y is x * 7 + y * 31 cut to 8 bits, so neighbours differ: (1, 0) is 7 and (0, 1) is 31,
// and a pixel copied from the wrong place shows.
std::vector<std::uint8_t> PatternImage(int width, int height) {
  std::vector<std::uint8_t> image(static_cast<std::size_t>(width) * height);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x)
      image[y * width + x] = static_cast<std::uint8_t>(x * 7 + y * 31);
  }
  return image;
}

TEST(PixellateImageTest, FullFrameWithBlockThreeHasTheDocumentedLayout) {
  const auto source = PatternImage(320, 200);
  // The 64 bytes past the 320 x 200 area must stay kUntouched, which proves nothing is written
  // beyond the picture.
  std::vector<std::uint8_t> target(64000 + 64, kUntouched);
  PixellateImage(source, target, 320, 200, 3);

  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const auto from = PixellatedSource(x, y);
      ASSERT_EQ(target[y * 320 + x], source[from.y * 320 + from.x]) << "x " << x << " y " << y;
    }
  }
  for (std::size_t i = 64000; i < target.size(); ++i) ASSERT_EQ(target[i], kUntouched);
}

// Every block takes colour 42 whichever source pixel it picks, and the target starts as
// kUntouched, so equality shows that each of the 64000 pixels was written.
TEST(PixellateImageTest, SingleColourImageComesOutUnchanged) {
  const std::vector<std::uint8_t> source(64000, 42);
  std::vector<std::uint8_t> target(64000, kUntouched);
  PixellateImage(source, target, 320, 200, 3);
  EXPECT_EQ(target, source);
}

struct RefusedShape {
  const char* name;
  std::uint16_t width;
  std::uint16_t height;
  std::uint16_t block;
};

class PixellateRefusedTest : public ::testing::TestWithParam<RefusedShape> {};

TEST_P(PixellateRefusedTest, WritesNothing) {
  const RefusedShape& shape = GetParam();
  // Each refused shape must leave its target of the area plus 8 bytes all kUntouched.
  const std::size_t area = std::size_t{shape.width} * shape.height;
  const std::vector<std::uint8_t> source(area, 1);
  std::vector<std::uint8_t> target(area + 8, kUntouched);
  PixellateImage(source, target, shape.width, shape.height, shape.block);
  EXPECT_EQ(target, std::vector<std::uint8_t>(area + 8, kUntouched));
}

// 256 x 256 is 65536 pixels, one more than 16 bits can count; 320 x 400 is twice a full frame.
INSTANTIATE_TEST_SUITE_P(Shapes, PixellateRefusedTest,
                         ::testing::Values(RefusedShape{"NarrowerThanBlock", 2, 10, 3},
                                           RefusedShape{"BlockZero", 8, 8, 0},
                                           RefusedShape{"HeightZero", 8, 0, 3},
                                           RefusedShape{"AreaPastSixteenBits", 256, 256, 3},
                                           RefusedShape{"FullFrameAreaTimesTwo", 320, 400, 3}),
                         [](const ::testing::TestParamInfo<RefusedShape>& info) {
                           return std::string(info.param.name);
                         });

// Width 8 with block 3 holds two whole blocks: pixels 0 to 2 take source[0], and the block at 3
// also takes in the leftover pixels 6 and 7, so five pixels take source[3], which is 4.
TEST(PixellateImageTest, SingleRowGetsItsBlockyRowAndNothingBelowIt) {
  const std::vector<std::uint8_t> source = {1, 2, 3, 4, 5, 6, 7, 8};
  std::vector<std::uint8_t> target(8 + 8, kUntouched);
  PixellateImage(source, target, 8, 1, 3);
  EXPECT_EQ(target, (std::vector<std::uint8_t>{1, 1, 1, 4, 4, 4, 4, 4, kUntouched, kUntouched,
                                               kUntouched, kUntouched, kUntouched, kUntouched,
                                               kUntouched, kUntouched}));
}

// Sweeps every width and height from 1 to 12 with blocks 1 to 6 and checks that nothing is written
// past the area.
TEST(PixellateImageTest, NeverWritesPastTheAreaForAnySmallShape) {
  for (std::uint16_t width = 1; width <= 12; ++width) {
    for (std::uint16_t height = 1; height <= 12; ++height) {
      for (std::uint16_t block = 1; block <= 6; ++block) {
        const auto source = PatternImage(width, height);
        std::vector<std::uint8_t> target(source.size() + 16, kUntouched);
        PixellateImage(source, target, width, height, block);
        for (std::size_t i = source.size(); i < target.size(); ++i) {
          ASSERT_EQ(target[i], kUntouched)
              << width << " x " << height << " block " << block << " wrote byte " << i;
        }
        // Shapes narrower than a block are refused, so only wider ones have a first row to
        // compare.
        if (width >= block) {
          // The first row is always the blocky one.
          for (int x = 0; x < width; ++x) {
            // x is rounded down to its block's start, but never past the start of the last whole
            // block, so the leftover right-hand columns join that block: width 8, block 3, x 7
            // gives min(6, 3) = 3.
            const int blockStart = std::min(x / block * block, (width / block - 1) * block);
            ASSERT_EQ(target[x], source[blockStart])
                << width << " x " << height << " block " << block;
          }
        }
      }
    }
  }
}

class GhostlyPaletteTest : public quelmo::testing::WindowScreenTest {
 protected:
  // Palette entry i is (i % 64, 40, 50) and register i is (1, 2, i % 64), so a register that
  // matches the Palette afterwards must have been written.
  void SetUp() override {
    WindowScreenTest::SetUp();
    for (int i = 0; i < 256; ++i) {
      Palette[i] = Rgb{static_cast<std::uint8_t>(i % 64), 40, 50};
      VgaWriteRegister(static_cast<std::uint8_t>(i), 1, 2, static_cast<std::uint8_t>(i % 64));
    }
  }
};

TEST_F(GhostlyPaletteTest, FirstCallMakesTheExpectedGreysAndLocksTheRegisters) {
  const auto registersBefore = GfxScreen().registers;
  const Rgb colour247 = Palette[247];
  GhostlyPalette();

  // Entry i takes the level accepted before it; the first draw (0) is accepted, 28 is not.
  ReferenceRandom reference;
  // Entry 246 takes the starting level 0; each later entry takes the level accepted after the one
  // before it.
  std::uint16_t level = 0;
  // Entries run down from 246 to 1. Draws below 52 that IsGhostGrey rejects still move the seed,
  // and the loop also draws a level after entry 1.
  for (int i = 246; i >= 1; --i) {
    const auto grey = static_cast<std::uint8_t>(level);
    ASSERT_EQ(Palette[i], (Rgb{grey, grey, grey})) << "entry " << i;
    do {
      level = reference.Below(52);
    } while (!IsGhostGrey(Rgb{static_cast<std::uint8_t>(level), static_cast<std::uint8_t>(level),
                              static_cast<std::uint8_t>(level)}));
  }
  // The seeds match only if GhostlyPalette makes exactly the reference's draws, including that
  // level drawn after entry 1.
  EXPECT_EQ(RandomSeed, reference.seed);
  EXPECT_EQ(Palette[246], (Rgb{0, 0, 0}));
  // Entry 245 is black because the first accepted draw from seed 0 is 0.
  EXPECT_EQ(Palette[245], (Rgb{0, 0, 0}));
  // Entry 0 was (0, 40, 50) and becomes black in the Palette, while its register stays as it was.
  EXPECT_EQ(Palette[0], (Rgb{0, 0, 0}));
  EXPECT_EQ(Palette[247], colour247);

  const auto& registers = GfxScreen().registers;
  for (int i = 1; i <= 247; ++i) ASSERT_EQ(registers[i], Palette[i]) << "register " << i;
  EXPECT_EQ(registers[0], registersBefore[0]);
  for (int i = 248; i <= 255; ++i) EXPECT_EQ(registers[i], registersBefore[i]) << "register " << i;
  // With every index protected afterwards, palette writes that skip protected indices leave the
  // greys in place.
  EXPECT_TRUE(ProtectedColours.all());
}

// A second call draws new greys and writes registers 1 to 247 even though the first call left
// every index protected.
TEST_F(GhostlyPaletteTest, LaterCallLoadsNewGreysDespiteTheLock) {
  GhostlyPalette();
  const auto firstGreys = GfxScreen().registers;
  GhostlyPalette();
  const auto& registers = GfxScreen().registers;
  EXPECT_NE(registers, firstGreys);
  for (int i = 1; i <= 245; ++i) ASSERT_TRUE(IsGhostGrey(registers[i])) << "register " << i;
  for (int i = 1; i <= 247; ++i) ASSERT_EQ(registers[i], Palette[i]) << "register " << i;
  EXPECT_TRUE(ProtectedColours.all());
}

}  // namespace
}  // namespace quelmo

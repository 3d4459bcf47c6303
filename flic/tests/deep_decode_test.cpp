// Pictures of 15, 16 and 24 bits a pixel: each chunk type at each depth, damaged chunks, the
// 8-bit chunks a deeper file may hold, and the pixels read as RGB.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flic/decode.h"
#include "flic/flic_bytes.h"

namespace quelmo {
namespace {

constexpr std::uint8_t kUntouched = 0xAA;
constexpr std::size_t kWidth = 5;
constexpr std::size_t kHeight = 3;

// Pixel n of a test: bytes n, n + 0x40, n + 0x80 as far as the format's size goes, so that a
// pixel moved by a byte too few or too many shows.
Bytes Px(std::size_t bytes, std::uint8_t n) {
  const Bytes all = {n, static_cast<std::uint8_t>(n + 0x40), static_cast<std::uint8_t>(n + 0x80)};
  return Bytes(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(bytes));
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

Bytes Times(std::size_t count, const Bytes& part) {
  Bytes all;
  for (std::size_t i = 0; i < count; ++i) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The picture's rows as pixels, kUntouched pixels written as Untouched().
Bytes Untouched(std::size_t bytes, std::size_t count = 1) {
  return Bytes(bytes * count, kUntouched);
}

struct DeepCase {
  std::string name;
  std::uint16_t type;
  // Chunk data and the whole picture expected after it, for a pixel of `bytes` bytes.
  std::function<Bytes(std::size_t bytes)> data;
  std::function<Bytes(std::size_t bytes)> expected;
  std::size_t skipped = 0;
};

const DeepCase kCases[] = {
    {"PixelRunRepeatThenLiteral", kChunkDeepByteRun,
     [](std::size_t b) {
       return Times(kHeight, Join({{2, 3}, Px(b, 1), {0xFE}, Px(b, 2), Px(b, 3)}));
     },
     [](std::size_t b) {
       return Times(kHeight, Join({Px(b, 1), Px(b, 1), Px(b, 1), Px(b, 2), Px(b, 3)}));
     }},
    {"PixelRunRowsEndByTheirWidthNotTheCountByte", kChunkDeepByteRun,
     [](std::size_t b) {
       return Times(kHeight, Join({{0, 5}, Px(b, 7)}));
     },
     [](std::size_t b) { return Times(kWidth * kHeight, Px(b, 7)); }},
    {"PixelRunRunsOnPastItsRowButNotThePicture", kChunkDeepByteRun,
     [](std::size_t b) {
       return Join({{1, 8}, Px(b, 4), {1, 100}, Px(b, 5)});
     },
     [](std::size_t b) {
       // Row 0's run of 8 reaches 3 pixels into row 1; row 1 starts again at its own column 0
       // and its run of 100 is clipped at the picture's end.
       return Join({Times(kWidth, Px(b, 4)), Times(2 * kWidth, Px(b, 5))});
     }},
    {"PixelRunLiteralCutShortKeepsWholePixels", kChunkDeepByteRun,
     [](std::size_t b) {
       Bytes data = Join({{1, 0xFD}, Px(b, 1), Px(b, 2), Px(b, 3)});
       data.pop_back();
       return data;
     },
     [](std::size_t b) {
       return Join({Px(b, 1), Px(b, 2), Untouched(b, kWidth * kHeight - 2)});
     }},
    {"PixelRunRepeatWithoutItsPixelWritesNothing", kChunkDeepByteRun,
     [](std::size_t b) {
       return Join({{1, 4}, Bytes(b - 1, 9)});
     },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    // Copies: rows of an odd width are stored padded to an even number of pixels.
    {"PixelCopySkipsEachRowsPad", kChunkDeepCopy,
     [](std::size_t b) {
       Bytes data;
       for (std::uint8_t n = 0; n < (kWidth + 1) * kHeight; ++n) data = Join({data, Px(b, n)});
       return data;
     },
     [](std::size_t b) {
       Bytes data;
       for (std::uint8_t n = 0; n < (kWidth + 1) * kHeight; ++n) {
         if (n % (kWidth + 1) != kWidth) data = Join({data, Px(b, n)});
       }
       return data;
     }},
    {"CopyWithoutTheLastRowsPadIsWhole", kChunkDeepCopy,
     [](std::size_t b) { return Times((kWidth + 1) * kHeight - 1, Px(b, 3)); },
     [](std::size_t b) { return Times(kWidth * kHeight, Px(b, 3)); }},
    {"CopyTooShortIsLeftOut", kChunkDeepCopy,
     [](std::size_t b) { return Times((kWidth + 1) * kHeight - 2, Px(b, 3)); },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    {"FliCopyIsReadAsDtaCopy", kChunkFliCopy,
     [](std::size_t b) { return Times((kWidth + 1) * kHeight, Px(b, 6)); },
     [](std::size_t b) { return Times(kWidth * kHeight, Px(b, 6)); }},
    {"PixelDeltaLiteralRowSkipAndRepeat", kChunkDeepDelta,
     [](std::size_t b) {
       return Join({{2, 0, 1, 0, 1, 2}, Px(b, 1), Px(b, 2), {0xFF, 0xFF, 1, 0, 0, 0xFD}, Px(b, 3)});
     },
     [](std::size_t b) {
       return Join({Untouched(b), Px(b, 1), Px(b, 2), Untouched(b, 2 + kWidth), Times(3, Px(b, 3)),
                    Untouched(b, 2)});
     }},
    // Type 7 in a deeper file is the same delta, counted in pixels.
    {"DeltaFlcCountsInPixels", kChunkDeltaFlc,
     [](std::size_t b) {
       return Join({{1, 0, 2, 0, 3, 0xFE}, Px(b, 5), {0, 1}, Px(b, 6)});
     },
     [](std::size_t b) {
       return Join({Untouched(b, 3), Px(b, 5), Px(b, 5), Px(b, 6), Untouched(b, 9)});
     }},
    {"PixelDeltaRepeatClippedAtThePictureEnd", kChunkDeepDelta,
     [](std::size_t b) {
       return Join({{1, 0, 0xFE, 0xFF, 1, 0, 3, 0x81}, Px(b, 8)});
     },
     [](std::size_t b) {
       return Join({Untouched(b, 2 * kWidth + 3), Times(2, Px(b, 8))});
     }},
    {"PixelDeltaLastPixelWordEndsTheChunk", kChunkDeepDelta,
     [](std::size_t b) {
       return Join({{2, 0, 1, 0, 0, 1}, Px(b, 1), {0x05, 0x80, 1, 0, 0, 1}, Px(b, 2)});
     },
     [](std::size_t b) {
       return Join({Px(b, 1), Untouched(b, kWidth * kHeight - 1)});
     }},
    {"PixelDeltaRowSkipBelowThePicture", kChunkDeepDelta,
     [](std::size_t b) {
       return Join({{1, 0, 0xFD, 0xFF, 1, 0, 0, 1}, Px(b, 1)});
     },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    {"PixelDeltaLiteralCutShort", kChunkDeepDelta,
     [](std::size_t b) {
       Bytes data = Join({{1, 0, 1, 0, 0, 2}, Px(b, 1), Px(b, 2)});
       data.pop_back();
       return data;
     },
     [](std::size_t b) {
       return Join({Px(b, 1), Untouched(b, kWidth * kHeight - 1)});
     }},
    // BYTE_RUN runs over each row's bytes, 2 or 3 a pixel.
    {"ByteRunOverTheRowsBytes", kChunkByteRun,
     [](std::size_t b) {
       return Times(kHeight,
                    Join({{2, static_cast<std::uint8_t>(kWidth * b - 1), 0x11, 0xFF, 0x22}}));
     },
     [](std::size_t b) {
       return Times(kHeight, Join({Bytes(kWidth * b - 1, 0x11), {0x22}}));
     }},
    {"BlackZeroesEveryByte", kChunkBlack, [](std::size_t) { return Bytes{}; },
     [](std::size_t b) { return Bytes(b * kWidth * kHeight, 0); }},
    // Chunks that carry nothing for these pictures: palettes and the thumbnail pass, and the 8-bit
    // byte delta is skipped and counted as ffmpeg skips it.
    {"Color256Passes", kChunkColor256, [](std::size_t) { return Bytes{1, 0, 0, 1, 9, 9, 9}; },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    {"Color64Passes", kChunkColor64, [](std::size_t) { return Bytes{1, 0, 0, 1, 9, 9, 9}; },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    {"ThumbnailPasses", kChunkPostageStamp, [](std::size_t) { return Bytes(20, 1); },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }},
    {"DeltaFliIsSkipped", kChunkDeltaFli, [](std::size_t) { return Bytes{0, 0, 1, 0, 1, 0, 1, 5}; },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }, 1},
    {"UnknownTypeIsSkipped", 30,
     [](std::size_t) {
       return Bytes{1, 2, 3};
     },
     [](std::size_t b) { return Untouched(b, kWidth * kHeight); }, 1},
};

struct FormatCase {
  const char* name;
  PixelFormat format;
};
const FormatCase kFormats[] = {{"Rgb555", PixelFormat::Rgb555},
                               {"Rgb565", PixelFormat::Rgb565},
                               {"Bgr24", PixelFormat::Bgr24}};

class DeepChunkTest : public ::testing::TestWithParam<std::tuple<DeepCase, FormatCase>> {};

TEST_P(DeepChunkTest, WritesExactlyTheExpectedBytes) {
  const auto& [c, format] = GetParam();
  const std::size_t bytes = BytesPerPixel(format.format);
  // The picture is exactly its size, so a write past it shows under the sanitizers.
  Bytes pixels = Untouched(bytes, kWidth * kHeight);
  Bytes frame;
  AppendChunk(frame, c.type, c.data(bytes));
  Rgb8Table palette{};
  const FrameOutcome outcome = DecodeFrame(
      frame, 1, PictureView{pixels, kWidth, kHeight, format.format}, palette, kToolRules);
  EXPECT_EQ(pixels, c.expected(bytes));
  EXPECT_EQ(outcome.skippedChunks, c.skipped);
  EXPECT_FALSE(outcome.damaged);
  EXPECT_EQ(outcome.deepColourChunk, 0);
  EXPECT_TRUE(outcome.writtenColours.none());
  EXPECT_EQ(palette, Rgb8Table{});
}

INSTANTIATE_TEST_SUITE_P(Cases, DeepChunkTest,
                         ::testing::Combine(::testing::ValuesIn(kCases),
                                            ::testing::ValuesIn(kFormats)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name + "_" + std::get<1>(info.param).name;
                         });

// Rows that end by their packet count take the plain reader, rows by their width a faster one:
// where the counts are right, both give the table's pixels.
TEST(DeepDecodeTest, RowsByTheirPacketCountGiveTheSamePixels) {
  for (const DeepCase& c : kCases) {
    if (c.type != kChunkDeepByteRun || c.name == "PixelRunRowsEndByTheirWidthNotTheCountByte")
      continue;
    for (const FormatCase& format : kFormats) {
      SCOPED_TRACE(c.name + " " + format.name);
      const std::size_t bytes = BytesPerPixel(format.format);
      Bytes pixels = Untouched(bytes, kWidth * kHeight);
      const Bytes data = c.data(bytes);
      DecodePixelRun(data, PictureView{pixels, kWidth, kHeight, format.format},
                     ByteRunRowEnd::PacketCount);
      EXPECT_EQ(pixels, c.expected(bytes));
    }
  }
}

TEST(DeepDecodeTest, ChunksApplyInOrderAndAShortViewIsAnEmptyPicture) {
  Bytes pixels = Untouched(2, kWidth * kHeight);
  Bytes frame;
  AppendChunk(frame, kChunkDeepCopy, Times((kWidth + 1) * kHeight, Px(2, 1)));
  AppendChunk(frame, kChunkDeepDelta, Join({{1, 0, 1, 0, 4, 1}, Px(2, 2)}));
  Rgb8Table palette{};
  DecodeFrame(frame, 2, PictureView{pixels, kWidth, kHeight, PixelFormat::Rgb565}, palette,
              kToolRules);
  EXPECT_EQ(pixels, Join({Times(4, Px(2, 1)), Px(2, 2), Times(10, Px(2, 1))}));

  // A view of one byte less than its size in 16-bit pixels.
  Bytes small = Untouched(2, kWidth * kHeight);
  small.pop_back();
  DecodeFrame(frame, 2, PictureView{small, kWidth, kHeight, PixelFormat::Rgb565}, palette,
              kToolRules);
  EXPECT_EQ(small, Bytes(2 * kWidth * kHeight - 1, kUntouched));
}

TEST(DeepDecodeTest, PlayersRulesStopAtATypeTheDepthLacks) {
  Bytes pixels = Untouched(3, kWidth * kHeight);
  Bytes frame;
  AppendChunk(frame, kChunkBlack);
  AppendChunk(frame, kChunkDeltaFli, {0, 0, 1, 0, 1, 0, 1, 5});
  AppendChunk(frame, kChunkDeepCopy, Bytes(3 * kWidth * kHeight, 1));
  Rgb8Table palette{};
  const FrameOutcome outcome = DecodeFrame(
      frame, 3, PictureView{pixels, kWidth, kHeight, PixelFormat::Bgr24}, palette, kPlayerRules);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_EQ(outcome.damagingChunk, kChunkDeltaFli);
  EXPECT_EQ(pixels, Bytes(pixels.size(), 0));
}

TEST(DeepDecodeTest, AnEightBitPictureEndsItsFrameAtADeepChunk) {
  Bytes pixels(kWidth * kHeight, kUntouched);
  Bytes frame;
  AppendChunk(frame, kChunkBlack);
  AppendChunk(frame, kChunkDeepCopy, Bytes(kWidth * kHeight, 1));
  AppendChunk(frame, kChunkFliCopy, Bytes(kWidth * kHeight, 2));
  Rgb8Table palette{};
  const FrameOutcome outcome =
      DecodeFrame(frame, 3, PictureView{pixels, kWidth, kHeight}, palette, kToolRules);
  EXPECT_EQ(outcome.deepColourChunk, kChunkDeepCopy);
  EXPECT_EQ(pixels, Bytes(pixels.size(), 0));
}

TEST(DeepDecodeTest, PixelsReadAsRgbAsFfmpegExpandsThem) {
  struct Case {
    PixelFormat format;
    Bytes pixel;
    Rgb8 rgb;
    std::uint32_t raw;
  };
  const Case cases[] = {
      {PixelFormat::Rgb555, {0xFF, 0x7F}, {255, 255, 255}, 0x7FFF},
      // The unused top bit is kept raw but not seen in the colour.
      {PixelFormat::Rgb555, {0x00, 0x80}, {0, 0, 0}, 0x8000},
      {PixelFormat::Rgb555, {0x21, 0x04}, {8, 8, 8}, 0x0421},
      {PixelFormat::Rgb555, {0x10, 0x42}, {132, 132, 132}, 0x4210},
      {PixelFormat::Rgb565, {0x00, 0xF8}, {255, 0, 0}, 0xF800},
      {PixelFormat::Rgb565, {0xE0, 0x07}, {0, 255, 0}, 0x07E0},
      {PixelFormat::Rgb565, {0x21, 0x00}, {0, 4, 8}, 0x0021},
      {PixelFormat::Rgb565, {0x10, 0x84}, {132, 130, 132}, 0x8410},
      {PixelFormat::Bgr24, {1, 2, 3}, {3, 2, 1}, 0x030201},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PixelRgb8(c.format, c.pixel.data()), c.rgb) << DepthOf(c.format);
    EXPECT_EQ(RawPixel(c.format, c.pixel.data()), c.raw) << DepthOf(c.format);
  }
  constexpr std::uint8_t kWhite565[] = {0xFF, 0xFF};
  static_assert(PixelRgb8(PixelFormat::Rgb565, kWhite565) == Rgb8{255, 255, 255});
}

}  // namespace
}  // namespace quelmo

// The pixel decoders, the palette chunk and the chunk walk of one frame.
#include "flic/decode.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "flic/flic_bytes.h"
#include "flic/palette.h"

namespace quelmo {
namespace {

using Decoder = void (*)(std::span<const std::uint8_t>, PictureView);

// The BYTE_RUN reader as the player reads 320 x 200 pictures: rows end by their packet count.
void PlayerByteRun(std::span<const std::uint8_t> data, PictureView picture) {
  // Rows end after their stored packet count, not at column 320: a row's runs may spill into the
  // next row, which then starts again at its own column 0.
  DecodeByteRun(data, picture, ByteRunRowEnd::PacketCount);
}

// Fill value for every pixel before a decode, so that any pixel the decoder leaves alone can be
// told apart from the ones it writes.
constexpr std::uint8_t kUntouched = 0xAA;

Bytes Repeat(std::size_t count, std::uint8_t value) {
  return Bytes(count, value);
}

// Concatenates the parts in the order given.
Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Byte-run data: the given first rows, then empty rows up to 200.
Bytes ByteRunRows(std::initializer_list<Bytes> rows) {
  // Each empty row is a single packet-count byte of 0, so padding with 200 - rows.size() zero
  // bytes completes the picture. Callers give at most 200 rows.
  Bytes data = Join(rows);
  data.resize(data.size() + (200 - rows.size()), 0);
  return data;
}

// Runs of every length from 1 to 40, each of its own values, as one byte-run row; and the
// pixels they make.
Bytes ByteRunLiteralsOfEveryLength() {
  // A packet count of 40, then one literal per length n: the count byte 256 - n, read as a signed
  // byte, is -n, which copies the n bytes after it. The lengths add up to 820 pixels, so the row
  // runs on into rows 1 and 2. Those rows are empty and write nothing over it.
  Bytes row = {40};
  for (int n = 1; n <= 40; ++n) {
    row.push_back(static_cast<std::uint8_t>(256 - n));
    for (int i = 0; i < n; ++i) row.push_back(static_cast<std::uint8_t>(n + i));
  }
  return ByteRunRows({row});
}
// A positive count byte n repeats the single value byte after it n times. Here that value is n
// too, again 820 pixels in all.
Bytes ByteRunRepeatsOfEveryLength() {
  Bytes row = {40};
  for (int n = 1; n <= 40; ++n)
    row.insert(row.end(), {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n)});
  return ByteRunRows({row});
}
Bytes LiteralsOfEveryLengthPixels() {
  Bytes pixels;
  for (int n = 1; n <= 40; ++n) {
    for (int i = 0; i < n; ++i) pixels.push_back(static_cast<std::uint8_t>(n + i));
  }
  return pixels;
}
Bytes RepeatsOfEveryLengthPixels() {
  Bytes pixels;
  for (int n = 1; n <= 40; ++n)
    pixels.insert(pixels.end(), static_cast<std::size_t>(n), static_cast<std::uint8_t>(n));
  return pixels;
}

// Word repeats of 1 to 20 words, each of the pair n, 100 + n, as one word-oriented delta line.
Bytes DeltaFlcWordRepeatsOfEveryLength() {
  // Line count 1 and packet count 20. Each packet has column skip 0, count byte 256 - n (signed
  // -n, a word repeat n times) and the word n, 100 + n. That makes 210 words, or 420 pixels,
  // running past the end of row 0.
  Bytes data = {1, 0, 20, 0};
  for (int n = 1; n <= 20; ++n) {
    data.insert(data.end(), {0, static_cast<std::uint8_t>(256 - n), static_cast<std::uint8_t>(n),
                             static_cast<std::uint8_t>(100 + n)});
  }
  return data;
}
Bytes WordRepeatsOfEveryLengthPixels() {
  Bytes pixels;
  for (int n = 1; n <= 20; ++n) {
    for (int i = 0; i < n; ++i)
      pixels.insert(pixels.end(),
                    {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(100 + n)});
  }
  return pixels;
}

// Values i * 3 + 1, taken modulo 256, differ from their neighbours, so a literal copied from a
// byte too early or too late shows.
Bytes Counting(std::size_t count) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 3 + 1);
  return bytes;
}

// A run of pixels expected at a linear position.
struct PixelRun {
  // `at` is the linear pixel index y * 320 + x.
  int at;
  Bytes pixels;
};

struct DecoderCase {
  std::string name;
  Decoder decoder;
  Bytes data;
  std::vector<PixelRun> expected;  // every other pixel keeps kUntouched
};

// Lets gtest print a failing case by its name.
std::ostream& operator<<(std::ostream& out, const DecoderCase& c) {
  return out << c.name;
}

// Worked example, DeltaFlcWordRepeatClippedInsideAPair. Word 0xFF39 has its top two bits set and
// reads as -199, a skip of 199 rows, so the line starts at 63680. The line has 2 packets. The
// first skips 255 columns and copies 0 words. The second skips 56 more, to column 311, and its
// count 0xFB (-5) repeats the word 1, 2 five times. Only 9 of those 10 pixels fit before pixel
// 63999, so the last pair is cut after its first byte.
const DecoderCase kDecoderCases[] = {
    // Byte run.
    {"ByteRunRepeatThenLiteral",
     PlayerByteRun,
     ByteRunRows({{2, 3, 7, 0xFE, 1, 2}}),
     {{0, {7, 7, 7, 1, 2}}}},
    {"ByteRunZeroRepeatConsumesItsValue",
     PlayerByteRun,
     ByteRunRows({{2, 0, 9, 1, 5}}),
     {{0, {5}}}},
    {"ByteRunLiteralOf128AndOf1",
     PlayerByteRun,
     ByteRunRows({Join({{2, 0x80}, Repeat(128, 3), {0xFF, 4}})}),
     {{0, Join({Repeat(128, 3), {4}})}}},
    {"ByteRunRowEndsByItsPacketCountNotAt320",
     PlayerByteRun,
     ByteRunRows({{3, 0x7F, 1, 0x7F, 1, 0x7F, 1}, {1, 0xFF, 9}}),
     // 381 pixels from row 0 run on into row 1; row 1 then starts again at its column 0.
     {{0, Repeat(381, 1)}, {320, {9}}}},
    {"ByteRunRowsFollowEachOther",
     PlayerByteRun,
     ByteRunRows({{0}, {1, 2, 6}, {0}, {1, 1, 8}}),
     {{320, {6, 6}}, {960, {8}}}},
    {"ByteRunLiteralsOfEveryShortLength",
     PlayerByteRun,
     ByteRunLiteralsOfEveryLength(),
     {{0, LiteralsOfEveryLengthPixels()}}},
    {"ByteRunRepeatsOfEveryShortLength",
     PlayerByteRun,
     ByteRunRepeatsOfEveryLength(),
     {{0, RepeatsOfEveryLengthPixels()}}},
    {"ByteRunLastRowClippedAtPictureEnd",
     PlayerByteRun,
     Join({Repeat(199, 0), {4, 100, 1, 100, 1, 100, 1, 50, 2}}),
     {{63680, Join({Repeat(300, 1), Repeat(20, 2)})}}},
    {"ByteRunLiteralCutShortByDataEnd", PlayerByteRun, {1, 0xFC, 5, 6}, {{0, {5, 6}}}},
    {"ByteRunEmptyData", PlayerByteRun, {}, {}},

    // Byte-oriented delta.
    {"DeltaFliRows10To12Only",
     DecodeDeltaFli,
     {10, 0, 3, 0, 1, 5, 2, 1, 2, 1, 5, 2, 3, 4, 1, 5, 2, 5, 6},
     {{3205, {1, 2}}, {3525, {3, 4}}, {3845, {5, 6}}}},
    {"DeltaFliRepeat128", DecodeDeltaFli, {0, 0, 1, 0, 1, 0, 0x80, 4}, {{0, Repeat(128, 4)}}},
    {"DeltaFliSkipsCountFromTheLastRun",
     DecodeDeltaFli,
     {0, 0, 1, 0, 3, 3, 1, 9, 2, 0xFE, 8, 1, 0, 7},
     {{3, {9}}, {6, {8, 8}}}},
    {"DeltaFliZeroLiteralCopiesNothing",
     DecodeDeltaFli,
     {0, 0, 1, 0, 2, 4, 0, 1, 1, 7},
     {{5, {7}}}},
    {"DeltaFliRowCountZero", DecodeDeltaFli, {5, 0, 0, 0, 1, 0, 0xFF, 3}, {}},
    {"DeltaFliRunNotClippedToRow",
     DecodeDeltaFli,
     {0, 0, 1, 0, 1, 250, 0x9C, 3},
     {{250, Repeat(100, 3)}}},
    {"DeltaFliRunClippedAtPictureEnd",
     DecodeDeltaFli,
     {199, 0, 1, 0, 1, 255, 0x80, 3},
     {{63935, Repeat(65, 3)}}},
    {"DeltaFliFirstRowBelowPicture", DecodeDeltaFli, {200, 0, 1, 0, 1, 0, 0xFF, 3}, {}},
    {"DeltaFliRowsRunOffPictureBottom",
     DecodeDeltaFli,
     {199, 0, 0xFF, 0xFF, 1, 0, 0xFF, 3, 1, 0, 0xFF, 4},
     {{63680, {3}}}},
    {"DeltaFliLiteralCutShortByDataEnd",
     DecodeDeltaFli,
     {0, 0, 1, 0, 1, 0, 5, 7, 8},
     {{0, {7, 8}}}},

    // Word-oriented delta.
    {"DeltaFlcRowSkipDoesNotUseUpALine",
     DecodeDeltaFlc,
     {1, 0, 0xFE, 0xFF, 1, 0, 0, 1, 5, 6},
     {{640, {5, 6}}}},
    {"DeltaFlcWordRepeatMovesTheColumn",
     DecodeDeltaFlc,
     {1, 0, 2, 0, 0, 0xFD, 0x11, 0x22, 1, 1, 7, 8},
     {{0, {0x11, 0x22, 0x11, 0x22, 0x11, 0x22}}, {7, {7, 8}}}},
    {"DeltaFlcWordRepeatsOfEveryShortLength",
     DecodeDeltaFlc,
     DeltaFlcWordRepeatsOfEveryLength(),
     {{0, WordRepeatsOfEveryLengthPixels()}}},
    {"DeltaFlcLiteralOf127Words",
     DecodeDeltaFlc,
     Join({{1, 0, 1, 0, 3, 127}, Counting(254)}),
     {{3, Counting(254)}}},
    {"DeltaFlcWordRepeatClippedInsideAPair",
     DecodeDeltaFlc,
     {1, 0, 0x39, 0xFF, 2, 0, 255, 0, 56, 0xFB, 1, 2},
     {{63991, {1, 2, 1, 2, 1, 2, 1, 2, 1}}}},
    {"DeltaFlcZeroPacketCountEndsTheRow",
     DecodeDeltaFlc,
     {2, 0, 0, 0, 1, 0, 3, 1, 5, 6},
     {{323, {5, 6}}}},
    {"DeltaFlcLastPixelThenZeroCount", DecodeDeltaFlc, {1, 0, 0x05, 0x80, 0, 0}, {{319, {5}}}},
    {"DeltaFlcLastPixelBeforeThePackets",
     DecodeDeltaFlc,
     {1, 0, 0x05, 0x80, 1, 0, 254, 0xDF, 9, 9},
     {{254, Repeat(66, 9)}}},
    {"DeltaFlcLastPixelWithCountBit15EndsChunk",
     DecodeDeltaFlc,
     {2, 0, 0x05, 0x80, 0x01, 0x80, 0, 0xFF, 3, 3},
     {{319, {5}}}},
    {"DeltaFlcCountOf0x4000IsACount",
     DecodeDeltaFlc,
     {1, 0, 0x00, 0x40, 2, 0xFF, 4, 4},
     {{2, {4, 4}}}},
    {"DeltaFlcLineCountZero", DecodeDeltaFlc, {0, 0, 1, 0, 0, 0xFF, 3, 3}, {}},
    {"DeltaFlcSkipBelowPicture", DecodeDeltaFlc, {1, 0, 0x00, 0xC0, 1, 0, 0, 0xFF, 3, 3}, {}},
    {"DeltaFlcLastPixelBelowPicture", DecodeDeltaFlc, {1, 0, 0x38, 0xFF, 0x05, 0x80, 0, 0}, {}},
    {"DeltaFlcRunNotClippedToRow",
     DecodeDeltaFlc,
     {1, 0, 1, 0, 250, 0xCE, 3, 3},
     {{250, Repeat(100, 3)}}},
    {"DeltaFlcOddPixelAtPictureEnd",
     DecodeDeltaFlc,
     {1, 0, 0x39, 0xFF, 2, 0, 255, 0, 64, 0xFF, 1, 2},
     {{63999, {1}}}},
    {"DeltaFlcLiteralCutShortByDataEnd",
     DecodeDeltaFlc,
     {1, 0, 1, 0, 0, 2, 7, 8, 9},
     {{0, {7, 8, 9}}}},
    {"DeltaFlcRowSkipsAddUp",
     DecodeDeltaFlc,
     {1, 0, 0xFF, 0xFF, 0xFD, 0xFF, 1, 0, 0, 0xFF, 6, 6},
     {{1280, {6, 6}}}},
};

class DecoderTest : public ::testing::TestWithParam<DecoderCase> {};

TEST_P(DecoderTest, WritesExactlyTheExpectedPixels) {
  const DecoderCase& c = GetParam();
  // Both the picture and the expectation start wholly kUntouched, and only the listed runs are
  // laid over the expectation.
  Bytes pixels(kFramePixelCount, kUntouched);
  Bytes expected = pixels;
  for (const PixelRun& run : c.expected) {
    // Every run's `at` plus its length stays within the picture's 64000 pixels.
    std::copy(run.pixels.begin(), run.pixels.end(), expected.begin() + run.at);
  }
  // The data sits alone in its own buffer, so a read past its end shows under the sanitizers.
  Bytes data = c.data;
  c.decoder(data, PictureView{pixels, kFlicWidth, kFlicHeight});
  // ASSERT stops at the first wrong pixel and reports it with its column and row, so one bad run
  // gives one message rather than thousands.
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    ASSERT_EQ(pixels[i], expected[i])
        << "pixel " << i << " (x " << i % 320 << ", y " << i / 320 << ")";
  }
}

// The case names become gtest test names, so they must stay made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DecoderTest, ::testing::ValuesIn(kDecoderCases),
                         [](const auto& info) { return info.param.name; });

// Every test starts from an all-black palette, looked at as the colour registers take it.
class PaletteFixture : public ::testing::Test {
 protected:
  // Each palette entry reduced to 6 bits a component. 8-bit values come out shifted down by two
  // (0xFF, 0x80, 0x03 become 63, 32, 0), so every case can state its expected colours the same
  // way.
  PaletteTable SixBit() const {
    PaletteTable registers{};
    for (std::size_t i = 0; i < registers.size(); ++i) registers[i] = ReduceToSixBit(palette_[i]);
    return registers;
  }
  // Value-initialised, so all entries start at 0, 0, 0.
  Rgb8Table palette_{};
};

struct PaletteCase {
  std::string name;
  bool eightBit;
  Bytes data;
  std::vector<std::pair<int, Rgb>> changed;  // every other entry stays 0, 0, 0
};

std::ostream& operator<<(std::ostream& out, const PaletteCase& c) {
  return out << c.name;
}

// One packet with skip 0 and count 0, which stands for all 256 entries. Red is i % 64, so every
// stored value lies within 6 bits and the 6-bit reading returns it unchanged.
Bytes AllEntries() {
  Bytes data = {1, 0, 0, 0};
  for (int i = 0; i < 256; ++i) {
    data.insert(data.end(), {static_cast<std::uint8_t>(i % 64), 1, 2});
  }
  return data;
}

std::vector<std::pair<int, Rgb>> AllEntriesChanged() {
  std::vector<std::pair<int, Rgb>> changed;
  for (int i = 0; i < 256; ++i) changed.push_back({i, {static_cast<std::uint8_t>(i % 64), 1, 2}});
  return changed;
}

// Worked example, SkipCountsFromTheEntryAfterTheLastWritten. Packet 1 skips 10 and writes entries
// 10 and 11, leaving the index at 12. Packet 2 skips 5 from there and writes entry 17. In
// PacketCountNegative, the word 0x8000 read as signed is -32768, so no packet is read.
const PaletteCase kPaletteCases[] = {
    {"Count0Means256", false, AllEntries(), AllEntriesChanged()},
    {"EightBitShiftedToSixBit", true, {1, 0, 7, 1, 0xFF, 0x80, 0x03}, {{7, {63, 32, 0}}}},
    {"SixBitAbove63KeepsItsLowSixBits", false, {1, 0, 7, 1, 70, 63, 0}, {{7, {6, 63, 0}}}},
    {"SkipCountsFromTheEntryAfterTheLastWritten",
     false,
     {2, 0, 10, 2, 1, 1, 1, 2, 2, 2, 5, 1, 3, 3, 3},
     {{10, {1, 1, 1}}, {11, {2, 2, 2}}, {17, {3, 3, 3}}}},
    {"PacketCountZero", false, {0, 0, 0, 1, 9, 9, 9}, {}},
    {"PacketCountNegative", false, {0, 0x80, 0, 1, 9, 9, 9}, {}},
    {"IndexPast255WrapsToTheStart",
     false,
     {1, 0, 255, 2, 1, 1, 1, 2, 2, 2},
     {{255, {1, 1, 1}}, {0, {2, 2, 2}}}},
    {"DataEndingMidEntryKeepsTheWholeEntriesBefore",
     false,
     {1, 0, 4, 3, 1, 1, 1, 2, 2},
     {{4, {1, 1, 1}}}},
};

class PaletteChunkTest : public PaletteFixture,
                         public ::testing::WithParamInterface<PaletteCase> {};

TEST_P(PaletteChunkTest, ChangesPaletteAndNamesTheIndicesItWrote) {
  const PaletteCase& c = GetParam();
  Bytes data = c.data;
  // `data` is a copy held in its own buffer, like the decoder cases' data.
  const ColourSet written = DecodePaletteChunk(data, c.eightBit, palette_);

  PaletteTable expected{};
  ColourSet expectedWritten;
  for (const auto& [index, colour] : c.changed) {
    expected[index] = colour;
    expectedWritten.set(index);
  }
  // The palette is read back only after the decode, through the same 6-bit reduction as the
  // expectation uses.
  const PaletteTable registers = SixBit();
  for (int i = 0; i < 256; ++i) EXPECT_EQ(registers[i], expected[i]) << "palette entry " << i;
  EXPECT_EQ(written, expectedWritten);
}

INSTANTIATE_TEST_SUITE_P(Cases, PaletteChunkTest, ::testing::ValuesIn(kPaletteCases),
                         [](const auto& info) { return info.param.name; });

TEST_F(PaletteFixture, RewritingAnEntryWithItsOwnColourStillNamesIt) {
  // The screen's registers may differ from the palette (protected or GHOSTLY colours), so a
  // write is reported even when the palette keeps its value.
  palette_[6] = ExpandSixBit(Rgb{1, 2, 3});
  // One packet: skip 6, count 1, colour 1, 2, 3, the very colour entry 6 already holds.
  Bytes data = {1, 0, 6, 1, 1, 2, 3};
  EXPECT_TRUE(DecodePaletteChunk(data, false, palette_).test(6));
}

// DecodeFrame over a frame laid out in a buffer of its own.
class DecodeFrameTest : public PaletteFixture {
 protected:
  // Under the player's rules onto its 320 x 200 picture.
  FrameOutcome Decode(const Bytes& chunks, std::uint16_t chunkCount) {
    // The chunks are copied into `frame_`, so the decode reads a buffer that holds just this
    // frame.
    frame_ = chunks;
    return DecodeFrame(frame_, chunkCount, PictureView{pixels_, kFlicWidth, kFlicHeight}, palette_,
                       kPlayerRules);
  }

  std::span<const std::uint8_t> Pixels() const { return pixels_; }
  // True when every one of the 64000 pixels has the given value.
  bool AllPixels(std::uint8_t value) const {
    return std::all_of(Pixels().begin(), Pixels().end(),
                       [&](std::uint8_t p) { return p == value; });
  }

  Bytes pixels_ = Bytes(kFramePixelCount, kUntouched);
  Bytes frame_;
};

// A BYTE_RUN picture of one colour.
Bytes SolidByteRun(std::uint8_t colour) {
  // Each row has three packets of 127, 127 and 66 repeats, exactly 320 pixels, in 7 bytes. The 200
  // rows make 1400 bytes, the figure the size tests below build on.
  Bytes data;
  for (int row = 0; row < 200; ++row)
    data.insert(data.end(), {3, 0x7F, colour, 0x7F, colour, 66, colour});
  return data;
}

TEST_F(DecodeFrameTest, ChunkCountZeroOrNegativeChangesNothing) {
  Bytes chunks;
  AppendChunk(chunks, kChunkBlack);
  // Read as signed 16-bit words these are 0, -32768 and -1, so not even the BLACK chunk is
  // applied. The picture is not reset between passes because no pass may change it.
  for (std::uint16_t count : {0, 0x8000, 0xFFFF}) {
    Decode(chunks, count);
    EXPECT_TRUE(AllPixels(kUntouched)) << count;
  }
}

TEST_F(DecodeFrameTest, PostageStampAloneChangesNothing) {
  Bytes chunks;
  AppendChunk(chunks, kChunkPostageStamp, Repeat(100, 0));
  Decode(chunks, 1);
  EXPECT_TRUE(AllPixels(kUntouched));
}

// The same two chunks in both orders: whichever comes last decides the picture, 9 after BYTE_RUN
// and 0 after BLACK.
TEST_F(DecodeFrameTest, ChunksApplyInFileOrder) {
  Bytes chunks;
  AppendChunk(chunks, kChunkBlack);
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9));
  Decode(chunks, 2);
  EXPECT_TRUE(AllPixels(9));

  chunks.clear();
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9));
  AppendChunk(chunks, kChunkBlack);
  Decode(chunks, 2);
  EXPECT_TRUE(AllPixels(0));
}

// Worked trace. FLI_COPY fills every pixel with 4. The byte delta writes a literal 5 at pixel 0.
// The word delta skips 2 columns and writes the word 6, 6 at pixels 2 and 3. The 8-bit palette
// sets entry 1 to 0xFF, 0, 0, read as 63, 0, 0, and the 6-bit one sets entry 2 to 0, 63, 0. Pixels
// 1 and 4 keep the copy's 4.
TEST_F(DecodeFrameTest, EveryChunkTypeReachesItsDecoder) {
  Bytes chunks;
  AppendChunk(chunks, kChunkFliCopy, Repeat(kFramePixelCount, 4));
  AppendChunk(chunks, kChunkDeltaFli, {0, 0, 1, 0, 1, 0, 1, 5});
  AppendChunk(chunks, kChunkDeltaFlc, {1, 0, 1, 0, 2, 1, 6, 6});
  AppendChunk(chunks, kChunkColor256, {1, 0, 1, 1, 0xFF, 0, 0});
  AppendChunk(chunks, kChunkColor64, {1, 0, 2, 1, 0, 63, 0});
  const FrameOutcome outcome = Decode(chunks, 5);
  EXPECT_EQ(Pixels()[0], 5);
  EXPECT_EQ(Pixels()[1], 4);
  EXPECT_EQ(Pixels()[2], 6);
  EXPECT_EQ(Pixels()[3], 6);
  EXPECT_EQ(Pixels()[4], 4);
  EXPECT_EQ(SixBit()[1], (Rgb{63, 0, 0}));
  EXPECT_EQ(SixBit()[2], (Rgb{0, 63, 0}));
  EXPECT_EQ(outcome.writtenColours, ColourSet().set(1).set(2));
  EXPECT_FALSE(outcome.damaged);
}

// Entry 5 is written by both palette chunks. The set of written indices still names it once, and
// the colour is the second chunk's.
TEST_F(DecodeFrameTest, LaterPaletteChunkWins) {
  Bytes chunks;
  AppendChunk(chunks, kChunkColor256, {1, 0, 5, 1, 0xFF, 0xFF, 0xFF});
  AppendChunk(chunks, kChunkColor64, {1, 0, 5, 1, 1, 2, 3});
  const FrameOutcome outcome = Decode(chunks, 2);
  EXPECT_EQ(SixBit()[5], (Rgb{1, 2, 3}));
  EXPECT_EQ(outcome.writtenColours, ColourSet().set(5));
}

// Type 25 is not a chunk type the decoder knows. The 6-bit palette and BLACK before it are
// applied, while the BYTE_RUN and the palette chunk for entry 8 behind it are not.
TEST_F(DecodeFrameTest, UnknownChunkEndsTheFrameAsDamagedAfterTheChunksBeforeIt) {
  Bytes chunks;
  AppendChunk(chunks, kChunkColor64, {1, 0, 7, 1, 1, 2, 3});
  AppendChunk(chunks, kChunkBlack);
  AppendChunk(chunks, 25);
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9));
  AppendChunk(chunks, kChunkColor64, {1, 0, 8, 1, 1, 2, 3});
  const FrameOutcome outcome = Decode(chunks, 5);
  EXPECT_TRUE(outcome.damaged);
  EXPECT_TRUE(AllPixels(0));
  EXPECT_EQ(outcome.writtenColours, ColourSet().set(7));
  EXPECT_EQ(SixBit()[8], Rgb{});
}

TEST_F(DecodeFrameTest, KnownChunksLeaveTheFrameUndamaged) {
  Bytes chunks;
  AppendChunk(chunks, kChunkPostageStamp);
  AppendChunk(chunks, kChunkBlack);
  const FrameOutcome outcome = Decode(chunks, 2);
  EXPECT_FALSE(outcome.damaged);
  EXPECT_TRUE(outcome.writtenColours.none());
}

TEST_F(DecodeFrameTest, ChunkOfSizeZeroIsAppliedInPlaceOfTheRest) {
  // The walk stays on the size-0 chunk, so the BYTE_RUN behind it is never reached.
  Bytes chunks;
  AppendChunk(chunks, kChunkBlack);
  // Offset 0 is the first chunk's 32-bit size field.
  SetDoubleWord(chunks, 0, 0);
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9));
  // With a count of 3 the BLACK chunk is applied three times.
  Decode(chunks, 3);
  EXPECT_TRUE(AllPixels(0));
}

TEST_F(DecodeFrameTest, ShortChunkSizeStepsIntoItsOwnHeader) {
  // A postage stamp of size 4 puts the next chunk header inside its own: a BLACK chunk of size
  // 18 whose size field doubles as the stamp's type.
  Bytes chunks = {4, 0, 0, 0, 18, 0, 0, 0, 13, 0};
  // The chunk read at offset 4 has size 18 and runs from byte 4 to byte 22, so the buffer is
  // padded to exactly that end.
  chunks.resize(22, 0);
  Decode(chunks, 2);
  EXPECT_TRUE(AllPixels(0));
}

TEST_F(DecodeFrameTest, ChunkClaimingMoreThanTheFrameHoldsIsDecoded) {
  Bytes chunks;
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9));
  // The declared size is one byte more than the whole frame holds.
  SetDoubleWord(chunks, 0, static_cast<std::uint32_t>(chunks.size() + 1));
  Decode(chunks, 1);
  EXPECT_TRUE(AllPixels(9));
}

// 1000 bytes of copy data write pixels 0 to 999 and leave pixels 1000 onward untouched.
TEST_F(DecodeFrameTest, ShortCopyChunkFillsOnlyWhatItHolds) {
  Bytes chunks;
  AppendChunk(chunks, kChunkFliCopy, Repeat(1000, 3));
  Decode(chunks, 1);
  EXPECT_TRUE(
      std::all_of(Pixels().begin(), Pixels().begin() + 1000, [](auto p) { return p == 3; }));
  EXPECT_TRUE(
      std::all_of(Pixels().begin() + 1000, Pixels().end(), [](auto p) { return p == kUntouched; }));
}

TEST_F(DecodeFrameTest, EachDecoderReadsOnlyItsOwnChunk) {
  // A chunk that says it is smaller than its data decodes only what its size covers: here the
  // first row's packets (row 0 in colour 9), not the rows behind its stored end.
  Bytes chunks;
  // A size of 6 + 7 covers the 6-byte chunk header (32-bit size, 16-bit type) and row 0's 7 bytes
  // of SolidByteRun.
  AppendChunk(chunks, kChunkByteRun, SolidByteRun(9), 6 + 7);
  Decode(chunks, 1);
  EXPECT_TRUE(
      std::all_of(Pixels().begin(), Pixels().begin() + 320, [](std::uint8_t p) { return p == 9; }));
  EXPECT_TRUE(std::all_of(Pixels().begin() + 320, Pixels().end(),
                          [](std::uint8_t p) { return p == kUntouched; }));

  // Sizes 1 to 5 give a chunk no data at all; the walk still moves on by them.
  std::fill(pixels_.begin(), pixels_.end(), kUntouched);
  chunks.clear();
  // A declared size of 3 is smaller than the 6-byte header itself.
  AppendChunk(chunks, kChunkByteRun, {}, 3);
  chunks.insert(chunks.end(), {0, 0, 0});
  Decode(chunks, 1);
  EXPECT_TRUE(AllPixels(kUntouched));
}

TEST_F(DecodeFrameTest, ChunkReachingPastTheFrameOrOfSizeZeroReadsToTheFrameEnd) {
  // Real files have chunks whose size runs a byte past their frame: they decode what is there.
  for (std::uint32_t declared : {6u + 1400u + 1u, 0u}) {
    Bytes chunks;
    AppendChunk(chunks, kChunkByteRun, SolidByteRun(7), declared);
    Decode(chunks, 1);
    EXPECT_TRUE(AllPixels(7)) << declared;
    // Resets the picture so the second size is judged on its own.
    std::fill(pixels_.begin(), pixels_.end(), kUntouched);
  }
}

TEST_F(DecodeFrameTest, FrameEndingInsideAChunkHeaderStops) {
  Bytes chunks;
  AppendChunk(chunks, kChunkBlack);
  // Three bytes are too few for a 6-byte chunk header, so the walk ends there even though the
  // count promises 5 chunks.
  chunks.insert(chunks.end(), {0x20, 0, 0});
  Decode(chunks, 5);
  EXPECT_TRUE(AllPixels(0));
  // An empty frame with a count of 1 must return without touching the picture or reading any
  // bytes.
  Decode({}, 1);
}

}  // namespace
}  // namespace quelmo

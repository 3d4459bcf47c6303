/*
 * Checks an encoder that turns lists of palette-indexed pictures into FLC or FLI files. Each small
 * animation, built from one gradient picture, is encoded in both formats. The file's frames are
 * walked straight from its bytes to check which chunk types appear. The file is then written to a
 * temporary path and decoded again, and every picture, plus a closing ring frame equal to the
 * first, must come back pixel for pixel and colour for colour. Further cases pin the exact bytes
 * of single delta, palette and byte-run chunks, the inputs the encoder refuses, and the layout the
 * raw file builder writes.
 */
#include "flic/flic_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>

#include "flic/decode.h"
#include "flic/flic_reader.h"
#include "testing/play_order_decoder.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

// Index of pixel (x, y) in a row-major picture kFlicWidth pixels wide; y is widened first so the
// product is computed in size_t. With the 320-wide pictures used here, At(4, 2) is 644.
std::size_t At(int x, int y) {
  return static_cast<std::size_t>(y) * kFlicWidth + x;
}

// Pixel values x / 5 + y are cast to a byte, so they wrap past 255 in the lower rows. Palette
// components stay within 0 to 63 and differ from entry to entry; entry 70, for example, is {6, 18,
// 57}.
FlicPicture Gradient() {
  FlicPicture picture;
  picture.pixels.resize(kFramePixelCount);
  for (int y = 0; y < kFlicHeight; ++y) {
    for (int x = 0; x < kFlicWidth; ++x)
      picture.pixels[At(x, y)] = static_cast<std::uint8_t>(x / 5 + y);
  }
  for (int i = 0; i < 256; ++i) {
    picture.palette[i] = {static_cast<std::uint8_t>(i % 64),
                          static_cast<std::uint8_t>((i * 3) % 64),
                          static_cast<std::uint8_t>(63 - i % 64)};
  }
  return picture;
}

// Fills an inclusive rectangle from (x1, y1) to (x2, y2) with no clipping, so both corners must
// lie inside the picture.
void Fill(FlicPicture& picture, int x1, int y1, int x2, int y2, std::uint8_t colour) {
  for (int y = y1; y <= y2; ++y) {
    for (int x = x1; x <= x2; ++x) picture.pixels[At(x, y)] = colour;
  }
}

using Animation = std::vector<FlicPicture>;

Animation OneFrame() {
  return {Gradient()};
}

// Six frames, each with a 40 by 30 block of colour 200 moved 37 columns right and 11 rows down
// from the last; the final block covers columns 195 to 234 and rows 75 to 104.
Animation MovingBlock() {
  Animation frames;
  for (int k = 0; k < 6; ++k) {
    FlicPicture picture = Gradient();
    Fill(picture, 10 + 37 * k, 20 + 11 * k, 49 + 37 * k, 49 + 11 * k, 200);
    frames.push_back(picture);
  }
  return frames;
}

// Pixels never change, and frame k recolours every (k + 1)th entry: frame 1 touches entries 0, 2,
// 4 and so on, frame 3 touches entries 0, 4, 8. Only palette changes are left to encode.
Animation PaletteOnly() {
  Animation frames(5, Gradient());
  for (int k = 1; k < 5; ++k) {
    for (int i = 0; i < 256; i += k + 1)
      frames[k].palette[i] = {static_cast<std::uint8_t>(k), 0, 63};
  }
  frames[4].palette = {};  // every entry black: one packet of 256 entries, written as count 0
  return frames;
}

// Frames 0 and 1 are equal, frame 2 recolours the top row, and frame 3 restores it: one delta with
// nothing to change and one change undone.
Animation UnchangedFrames() {
  Animation frames(4, Gradient());
  Fill(frames[2], 0, 0, 319, 0, 1);
  return frames;
}

// Changes only at the two ends of rows far apart: column skips wider than one byte holds, and
// long runs of unchanged rows.
Animation FarApartChanges() {
  Animation frames(3, Gradient());
  // Rows 0, 1, 150 and 199 leave runs of 148 and 48 unchanged rows between them.
  for (int y : {0, 1, 150, 199}) {
    frames[1].pixels[At(0, y)] = 77;
    frames[1].pixels[At(319, y)] = 78;
    // Frame 2 puts columns 0 and 319 back and changes columns 300 and 301 instead.
    frames[2].pixels[At(300, y)] = 79;
    frames[2].pixels[At(301, y)] = 79;
  }
  frames[2].pixels[At(257, 3)] = 9;  // a lone odd column, past the reach of one skip byte
  return frames;
}

// Runs right at the packet limits: repeats of 127 to 130, literal stretches of 127 to 129.
Animation RunsAtLimits() {
  Animation frames(3, Gradient());
  for (int y = 0; y < kFlicHeight; ++y) {
    // Frame 0 repeats colour y over 126 to 130 pixels of each row, and frame 1 writes 129 to 131
    // pixels that each differ from their neighbour by 7. Frame 2 makes every row one colour. At y
    // = 3 the repeat is 129 long and so is the stretch.
    const int length = 126 + y % 5;
    Fill(frames[0], 0, y, length - 1, y, static_cast<std::uint8_t>(y));
    for (int x = 0; x < 129 + y % 3; ++x) {
      frames[1].pixels[At(x, y)] = static_cast<std::uint8_t>(x * 7 + y);
    }
    Fill(frames[2], 0, y, 319, y, static_cast<std::uint8_t>(255 - y));
  }
  return frames;
}

// Pictures with little in common: later frames are cheaper as a whole than as a delta.
Animation Noise() {
  // The fixed seed keeps the noise the same on every run; colours range over 0 to 15.
  std::mt19937 random(1234);
  Animation frames(4, Gradient());
  for (FlicPicture& picture : frames) {
    for (auto& pixel : picture.pixels) pixel = static_cast<std::uint8_t>(random() % 16);
  }
  // Palette entry 5 changes so that the last frame also needs a palette chunk.
  frames[3].palette[5] = {1, 2, 3};
  return frames;
}

// Single pixels at odd and even columns: a word delta must carry the unchanged neighbour along.
Animation LonePixels() {
  Animation frames(3, Gradient());
  // Columns 1, 10, 19 and onward alternate between odd and even, all on row 100.
  for (int x = 1; x < kFlicWidth; x += 9) frames[1].pixels[At(x, 100)] = 250;
  // Every third column, each on a row from 7 to 17 chosen by x % 11.
  for (int x = 0; x < kFlicWidth; x += 3) frames[2].pixels[At(x, 7 + x % 11)] = 251;
  return frames;
}

struct AnimationCase {
  const char* name;
  std::function<Animation()> make;
};

const AnimationCase kAnimations[] = {
    {"OneFrame", OneFrame},
    {"MovingBlock", MovingBlock},
    {"PaletteOnly", PaletteOnly},
    {"UnchangedFrames", UnchangedFrames},
    {"FarApartChanges", FarApartChanges},
    {"RunsAtLimits", RunsAtLimits},
    {"Noise", Noise},
    {"LonePixels", LonePixels},
};

// The frames as they stand in a file: chunk types of each, read straight from the bytes.
std::vector<std::vector<std::uint16_t>> ChunkTypesOfFrames(const Bytes& file) {
  auto u16 = [&](std::size_t at) {
    return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8);
  };
  auto u32 = [&](std::size_t at) {
    return static_cast<std::uint32_t>(u16(at) | u16(at + 2) << 16);
  };
  std::vector<std::vector<std::uint16_t>> frames;
  // Frames start right after the file header. Each frame begins with its own size, so adding that
  // size reaches the next frame; the frame magic sits at offset 4 and the chunk count at offset 6.
  for (std::size_t at = kFlicHeaderBytes; at < file.size(); at += u32(at)) {
    EXPECT_EQ(u16(at + 4), kFrameMagic);
    std::vector<std::uint16_t> types;
    std::size_t chunk = at + kFrameHeaderBytes;
    // Each chunk likewise begins with its 32-bit size, with its type at offset 4.
    for (int n = 0; n < u16(at + 6); ++n, chunk += u32(chunk)) {
      EXPECT_EQ(u32(chunk) % 2, 0u) << "chunks are kept at even lengths";
      types.push_back(u16(chunk + 4));
    }
    EXPECT_EQ(chunk, at + u32(at)) << "chunks fill their frame exactly";
    frames.push_back(types);
  }
  return frames;
}

class EncoderRoundTripTest
    : public ::testing::TestWithParam<std::tuple<AnimationCase, FlicFormat>> {};

TEST_P(EncoderRoundTripTest, OurDecodersGiveBackEveryPictureAndTheWrap) {
  const auto& [animation, format] = GetParam();
  const Animation pictures = animation.make();
  const bool flc = format == FlicFormat::Flc;
  // Passing true as the third option adds the ring frame; RingFrameCanBeLeftOut shows the count
  // without it.
  const Bytes file = EncodeFlic(pictures, {format, 70, true});

  const auto frames = ChunkTypesOfFrames(file);
  ASSERT_EQ(frames.size(), pictures.size() + 1) << "every picture and a ring frame";
  const std::uint16_t paletteType = flc ? kChunkColor256 : kChunkColor64;
  // The first frame must stand alone: a whole palette, then a whole BYTE_RUN picture.
  EXPECT_EQ(frames[0], (std::vector<std::uint16_t>{paletteType, kChunkByteRun}));
  // Later frames may hold palette, BYTE_RUN or this format's delta chunks, or none at all.
  for (std::size_t k = 1; k < frames.size(); ++k) {
    for (std::uint16_t type : frames[k]) {
      EXPECT_TRUE(type == paletteType || type == kChunkByteRun ||
                  type == (flc ? kChunkDeltaFlc : kChunkDeltaFli))
          << "frame " << k << " chunk type " << type;
    }
  }

  const fs::path path = fs::temp_directory_path() /
                        (std::string("quelmo_encoder_") + animation.name + (flc ? ".flc" : ".fli"));
  ASSERT_TRUE(WriteBytesToFile(path.string(), file));
  const auto decoded = DecodeInPlayOrder(path.string());
  // The file is removed before any assertion can end the test early.
  fs::remove(path);
  ASSERT_TRUE(decoded.has_value());
  // records counts the pictures only, while pictures also holds the decoded ring frame.
  EXPECT_EQ(decoded->records, pictures.size());
  ASSERT_EQ(decoded->pictures.size(), pictures.size() + 1);
  for (std::size_t k = 0; k < decoded->pictures.size(); ++k) {
    // k % size maps the ring frame, at k equal to the picture count, back to the first picture.
    const FlicPicture& expected = pictures[k % pictures.size()];
    EXPECT_EQ(decoded->pictures[k].pixels, expected.pixels) << "pixels of picture " << k + 1;
    EXPECT_EQ(decoded->pictures[k].palette, expected.palette) << "colours of picture " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Animations, EncoderRoundTripTest,
                         ::testing::Combine(::testing::ValuesIn(kAnimations),
                                            ::testing::Values(FlicFormat::Flc, FlicFormat::Fli)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).name) +
                                  (std::get<1>(info.param) == FlicFormat::Flc ? "_Flc" : "_Fli");
                         });

TEST(EncoderRoundTripTest, RingFrameCanBeLeftOut) {
  const Animation pictures = MovingBlock();
  EXPECT_EQ(ChunkTypesOfFrames(EncodeFlic(pictures, {FlicFormat::Flc, 70, false})).size(),
            pictures.size());
}

// Other sizes, read back by the tools' decoder: every picture and its colours, the ring frame
// after them; odd widths in an FLC are stored whole (DELTA_FLC moves in pixel pairs).
TEST(EncoderRoundTripTest, OtherSizesComeBackFromTheToolsDecoder) {
  struct Size {
    int width, height;
  };
  for (const FlicFormat format : {FlicFormat::Flc, FlicFormat::Fli}) {
    for (const Size size : {Size{1, 1}, Size{61, 37}, Size{160, 96}, Size{600, 3}}) {
      // Seeding from the size gives each size its own pixels, and the same ones on every run.
      std::mt19937 random(static_cast<unsigned>(size.width * 1000 + size.height));
      std::vector<FlicPicture> pictures(4);
      for (std::size_t k = 0; k < pictures.size(); ++k) {
        FlicPicture& picture = pictures[k];
        picture.pixels.assign(static_cast<std::size_t>(size.width) * size.height, 3);
        // On a background of colour 3, picture k redraws every seventh pixel starting at index k,
        // and palette entry 3 changes per picture, so every frame carries both pixels and colours.
        for (std::size_t i = k; i < picture.pixels.size(); i += 7)
          picture.pixels[i] = static_cast<std::uint8_t>(random() % 40);
        picture.palette[3] = {static_cast<std::uint8_t>(10 * k), 20, 30};
      }
      FlicEncodeOptions options{format, 5, true, size.width, size.height};
      const Bytes file = EncodeFlic(pictures, options);
      MemoryFlicSource source(file);
      const FlicHeaderFacts facts = ExamineFlicHeader(file);
      ASSERT_EQ(facts.refusal, "");
      FlicFrameDecoder decoder(source, facts, Rgb8Table{});
      const std::string label = std::to_string(size.width) + " x " + std::to_string(size.height);
      // One call past the pictures reads the ring frame, which must equal the first picture and be
      // the only frame reported as a ring frame.
      for (std::size_t k = 0; k <= pictures.size(); ++k) {
        ASSERT_TRUE(decoder.DecodeNext()) << label << " frame " << k + 1;
        const FlicPicture& expected = pictures[k % pictures.size()];
        EXPECT_TRUE(std::equal(decoder.Pixels().begin(), decoder.Pixels().end(),
                               expected.pixels.begin(), expected.pixels.end()))
            << label << " frame " << k + 1;
        // The decoder yields 8-bit colours, so the six-bit entry is compared through ExpandSixBit.
        EXPECT_EQ(decoder.Colours()[3], ExpandSixBit(expected.palette[3]))
            << label << " frame " << k + 1;
        EXPECT_EQ(decoder.IsRingFrame(), k == pictures.size()) << label;
      }
      EXPECT_FALSE(decoder.DecodeNext()) << label;
    }
  }
  // Five pixels for a 2 by 3 picture, which needs six, are refused.
  EXPECT_THROW(EncodeFlic(std::vector<FlicPicture>(1, FlicPicture{Bytes(5), {}}),
                          {FlicFormat::Flc, 70, true, 2, 3}),
               std::invalid_argument);
}

// Exact chunk layouts for small changes, byte by byte.
struct ChunkCase {
  const char* name;
  std::function<Bytes()> encode;
  Bytes expected;
};

class ChunkLayoutTest : public ::testing::TestWithParam<ChunkCase> {};

TEST_P(ChunkLayoutTest, EncodesTheExpectedBytes) {
  EXPECT_EQ(GetParam().encode(), GetParam().expected);
}

Bytes Blank() {
  return Bytes(kFramePixelCount, 0);
}

// An unchanged palette yields no bytes at all, while the delta encoders still write their zero
// counts.
const ChunkCase kChunkCases[] = {
    {"FlcWordInRowTwo",
     [] {
       Bytes after = Blank();
       // Column 4 is even, so the two pixels form one aligned word.
       after[At(4, 2)] = 0xAA;
       after[At(5, 2)] = 0xBB;
       return EncodeDeltaFlc(Blank(), after);
     },
     // one line; skip two rows; one packet: skip 4 pixels, one literal word
     {1, 0, 0xFE, 0xFF, 1, 0, 4, 1, 0xAA, 0xBB}},
    {"FlcRepeatedWord",
     [] {
       Bytes after = Blank();
       // Three equal words 0x11 0x22 covering x 0 to 5 become one packet with skip 0 and count
       // 0xFD. Read as the signed byte -3, that count repeats the word three times.
       for (int x = 0; x < 6; ++x) after[At(x, 0)] = x % 2 == 0 ? 0x11 : 0x22;
       return EncodeDeltaFlc(Blank(), after);
     },
     {1, 0, 1, 0, 0, 0xFD, 0x11, 0x22}},
    {"FlcNoChange", [] { return EncodeDeltaFlc(Blank(), Blank()); }, {0, 0}},
    {"FliRowsTenToTwelve",
     [] {
       Bytes after = Blank();
       after[At(3, 10)] = 5;
       // In row 12, 128 pixels of colour 6 become a packet with skip 0 and count 0x80; read as the
       // signed byte -128, that count is a repeat of 128.
       for (int x = 0; x < 128; ++x) after[At(x, 12)] = 6;
       return EncodeDeltaFli(Blank(), after);
     },
     // first row 10, three rows: one literal byte at column 3; nothing; a repeat of 128
     {10, 0, 3, 0, 1, 3, 1, 5, 0, 1, 0, 0x80, 6}},
    {"FliNoChange", [] { return EncodeDeltaFli(Blank(), Blank()); }, {0, 0, 0, 0}},
    {"PaletteTwoPackets",
     [] {
       // Entries 10 and 11 form one packet with skip 10 and count 2. Entry 17 forms a second
       // packet with skip 5, counted from index 12 after the first packet.
       PictureColours before{};
       PictureColours after{};
       after[10] = {1, 2, 3};
       after[11] = {4, 5, 6};
       after[17] = {63, 32, 0};
       return EncodePaletteChunk(before, after, false);
     },
     {2, 0, 10, 2, 1, 2, 3, 4, 5, 6, 5, 1, 63, 32, 0}},
    {"PaletteEightBitComponents",
     [] {
       PictureColours after{};
       after[0] = {63, 32, 1};
       PictureColours before = after;
       before[0] = {};
       // In the eight-bit chunk, components 63, 32 and 1 become 0xFF, 0x82 and 0x04, in one packet
       // with skip 0 and count 1.
       return EncodePaletteChunk(before, after, true);
     },
     {1, 0, 0, 1, 0xFF, 0x82, 0x04}},
    {"PaletteNoChange",
     [] { return EncodePaletteChunk(PictureColours{}, PictureColours{}, true); },
     {}},
};

INSTANTIATE_TEST_SUITE_P(Chunks, ChunkLayoutTest, ::testing::ValuesIn(kChunkCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ByteRunLayoutTest, UniformRowsAreThreeRepeatsEach) {
  // Each 320-pixel row is a leading byte 3 followed by repeats of 127, 127 and 66 of colour 9:
  // seven bytes per row over 200 rows.
  const Bytes data = EncodeByteRun(Bytes(kFramePixelCount, 9));
  ASSERT_EQ(data.size(), 200u * 7);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 7), (Bytes{3, 127, 9, 127, 9, 66, 9}));
}

TEST(EncodeFlicErrorsTest, RefusesWhatThePlayerCouldNotPlay) {
  // An empty animation and a 100-pixel picture are wrong input and throw invalid_argument; a
  // picture too costly to store throws length_error.
  EXPECT_THROW(EncodeFlic(Animation{}), std::invalid_argument);
  FlicPicture small;
  small.pixels.resize(100);
  EXPECT_THROW(EncodeFlic(Animation{small}), std::invalid_argument);

  // No two neighbours alike: the byte run is 64806 bytes, too much with a whole palette.
  FlicPicture busy;
  busy.pixels.resize(kFramePixelCount);
  // Neighbouring pixels differ by 73 modulo 256, which is never 0, so no two adjacent pixels
  // repeat.
  for (std::size_t i = 0; i < busy.pixels.size(); ++i)
    busy.pixels[i] = static_cast<std::uint8_t>(i * 73);
  EXPECT_THROW(EncodeFlic(Animation{busy}), std::length_error);
}

TEST(RawBuilderTest, LaysOutDeclaredAndHostileFields) {
  RawFlicHeader header;
  header.frameCount = 7;
  RawFrame frame;
  frame.magic = 0x1234;
  frame.declaredChunkCount = 3;
  // A size of 0 is written in place of the chunk's real six bytes, and the declared count of 3
  // stands beside only one chunk.
  frame.chunks.push_back({kChunkBlack, {}, 0});  // a size of 0
  frame.trailing = {0xEE};
  const Bytes prefix = {0xAA, 0xBB};
  const Bytes file = BuildRawFlic(header, std::vector<RawFrame>{frame}, prefix);
  // The total is the 128-byte header, the 2-byte prefix, the 16-byte frame header, the 6-byte
  // chunk header and one trailing byte.
  ASSERT_EQ(file.size(), 128u + 2 + 16 + 6 + 1);
  EXPECT_EQ(file[0] | file[1] << 8, static_cast<int>(file.size()));
  EXPECT_EQ(file[4] | file[5] << 8, kFlcMagic);
  EXPECT_EQ(file[6], 7);
  // Offset 80 holds the first frame's offset: 128 plus the 2 prefix bytes.
  EXPECT_EQ(file[80] | file[81] << 8, 130) << "the first frame follows the prefix";
  EXPECT_EQ(file[130], 16 + 6 + 1);
  EXPECT_EQ(file[134] | file[135] << 8, 0x1234);
  EXPECT_EQ(file[136], 3);
  // The chunk starts at 146, 16 bytes after the frame at 130, and its size field reads 0.
  EXPECT_EQ(Bytes(file.begin() + 146, file.end()), (Bytes{0, 0, 0, 0, kChunkBlack, 0, 0xEE}));
}

}  // namespace
}  // namespace quelmo

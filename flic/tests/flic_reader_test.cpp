// The tools' reading of FLIC files of any size and of the variants real files use: small files
// laid out with the project's byte builder, decoded frame by frame and inspected.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"
#include "flic/flic_info.h"
#include "flic/flic_reader.h"

namespace quelmo {
namespace {

RawChunk Chunk(std::uint16_t type, Bytes data = {}) {
  return RawChunk{type, std::move(data), std::nullopt};
}

RawFrame Frame(std::vector<RawChunk> chunks) {
  RawFrame frame;
  frame.chunks = std::move(chunks);
  return frame;
}

// A BYTE_RUN of `rows` rows, each one repeat run of `width` pixels of `colour` (width <= 127).
Bytes SolidRows(std::uint16_t width, std::uint16_t rows, std::uint8_t colour) {
  Bytes data;
  for (int row = 0; row < rows; ++row) {
    data.insert(data.end(), {1, static_cast<std::uint8_t>(width), colour});
  }
  return data;
}

Bytes Flic(std::uint16_t width, std::uint16_t height, const std::vector<RawFrame>& frames,
           std::optional<std::uint16_t> frameCount = std::nullopt, Bytes prefix = {},
           std::uint16_t magic = kFlcMagic) {
  RawFlicHeader header;
  header.magic = magic;
  header.width = width;
  header.height = height;
  header.frameCount = frameCount;
  return BuildRawFlic(header, frames, prefix);
}

struct Decoded {
  std::vector<Bytes> pictures;
  std::vector<bool> ring;
  std::optional<FlicDamage> damage;
  bool failed = false;
};

Decoded DecodeAll(const Bytes& file) {
  MemoryFlicSource source(file);
  const FlicHeaderFacts facts = ExamineFlicHeader(file);
  EXPECT_EQ(facts.refusal, "");
  Decoded decoded;
  if (!facts.refusal.empty()) return decoded;
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  while (decoder.DecodeNext()) {
    decoded.pictures.emplace_back(decoder.Pixels().begin(), decoder.Pixels().end());
    decoded.ring.push_back(decoder.IsRingFrame());
  }
  decoded.damage = decoder.Damage();
  decoded.failed = decoder.Failed();
  return decoded;
}

FlicInfo Inspect(const Bytes& file) {
  MemoryFlicSource source(file);
  return InspectFlic(source);
}

TEST(FlicReaderTest, PicturesOfOtherSizesDecodeAtTheirOwnSize) {
  // 1 x 1: one BYTE_RUN pixel.
  Decoded one = DecodeAll(Flic(1, 1, {Frame({Chunk(kChunkByteRun, {1, 1, 7})})}));
  ASSERT_EQ(one.pictures.size(), 1u);
  EXPECT_EQ(one.pictures[0], Bytes({7}));

  // 3 x 2, an odd width: a BYTE_RUN, then a DELTA_FLI on row 1, then a DELTA_FLC whose last-pixel
  // word lands in the last column of row 0 and whose word run is not clipped to its row.
  Decoded odd =
      DecodeAll(Flic(3, 2,
                     {Frame({Chunk(kChunkByteRun, SolidRows(3, 2, 1))}),
                      Frame({Chunk(kChunkDeltaFli, {1, 0, 1, 0, 1, 1, 1, 5})}),
                      Frame({Chunk(kChunkDeltaFlc, {1, 0, 0x09, 0x80, 1, 0, 2, 0xFF, 8, 9})})}));
  ASSERT_EQ(odd.pictures.size(), 3u);
  EXPECT_EQ(odd.pictures[0], Bytes({1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(odd.pictures[1], Bytes({1, 1, 1, 1, 5, 1}));
  EXPECT_EQ(odd.pictures[2], Bytes({1, 1, 8, 9, 5, 1}));

  // The bound itself: 4096 x 4096.
  Decoded largest = DecodeAll(Flic(4096, 4096, {Frame({Chunk(kChunkBlack)})}));
  ASSERT_EQ(largest.pictures.size(), 1u);
  EXPECT_EQ(largest.pictures[0].size(), std::size_t{4096} * 4096);
}

TEST(FlicReaderTest, HeadersTheToolsRefuseSayWhy) {
  struct Case {
    const char* name;
    std::uint16_t width;
    std::uint16_t height;
    std::uint16_t magic;
    std::uint16_t depth;
    const char* refusal;  // empty: decodes
  };
  const Case cases[] = {
      {"OnePastTheSide", 4097, 1, kFlcMagic, 8,
       "picture size 4097 x 1 is outside 1 x 1 to 4096 x 4096"},
      {"ZeroWidth", 0, 5, kFliMagic, 8, "picture size 0 x 5 is outside 1 x 1 to 4096 x 4096"},
      // Deeper colour: 0xAF44, or 0xAF12 with the depth; 0xAF43, an FLI's or an undefined depth
      // are refused by name.
      {"SixteenBitMagic", 320, 200, kDeepColourFlcMagic, 16, ""},
      {"TwentyFourBitDepth", 64, 64, kFlcMagic, 24, ""},
      {"FifteenBitDepth", 64, 64, kFlcMagic, 15, ""},
      {"OtherDeepMagic", 64, 64, kDeepColourMagicAf43, 16,
       "a 16-bit colour FLIC (magic 0xAF43, depth 16); that variant of one game family is not "
       "decoded"},
      {"DeepMagicOfDepthEight", 64, 64, kDeepColourFlcMagic, 8,
       "a deep-colour FLIC (magic 0xAF44, depth 8); only depths 15, 16 and 24 are defined for it"},
      {"DeepFli", 64, 64, kFliMagic, 16,
       "a 16-bit colour FLI (magic 0xAF11, depth 16); only FLC files carry 15, 16 or 24-bit "
       "colour"},
      {"OddDepth", 64, 64, kFliMagic, 255,
       "colour depth 255 in the header; only 8, 15, 16 and 24-bit colour FLICs are decoded"},
      {"DepthZeroIsEight", 64, 64, kFlcMagic, 0, ""},
      {"NotAFlic", 64, 64, 0x1234, 8, "not a FLIC file (no FLI or FLC header)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes file = FlicHeaderBytes(c.magic, 1, c.width, c.height);
    SetWord(file, 12, c.depth);
    Bytes black;
    AppendChunk(black, kChunkBlack);
    AppendFrame(file, 1, black);
    const FlicHeaderFacts facts = ExamineFlicHeader(file);
    EXPECT_EQ(facts.refusal, c.refusal);
    if (facts.refusal.empty()) {
      EXPECT_EQ(DepthOf(facts.format), facts.depth);
    }
    const FlicInfo info = Inspect(file);
    EXPECT_EQ(info.canConvert, std::string(c.refusal).empty());
    EXPECT_EQ(info.readable, c.magic != 0x1234);
  }
  EXPECT_EQ(ExamineFlicHeader(Bytes(100, 0)).refusal,
            "not a FLIC file (shorter than the 128-byte FLIC header)");
}

TEST(FlicReaderTest, VariantsOfRealFilesDecodeAndAreReported) {
  const RawFrame red = Frame(
      {Chunk(kChunkColor256, {1, 0, 0, 1, 255, 0, 0}), Chunk(kChunkByteRun, SolidRows(5, 3, 1))});
  const RawFrame dot = Frame({Chunk(kChunkDeltaFli, {1, 0, 1, 0, 1, 2, 1, 9})});
  const RawFrame undot = Frame({Chunk(kChunkDeltaFli, {1, 0, 1, 0, 1, 2, 1, 1})});

  // A prefix chunk behind the header, a thumbnail and an unknown chunk in the frames, FLI
  // chunks in an FLC, data in the reserved bytes.
  Bytes prefix;
  AppendFrame(prefix, 0, Bytes(10, 0xEE), kFramePrefixMagic);
  RawFrame withExtras = red;
  withExtras.chunks.push_back(Chunk(kChunkPostageStamp, Bytes(20, 3)));
  withExtras.chunks.push_back(Chunk(35, Bytes(9, 0xFF)));
  Bytes file = Flic(5, 3, {withExtras, dot}, std::nullopt, prefix);
  file[100] = 0x42;
  Decoded decoded = DecodeAll(file);
  ASSERT_EQ(decoded.pictures.size(), 2u);
  EXPECT_EQ(decoded.pictures[1][7], 9);
  FlicInfo info = Inspect(file);
  ASSERT_TRUE(info.prefix.has_value());
  EXPECT_EQ(info.prefix->offset, 128u);
  EXPECT_EQ(info.prefix->size, 26u);
  EXPECT_EQ(info.unknownChunks, 1u);
  EXPECT_EQ(info.chunkCounts.at("TYPE_35"), 1u);
  EXPECT_EQ(info.chunkCounts.at("PSTAMP"), 1u);
  EXPECT_EQ(info.header.reservedNonZero, std::vector<std::size_t>{100});
  EXPECT_EQ(info.header.reservedValues, std::vector<std::uint8_t>{0x42});
  EXPECT_EQ(info.variant,
            "prefix chunk, thumbnail, FLI chunks in an FLC, unknown chunks, data in reserved "
            "header bytes");
  EXPECT_EQ(info.paletteFrames, std::vector<std::size_t>{1});
  EXPECT_TRUE(info.canConvert);
  // The player plays another size as the tools decode it.
  EXPECT_TRUE(info.canPlay);

  // The same prefix in an FLI, whose first frame the header does not locate.
  decoded = DecodeAll(Flic(5, 3, {red}, std::nullopt, prefix, kFliMagic));
  EXPECT_EQ(decoded.pictures.size(), 1u);

  // A ring frame after the counted frames: found, and left out of one pass.
  info = Inspect(Flic(5, 3, {red, dot, undot}, 2));
  EXPECT_EQ(info.frameChunks, 3u);
  EXPECT_EQ(info.ringFrame, std::optional<std::size_t>(3));
  EXPECT_EQ(info.passFrames, 2u);
  EXPECT_EQ(info.passDurationMs, 2u * 70);

  // Frame chunks beyond the header's count: all decode, and the one after the count is no
  // ring frame when more follow it.
  decoded = DecodeAll(Flic(5, 3, {red, dot, undot, dot}, 2));
  ASSERT_EQ(decoded.pictures.size(), 4u);
  EXPECT_EQ(decoded.ring, (std::vector<bool>{false, false, false, false}));
  info = Inspect(Flic(5, 3, {red, dot, undot, dot}, 2));
  EXPECT_EQ(info.frameChunks, 4u);
  EXPECT_FALSE(info.ringFrame.has_value());
  EXPECT_EQ(info.variant, "FLI chunks in an FLC, more frame chunks than the header counts");
}

TEST(FlicReaderTest, DamageIsReportedAndDeepColourChunksAreNotDecoded) {
  const RawFrame black = Frame({Chunk(kChunkBlack)});
  // A counted frame without a frame's magic ends the frames.
  RawFrame bad = black;
  bad.magic = 0x1234;
  Decoded decoded = DecodeAll(Flic(8, 8, {black, bad, black}));
  EXPECT_EQ(decoded.pictures.size(), 1u);
  ASSERT_TRUE(decoded.damage.has_value());
  EXPECT_EQ(decoded.damage->frame, 2u);
  EXPECT_EQ(decoded.damage->why, "not a frame (magic 0x1234 at offset 150)");
  EXPECT_TRUE(decoded.failed);

  // Behind the count, anything else is trailing data.
  Bytes file = Flic(8, 8, {black}, 1);
  file.insert(file.end(), 40, 0x90);
  decoded = DecodeAll(file);
  EXPECT_EQ(decoded.pictures.size(), 1u);
  EXPECT_FALSE(decoded.damage.has_value());

  // A chunk running past its frame decodes what is there, and is named.
  RawFrame overrun = Frame({RawChunk{kChunkByteRun, SolidRows(8, 8, 4), 6 + 24 + 1}});
  decoded = DecodeAll(Flic(8, 8, {overrun}));
  ASSERT_EQ(decoded.pictures.size(), 1u);
  EXPECT_EQ(decoded.pictures[0], Bytes(64, 4));
  ASSERT_TRUE(decoded.damage.has_value());
  EXPECT_EQ(decoded.damage->why, "its BYTE_RUN chunk runs past the end of the frame by 1 byte");
  EXPECT_FALSE(decoded.failed);

  // A 16-bit pixel chunk in a file whose header claims 8 bits is refused, not decoded.
  const FlicInfo info = Inspect(Flic(8, 8, {Frame({Chunk(kChunkDeepByteRun, Bytes(30, 1))})}));
  EXPECT_FALSE(info.canConvert);
  EXPECT_EQ(info.convertRefusal,
            "frame 1: it holds a DTA_BRUN chunk of 15, 16 or 24-bit pixels in an 8-bit colour "
            "FLIC");
}

// A deeper file is read as an 8-bit one is: frames in order, its ring frame found, damage named.
// The 8-bit chunks it holds carry nothing (palettes) or are skipped and counted (DELTA_FLI).
TEST(FlicReaderTest, DeeperFilesDecodeInTheFilesOwnPixelLayout) {
  Bytes first;
  for (std::uint8_t i = 0; i < 12; ++i) first.insert(first.end(), {i, 0x80});
  const RawFrame copy =
      Frame({Chunk(kChunkColor256, {1, 0, 0, 1, 9, 9, 9}), Chunk(kChunkDeepCopy, first)});
  // Pixel 1 becomes 0x7FFF, then the ring frame puts it back.
  const RawFrame delta = Frame({Chunk(kChunkDeepDelta, {1, 0, 1, 0, 1, 1, 0xFF, 0x7F}),
                                Chunk(kChunkDeltaFli, {0, 0, 1, 0, 1, 0, 1, 5})});
  const RawFrame back = Frame({Chunk(kChunkDeepDelta, {1, 0, 1, 0, 1, 1, 1, 0x80})});
  Bytes file = Flic(4, 3, {copy, delta, back}, 2, {}, kDeepColourFlcMagic);
  SetWord(file, 12, 15);
  MemoryFlicSource source(file);
  const FlicHeaderFacts facts = ExamineFlicHeader(file);
  ASSERT_EQ(facts.refusal, "");
  EXPECT_EQ(facts.format, PixelFormat::Rgb555);
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  ASSERT_TRUE(decoder.DecodeNext());
  EXPECT_EQ(Bytes(decoder.Pixels().begin(), decoder.Pixels().end()), first);
  EXPECT_EQ(decoder.Colours(), Rgb8Table{});
  EXPECT_EQ(decoder.Image().size(), 4 + first.size());
  ASSERT_TRUE(decoder.DecodeNext());
  EXPECT_EQ(RawPixel(facts.format, decoder.Pixels().data() + 2), 0x7FFFu);
  EXPECT_EQ(decoder.Outcome().skippedChunks, 1u);
  ASSERT_TRUE(decoder.DecodeNext());
  EXPECT_TRUE(decoder.IsRingFrame());
  EXPECT_FALSE(decoder.Damage().has_value());

  const FlicInfo info = Inspect(file);
  EXPECT_TRUE(info.canConvert);
  EXPECT_EQ(info.ringFrame, 3u);
  EXPECT_EQ(info.chunkCounts.at("DTA_COPY"), 1u);
  EXPECT_EQ(info.chunkCounts.at("DELTA_FLI"), 1u);
  EXPECT_TRUE(info.paletteFrames.empty());

  // A chunk running past its frame decodes what is there and is named, as in an 8-bit file.
  RawFrame overrun = Frame({RawChunk{kChunkDeepCopy, first, 6 + 24 + 2}});
  file = Flic(4, 3, {overrun}, std::nullopt, {}, kFlcMagic);
  SetWord(file, 12, 16);
  const Decoded decoded = DecodeAll(file);
  ASSERT_EQ(decoded.pictures.size(), 1u);
  EXPECT_EQ(decoded.pictures[0], first);
  ASSERT_TRUE(decoded.damage.has_value());
  EXPECT_EQ(decoded.damage->why, "its DTA_COPY chunk runs past the end of the frame by 2 bytes");
}

// Damage in a deeper file is bounded and named as in an 8-bit one, at every depth.
TEST(FlicReaderTest, DamageInDeeperFilesIsNamed) {
  struct Depth {
    std::uint16_t magic;
    std::uint16_t depth;
    std::size_t bytes;
  };
  struct Case {
    const char* name;
    std::function<Bytes(std::size_t bytes)> file;  // a 4 x 3 file at kFlcMagic
    const char* why;
  };
  const Depth depths[] = {{kFlcMagic, 15, 2}, {kDeepColourFlcMagic, 16, 2}, {kFlcMagic, 24, 3}};
  const Case cases[] = {
      {"ChunkPastItsFrame",
       [](std::size_t b) {
         return Flic(4, 3, {Frame({RawChunk{kChunkDeepCopy, Bytes(12 * b, 1), 6 + 12 * b + 5}})});
       },
       "its DTA_COPY chunk runs past the end of the frame by 5 bytes"},
      {"ChunkSmallerThanItsHeader",
       [](std::size_t b) {
         return Flic(4, 3, {Frame({RawChunk{kChunkDeepByteRun, Bytes(3 * (2 + b), 1), 3}})});
       },
       "its DTA_BRUN chunk's size 3 is smaller than a chunk header"},
      {"FramePastTheFile",
       [](std::size_t b) {
         Bytes file = Flic(4, 3, {Frame({Chunk(kChunkDeepCopy, Bytes(12 * b, 1))})});
         file.resize(file.size() - 7);
         return file;
       },
       "runs past the end of the file by 7 bytes"},
  };
  for (const Depth& depth : depths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth.depth));
      Bytes file = c.file(depth.bytes);
      SetWord(file, 4, depth.magic);
      SetWord(file, 12, depth.depth);
      const FlicInfo info = Inspect(file);
      ASSERT_TRUE(info.damage.has_value());
      EXPECT_EQ(info.damage->frame, 1u);
      EXPECT_EQ(info.damage->why, c.why);
      EXPECT_TRUE(info.canConvert);
    }
  }
}

TEST(FlicReaderTest, EmptyFramesOfAZeroSizedFliAreWalkedWithoutReadingNothingIntoNothing) {
  // Frames of no chunk data read zero bytes into a buffer that was never given room.
  const FlicInfo info = Inspect(Flic(0, 0, {Frame({}), Frame({})}, std::nullopt, {}, kFliMagic));
  EXPECT_EQ(info.frameChunks, 2u);
  EXPECT_FALSE(info.canConvert);
}

TEST(FlicReaderTest, ThePlayersOwnLimitsAreReported) {
  const RawFrame black = Frame({Chunk(kChunkBlack)});
  EXPECT_TRUE(Inspect(Flic(320, 200, {black})).canPlay);
  FlicInfo info = Inspect(Flic(320, 200, {Frame({Chunk(kChunkBlack), Chunk(40)})}));
  EXPECT_TRUE(info.canConvert);
  EXPECT_EQ(info.playRefusal, "frame 1 has a chunk of type 40, which the player stops at");
  info = Inspect(Flic(320, 200, {Frame({Chunk(kChunkFliCopy, Bytes(70000, 1))})}));
  EXPECT_TRUE(info.canConvert);
  EXPECT_EQ(info.playRefusal,
            "frame 1: it holds 70006 bytes, more than the player's 65534-byte frame buffer");
}

}  // namespace
}  // namespace quelmo

// Whole files written and read back with the reading library: each frame kind where it must be
// chosen, and the shared sample files re-encoded losslessly and never larger.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <vector>

#include "encode/encode_job.h"
#include "encode/flic_adapter.h"
#include "encode/flic_writer.h"
#include "flic/decode.h"
#include "flic/flic_bytes.h"
#include "flic/flic_reader.h"
#include "testing/temp_dir.h"

namespace quelmo::encode {
namespace {

// The thumbnail chunk's type: GameFile writes one in its first frame and HasChunk looks for it in
// the re-encoded file.
constexpr std::uint16_t kPostageStampChunkForTest = 18;

// One picture, a byte per pixel stored row after row (width * height of them), with the colour
// table in force for it.
struct Frame {
  std::vector<std::uint8_t> pixels;
  Rgb8Table colours{};
};

// Every frame chunk of a FLIC in memory, decoded, with its chunk types.
struct Decoded {
  // One entry per decoded frame chunk, in file order, with the picture and colours as they stand
  // after that chunk.
  std::vector<Frame> frames;
  // Per frame chunk, the types of its chunks in the order the frame holds them; an empty list is a
  // frame with no chunks.
  std::vector<std::vector<std::uint16_t>> types;
  // The header's frame count, which may be smaller than frames.size(): the ring frame and frames
  // past the count are decoded too.
  std::uint16_t headerFrames = 0;
};

// Failures are reported with EXPECT rather than ASSERT, since gtest's ASSERT macros can only be
// used in functions returning void; a refused header still goes on to decode.
Decoded DecodeAll(const Bytes& file) {
  MemoryFlicSource source(file);
  const FlicHeaderFacts facts = ExamineFlicHeader(file);
  EXPECT_TRUE(facts.refusal.empty()) << facts.refusal;
  Decoded decoded;
  decoded.headerFrames = facts.header.frameCount;
  // Decoding starts from a default-constructed colour table, so the first frame's colours come
  // from its own colour chunks.
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  while (decoder.DecodeNext()) {
    decoded.frames.push_back(
        {std::vector<std::uint8_t>(decoder.Pixels().begin(), decoder.Pixels().end()),
         decoder.Colours()});
    const FlicFrameChunk& chunk = decoder.Frame();
    std::vector<std::uint16_t> types;
    // The chunk types are read again from the raw file over the frame's data span, apart from what
    // the decoder did with them.
    ForEachChunk(std::span(file).subspan(chunk.dataPos, chunk.dataBytes), chunk.chunkCount,
                 [&](const ChunkInFrame& c) {
                   types.push_back(c.type);
                   return true;
                 });
    decoded.types.push_back(types);
  }
  EXPECT_FALSE(decoder.Failed());
  return decoded;
}

// Writes every frame in order, then the first picture once more as the ring frame, so a file of N
// pictures has N + 1 frame chunks.
Bytes Write(FlicKindOut kind, std::size_t width, std::size_t height,
            const std::vector<Frame>& frames) {
  MemorySink sink;
  FlicFileWriter writer(sink, kind, NewFlicHeader(kind, width, height, 70));
  EXPECT_TRUE(writer.Begin({}));
  // One chooser for the whole file, its Encode called in frame order.
  FrameChooser chooser(kind, width, height);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    ColourSet all;
    // Only the first frame passes a set with all 256 colours marked; every later frame passes an
    // empty set.
    if (i == 0) all.set();
    EXPECT_TRUE(writer.AddFrame(
        chooser.Encode(frames[i].pixels, frames[i].colours, all, kind == FlicKindOut::Fli)));
  }
  // The ring frame: frames[0] encoded after the last frame, so decoding it must give back the
  // first picture.
  EXPECT_TRUE(writer.AddFrame(
      chooser.Encode(frames[0].pixels, frames[0].colours, {}, kind == FlicKindOut::Fli)));
  // Finish is given only the count of real pictures, so a two-picture file says 2 frames while
  // holding 3 frame chunks.
  EXPECT_TRUE(writer.Finish(static_cast<std::uint16_t>(frames.size())));
  return sink.Data();
}

// Pictures of 6-bit colours (an FLI's), with stripes (runs) and some noise.
Frame Striped(std::size_t width, std::size_t height, int seed) {
  Frame frame;
  frame.pixels.resize(width * height);
  std::mt19937 random(static_cast<unsigned>(seed));
  // Stripes 9 pixels wide and 5 rows tall, values 1 to 7; for x = 20, y = 12, seed 1: (2 + 2 + 1)
  // % 7 = 5, so the pixel is 6.
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      frame.pixels[y * width + x] = static_cast<std::uint8_t>(1 + (x / 9 + y / 5 + seed) % 7);
  // Twenty pixels at random positions (repeats possible) take random bytes, breaking some runs.
  for (int i = 0; i < 20; ++i)
    frame.pixels[random() % frame.pixels.size()] = static_cast<std::uint8_t>(random());
  // Components are kept below 64 before ExpandSixBit, so the colours fit a 6-bit palette; for i =
  // 70, seed 1: 6, 210 % 64 = 18, 491 % 64 = 43.
  for (std::size_t i = 0; i < 256; ++i)
    frame.colours[i] =
        ExpandSixBit(Rgb{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 3) % 64),
                         static_cast<std::uint8_t>((i * 7 + seed) % 64)});
  return frame;
}

// One case of FrameKinds: name becomes the test's suffix, change makes the second picture from the
// first, secondFrameChunks is the exact type list expected in the second frame chunk.
struct KindCase {
  const char* name;
  FlicKindOut kind;
  std::size_t width;
  std::size_t height;
  // The second picture from the first.
  Frame (*change)(const Frame& first, std::size_t width, std::size_t height);
  std::vector<std::uint16_t> secondFrameChunks;
};

Frame Unchanged(const Frame& first, std::size_t, std::size_t) {
  return first;
}
Frame Cleared(const Frame& first, std::size_t, std::size_t) {
  Frame frame = first;
  std::fill(frame.pixels.begin(), frame.pixels.end(), 0);
  return frame;
}
// Rows height / 3 to height / 3 + 3 and columns 1 to 11 become 200, both clipped to the picture;
// at 63 x 17 that is rows 5 to 8.
Frame SmallChange(const Frame& first, std::size_t width, std::size_t height) {
  Frame frame = first;
  for (std::size_t y = height / 3; y < height / 3 + 4 && y < height; ++y)
    for (std::size_t x = 1; x < width && x < 12; ++x) frame.pixels[y * width + x] = 200;
  return frame;
}
// Pixel pairs repeated along a row: what the word-oriented delta holds best.
Frame PairPattern(const Frame& first, std::size_t width, std::size_t height) {
  Frame frame = first;
  for (std::size_t y = height / 4; y < height / 2; ++y)
    for (std::size_t x = 2; x < width - 2; ++x) frame.pixels[y * width + x] = x % 2 ? 5 : 6;
  return frame;
}
// A fixed seed, so every run writes the same noise.
Frame Noise(const Frame& first, std::size_t, std::size_t) {
  Frame frame = first;
  std::mt19937 random(99);
  for (std::uint8_t& p : frame.pixels) p = static_cast<std::uint8_t>(random());
  return frame;
}
// Every pixel of a row gets 100, 101 or 102 by row modulo 3: long runs, with nothing kept from the
// first picture.
Frame NewStripes(const Frame& first, std::size_t width, std::size_t height) {
  Frame frame = first;
  for (std::size_t y = 0; y < height; ++y)
    for (std::size_t x = 0; x < width; ++x)
      frame.pixels[y * width + x] = static_cast<std::uint8_t>(100 + (y % 3));
  return frame;
}
// Pixels stay as they are and only colours 3 and 4 change.
Frame ColoursOnly(const Frame& first, std::size_t, std::size_t) {
  Frame frame = first;
  frame.colours[3] = {255, 0, 0};
  frame.colours[4] = {0, 255, 0};
  return frame;
}

class FrameKinds : public ::testing::TestWithParam<KindCase> {};

// Each case writes two pictures and checks that all three frame chunks decode back exactly and
// that the second frame holds just the expected chunk types.
TEST_P(FrameKinds, AreChosenWhereTheyMustBeAndDecodeBack) {
  const KindCase& c = GetParam();
  const Frame first = Striped(c.width, c.height, 1);
  const Frame second = c.change(first, c.width, c.height);
  const Bytes file = Write(c.kind, c.width, c.height, {first, second});
  const Decoded decoded = DecodeAll(file);
  EXPECT_EQ(decoded.headerFrames, 2);
  ASSERT_EQ(decoded.frames.size(), 3u) << "two frames and the ring frame";
  EXPECT_EQ(decoded.frames[0].pixels, first.pixels);
  EXPECT_EQ(decoded.frames[0].colours, first.colours);
  EXPECT_EQ(decoded.frames[1].pixels, second.pixels);
  EXPECT_EQ(decoded.frames[1].colours, second.colours);
  EXPECT_EQ(decoded.frames[2].pixels, first.pixels) << "the ring frame";
  EXPECT_EQ(decoded.frames[2].colours, first.colours);
  EXPECT_EQ(decoded.types[1], c.secondFrameChunks);
}

constexpr auto kFlc = FlicKindOut::Flc;
constexpr auto kFli = FlicKindOut::Fli;

// Each case names the kind, size and change, and the chunk types its second frame must hold; the
// last argument names each instance after its name field.
INSTANTIATE_TEST_SUITE_P(
    Frames, FrameKinds,
    ::testing::Values(KindCase{"unchanged", kFlc, 320, 200, Unchanged, {}},
                      KindCase{"cleared", kFli, 320, 200, Cleared, {kChunkBlack}},
                      KindCase{"small_change_fli", kFli, 320, 200, SmallChange, {kChunkDeltaFli}},
                      KindCase{"pair_pattern_flc", kFlc, 64, 48, PairPattern, {kChunkDeltaFlc}},
                      KindCase{"whole_new_noise", kFlc, 320, 200, Noise, {kChunkFliCopy}},
                      KindCase{"whole_new_stripes", kFli, 320, 200, NewStripes, {kChunkByteRun}},
                      KindCase{"colours_only_flc", kFlc, 320, 200, ColoursOnly, {kChunkColor256}},
                      KindCase{"colours_only_fli", kFli, 320, 200, ColoursOnly, {kChunkColor64}},
                      KindCase{"odd_width_change", kFlc, 63, 17, SmallChange, {kChunkDeltaFli}},
                      KindCase{"odd_width_noise", kFlc, 7, 5, Noise, {kChunkFliCopy}}),
    [](const auto& info) { return std::string(info.param.name); });

// A strategy game's unit animation: data in header bytes 88-127, flags, creator and aspect of
// its own, 2 frames counted of the 4 present, a prefix chunk and a thumbnail, every picture a
// plain copy that the writer can make smaller.
Bytes GameFile() {
  constexpr std::size_t kWidth = 40;
  constexpr std::size_t kHeight = 30;
  // A header counting 2 frames, then fields and bytes of its own that the re-encode has to carry
  // over.
  Bytes file = FlicHeaderBytes(kFlcMagic, 2, kWidth, kHeight);
  SetWord(file, 14, 3);
  SetDoubleWord(file, 16, 120);
  SetDoubleWord(file, 26, 0x12345678);  // creator
  SetWord(file, 38, 7);                 // aspect
  // Header bytes 88 to 127 get at * 3 cut to a byte (at = 100 gives 300 - 256 = 44), checked byte
  // for byte after the re-encode.
  for (std::size_t at = 88; at < 128; ++at) file[at] = static_cast<std::uint8_t>(at * 3);
  // A chunk of type 0xF100 with 40 bytes of 0x5A, placed straight after the 128-byte header: its
  // data runs from byte 134 to 173.
  Bytes prefixData(40, 0x5A);
  Bytes prefix;
  quelmo::AppendChunk(prefix, 0xF100, prefixData);
  file.insert(file.end(), prefix.begin(), prefix.end());
  // Offset 80 gets the file's size so far, where the first frame starts (128 + 46 = 174).
  SetDoubleWord(file, 80, static_cast<std::uint32_t>(file.size()));
  // Four frame chunks although the header counts 2, so the writer must keep the frames past the
  // count.
  for (int frame = 0; frame < 4; ++frame) {
    Bytes chunks;
    std::uint16_t count = 0;
    // The first frame alone gets the thumbnail (a 6-byte chunk header and 50 data bytes, 56 in
    // all) and a palette of one packet (word 1, skip 0, count byte 0) with 256 colours (i, 9,
    // 200).
    if (frame == 0) {
      quelmo::AppendChunk(chunks, kPostageStampChunkForTest, Bytes(50, 0x33));
      Bytes palette = {1, 0, 0, 0};
      for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<std::uint8_t>(i), 9, 200});
      quelmo::AppendChunk(chunks, kChunkColor256, palette);
      count += 2;
    }
    // Pixels (i / 7 + frame * (i % 3)) % 5 give runs a plain copy stores poorly; for i = 10 in
    // frame 2: (1 + 2) % 5 = 3.
    Bytes pixels(kWidth * kHeight);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] =
          static_cast<std::uint8_t>((i / 7 + static_cast<std::size_t>(frame) * (i % 3)) % 5);
    quelmo::AppendChunk(chunks, kChunkFliCopy, pixels);
    ++count;
    AppendFrame(file, count, chunks);
  }
  // The size at offset 0 is set last, once every frame has been appended.
  SetDoubleWord(file, 0, static_cast<std::uint32_t>(file.size()));
  return file;
}

// Looks from byte 128 on, at every byte, for a 56 (the low byte of the thumbnail chunk's size)
// with the type's low and high bytes 4 and 5 bytes later.
bool HasChunk(const Bytes& file, std::uint16_t type) {
  for (std::size_t at = 128; at + 6 <= file.size(); ++at)
    if (file[at] == 56 && file[at + 4] == (type & 0xFF) && file[at + 5] == (type >> 8)) return true;
  return false;
}

// The same file is re-encoded twice, keeping and then stripping what the player does not need, and
// both results are checked against the original.
TEST(GameFiles, KeepWhatGamesReadAndShrink) {
  testing::TempDir dir;
  const Bytes original = GameFile();
  const std::string path = dir.Write("unit.flc", original);
  for (const bool strip : {false, true}) {
    SCOPED_TRACE(strip ? "--strip" : "kept");
    EncodeSettings settings;
    settings.inputs = {path};
    settings.strip = strip;
    MemorySink sink;
    const EncodeOutcome outcome = EncodeFlic(settings, sink);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.problem;
    const Bytes& written = sink.Data();
    // Every picture is a plain copy, so the re-encoded file must come out smaller under both
    // settings.
    EXPECT_LT(written.size(), original.size());
    // Bytes 0 to 3 (the size) and 80 to 87 are left out: the re-encode may change them.
    for (std::size_t at = 4; at < 80; ++at)
      ASSERT_EQ(written[at], original[at]) << "header byte " << at;
    for (std::size_t at = 88; at < 128; ++at)
      ASSERT_EQ(written[at], original[at]) << "header byte " << at;
    const Decoded was = DecodeAll(original);
    const Decoded now = DecodeAll(written);
    EXPECT_EQ(now.headerFrames, 2);
    // All four frame chunks must decode, not just the two the header counts.
    ASSERT_EQ(now.frames.size(), 4u) << "every frame chunk, those past the count too";
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(now.frames[i].pixels, was.frames[i].pixels) << "frame " << i + 1;
      EXPECT_EQ(now.frames[i].colours, was.frames[i].colours) << "frame " << i + 1;
    }
    // The prefix chunk (40 bytes of 0x5A behind its header) and the thumbnail (chunk of 56 bytes).
    const bool prefixKept =
        written.size() > 180 && written[128 + 6] == 0x5A && written[128 + 45] == 0x5A;
    // Stripping drops both the prefix chunk and the thumbnail; without it, both stay.
    EXPECT_EQ(prefixKept, !strip);
    EXPECT_EQ(HasChunk(written, kPostageStampChunkForTest), !strip);
  }
}

// The shared sample files: re-encoded, every frame chunk decodes to the same picture and
// colours, the header's fields stay, and no file grows.
std::vector<std::filesystem::path> SampleFiles() {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // The error_code form gives no entries for a missing directory instead of throwing, which leaves
  // the list empty and the test skipped.
  for (const auto& entry : std::filesystem::directory_iterator(QUELMO_SHARED_SAMPLES, error)) {
    const std::string ext = entry.path().extension().string();
    // Extensions of four characters whose letter after the dot is f or F, such as .fli and .flc.
    if (ext.size() == 4 && (ext[1] == 'f' || ext[1] == 'F')) files.push_back(entry.path());
  }
  // Sorted so that files run, and failures show, in the same order every time.
  std::sort(files.begin(), files.end());
  return files;
}

// The whole file as bytes; a file that cannot be opened gives an empty result.
Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Each readable sample is re-encoded and checked frame by frame and header byte by header byte;
// then all files together must shrink.
TEST(SharedSamples, ReencodeLosslesslyAndNeverLarger) {
  const std::vector<std::filesystem::path> files = SampleFiles();
  if (files.empty()) GTEST_SKIP() << "no shared samples at " << QUELMO_SHARED_SAMPLES;
  std::uint64_t before = 0;
  std::uint64_t after = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.filename().string());
    const Bytes original = ReadFile(path);
    // A file whose header is refused is passed over and left out of the totals.
    if (!ExamineFlicHeader(original).refusal.empty()) continue;
    EncodeSettings settings;
    settings.inputs = {path.string()};
    MemorySink sink;
    const EncodeOutcome outcome = EncodeFlic(settings, sink);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.problem;
    const Bytes& written = sink.Data();
    EXPECT_LE(written.size(), original.size());
    before += original.size();
    after += written.size();
    const Decoded was = DecodeAll(original);
    const Decoded now = DecodeAll(written);
    EXPECT_EQ(now.headerFrames, was.headerFrames);
    ASSERT_EQ(now.frames.size(), was.frames.size());
    for (std::size_t i = 0; i < was.frames.size(); ++i) {
      ASSERT_EQ(now.frames[i].pixels, was.frames[i].pixels) << "frame " << i + 1;
      ASSERT_EQ(now.frames[i].colours, was.frames[i].colours) << "frame " << i + 1;
    }
    // Every header byte but the file's size and an FLC's frame offsets.
    for (std::size_t at = 4; at < 128; ++at) {
      // Bytes 80 to 87 are skipped only when the word at offset 4 reads 0xAF12 (byte 4 is 0x12,
      // byte 5 0xAF).
      if (at >= 80 && at < 88 && original[5] == 0xAF && original[4] == 0x12) continue;
      ASSERT_EQ(written[at], original[at]) << "header byte " << at;
    }
  }
  // The written total must be at most 90% of the read total: 1,000,000 bytes read allow at most
  // 900,000 written.
  EXPECT_LE(static_cast<double>(after), 0.9 * static_cast<double>(before));
}

}  // namespace
}  // namespace quelmo::encode

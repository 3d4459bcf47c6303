// The FLCs of 15, 16 and 24 bits a pixel that the writer makes from tools/make_deep_flics's
// pictures (several sizes and contents), and the hand-made fuzz seeds that mix 8-bit chunks into
// such files, decoded frame chunk by frame chunk: as ffmpeg decoded them (the committed hashes,
// and ffmpeg itself where installed, bit for bit in the file's own pixel layout and in RGB), and
// the generated ones as the pictures they were made from.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "encode/picture_input.h"
#include "flic/flic_reader.h"
#include "testing/shell_run.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct FrameHashes {
  std::uint32_t native = 0;
  std::uint32_t rgb = 0;
};

std::map<std::string, std::vector<FrameHashes>> ReadHashTable() {
  std::map<std::string, std::vector<FrameHashes>> files;
  std::ifstream in(QUELMO_SOURCE_DIR "/encode/tests/deep_frame_hashes.tsv");
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file;
    std::size_t frame = 0;
    FrameHashes hashes;
    fields >> file >> frame >> std::hex >> hashes.native >> hashes.rgb;
    files[file].push_back(hashes);
  }
  return files;
}

std::uint32_t Crc(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint32_t>(crc32(0, bytes.data(), static_cast<uInt>(bytes.size())));
}

// The folder of the generated files.
const fs::path& Folder() {
  static testing::TempDir dir;
  return dir.path();
}

// The files, made once for the test program: those of one animation ("scene" for scene_15.flc
// ...), or all of them.
const fs::path& Generated(const std::string& animation = {}) {
  static std::set<std::string> made;  // "" for all
  if (!made.contains({}) && !made.contains(animation)) {
    const testing::ShellRun run =
        testing::RunInShell(std::string(MAKE_DEEP_FLICS_BINARY) + " '" + Folder().string() + "' " +
                            animation + " 2>&1");
    EXPECT_EQ(run.exitCode, 0) << run.output;
    made.insert(animation);
  }
  return Folder();
}

// The animation a generated file was made from: its name before the depth.
std::string AnimationOf(const std::string& name) {
  return name.substr(0, name.rfind('_'));
}

// Every frame chunk of a file as our decoder gives it: its pixels as stored, and as RGB.
struct Decoded {
  PixelFormat format = PixelFormat::Indexed8;
  std::size_t width = 0;
  std::size_t height = 0;
  std::vector<Bytes> native;
  std::vector<Bytes> rgb;
  std::map<std::uint16_t, std::size_t> chunks;
  bool failed = true;
};

Decoded DecodeFile(const fs::path& path) {
  Decoded decoded;
  FileFlicSource source;
  if (!source.Open(path.string())) return decoded;
  std::array<std::uint8_t, kFlicHeaderBytes> header{};
  source.ReadAt(0, header);
  const FlicHeaderFacts facts = ExamineFlicHeader(header);
  EXPECT_EQ(facts.refusal, "");
  if (!facts.refusal.empty()) return decoded;
  decoded.format = facts.format;
  decoded.width = facts.header.width;
  decoded.height = facts.header.height;
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  const std::size_t bytes = BytesPerPixel(facts.format);
  while (decoder.DecodeNext()) {
    decoded.native.emplace_back(decoder.Pixels().begin(), decoder.Pixels().end());
    Bytes rgb;
    for (std::size_t at = 0; at < decoder.Pixels().size(); at += bytes) {
      const Rgb8 colour = PixelRgb8(facts.format, decoder.Pixels().data() + at);
      rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
    }
    decoded.rgb.push_back(std::move(rgb));
  }
  decoded.chunks = decoder.ChunkCounts();
  decoded.failed = decoder.Failed() || decoder.Damage().has_value();
  return decoded;
}

Bytes ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// ffmpeg's frames of `path` in `pixelFormat`, one after another (empty when it fails), by way of
// the generated files' folder.
Bytes Ffmpeg(const fs::path& path, const std::string& pixelFormat) {
  const fs::path raw = Folder() / (path.filename().string() + "." + pixelFormat);
  testing::RunInShell("ffmpeg -v error -y -i '" + path.string() + "' -f rawvideo -pix_fmt " +
                      pixelFormat + " '" + raw.string() + "' 2>&1");
  return ReadAll(raw);
}

std::string FfmpegFormat(PixelFormat format) {
  return format == PixelFormat::Rgb555   ? "rgb555le"
         : format == PixelFormat::Rgb565 ? "rgb565le"
                                         : "bgr24";
}

class DeepFileTest : public ::testing::TestWithParam<std::string> {};

// The hand-made seeds' names start with "deep_".
bool HandMade(const std::string& name) {
  return name.starts_with("deep_");
}

TEST_P(DeepFileTest, EveryFrameIsFfmpegsAndThePictureItWasMadeFrom) {
  const std::string& name = GetParam();
  const fs::path path = HandMade(name) ? fs::path(QUELMO_SOURCE_DIR "/fuzz/corpus/flic") / name
                                       : Generated(AnimationOf(name)) / name;
  const Decoded decoded = DecodeFile(path);
  ASSERT_FALSE(decoded.failed) << name;
  const std::string depth = name.substr(name.rfind('_') + 1, 2);
  EXPECT_EQ(std::to_string(DepthOf(decoded.format)), depth);

  // The committed hashes of ffmpeg's frames.
  const std::vector<FrameHashes> expected = ReadHashTable().at(name);
  ASSERT_EQ(decoded.native.size(), expected.size()) << "frame chunks, as ffmpeg counts them";
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(Crc(decoded.native[k]), expected[k].native) << name << " frame " << k + 1;
    EXPECT_EQ(Crc(decoded.rgb[k]), expected[k].rgb) << name << " frame " << k + 1;
  }

  // ffmpeg itself, where installed: every byte.
  if (testing::RunInShell("ffmpeg -version >/dev/null 2>&1").exitCode == 0) {
    const Bytes native = Ffmpeg(path, FfmpegFormat(decoded.format));
    const Bytes rgb = Ffmpeg(path, "rgb24");
    Bytes ours;
    Bytes oursRgb;
    for (std::size_t k = 0; k < decoded.native.size(); ++k) {
      ours.insert(ours.end(), decoded.native[k].begin(), decoded.native[k].end());
      oursRgb.insert(oursRgb.end(), decoded.rgb[k].begin(), decoded.rgb[k].end());
    }
    EXPECT_TRUE(native == ours) << name << ": not ffmpeg's " << FfmpegFormat(decoded.format);
    EXPECT_TRUE(rgb == oursRgb) << name << ": not ffmpeg's rgb24";
  }

  // The pictures it was made from, each channel to the nearest the depth holds (transparent
  // pixels black); the ring frame is the first picture again.
  if (HandMade(name)) return;
  const std::string animation = AnimationOf(name);
  const int tolerance = decoded.format == PixelFormat::Bgr24 ? 0 : 4;
  for (std::size_t k = 0; k < decoded.rgb.size(); ++k) {
    char frame[32];
    std::snprintf(frame, sizeof frame, "frame-%02zu.png",
                  k + 1 == decoded.rgb.size() ? std::size_t{0} : k);
    encode::SourcePicture picture;
    std::string failure;
    ASSERT_TRUE(encode::ReadPng((Folder() / animation / frame).string(), picture, failure))
        << failure;
    ASSERT_FALSE(picture.indexed);
    int worst = 0;
    for (std::size_t i = 0; i < decoded.width * decoded.height; ++i) {
      const std::uint8_t* given = picture.pixels.data() + 4 * i;
      for (int c = 0; c < 3; ++c) {
        const int wanted = given[3] < 128 ? 0 : given[c];
        worst = std::max(worst, std::abs(decoded.rgb[k][3 * i + c] - wanted));
      }
    }
    EXPECT_LE(worst, tolerance) << name << " frame " << k + 1;
  }
}

std::vector<std::string> TableNames() {
  std::vector<std::string> names;
  for (const auto& [name, rows] : ReadHashTable()) names.push_back(name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Generated, DeepFileTest, ::testing::ValuesIn(TableNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

TEST(DeepFiles, TheyHoldEveryChunkTheWriterChoosesAtEveryDepth) {
  std::map<std::string, std::set<std::uint16_t>> byDepth;
  std::map<std::string, bool> emptyFrame;
  for (const std::string& name : TableNames()) {
    if (HandMade(name)) continue;
    const Decoded decoded = DecodeFile(Generated() / name);
    const std::string depth = name.substr(name.rfind('_') + 1, 2);
    for (const auto& [type, count] : decoded.chunks) byDepth[depth].insert(type);
    for (std::size_t k = 1; k < decoded.native.size(); ++k)
      emptyFrame[depth] = emptyFrame[depth] || decoded.native[k] == decoded.native[k - 1];
  }
  ASSERT_EQ(byDepth.size(), 3u);
  for (const auto& [depth, types] : byDepth) {
    EXPECT_EQ(types, (std::set<std::uint16_t>{kChunkBlack, kChunkDeepByteRun, kChunkDeepCopy,
                                              kChunkDeepDelta}))
        << depth;
    EXPECT_TRUE(emptyFrame[depth]) << depth;
  }
}

}  // namespace
}  // namespace quelmo

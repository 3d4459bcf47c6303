// The decoders against an independent decoder (Debian's ffmpeg), hashed as
// tools/make_frame_hashes.sh hashed ffmpeg's pictures: the player's play order of each 320 x 200
// sample and of the other sizes, and the tools' pictures of every frame chunk of every sample.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "flic/flic_info.h"
#include "flic/flic_reader.h"
#include "testing/frame_hashes.h"
#include "testing/play_order_decoder.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  for (const auto& [name, rows] : testing::ReadFrameHashTable()) names.push_back(name);
  return names;
}

// Both tables' rows, by file and by the ffmpeg frame they were hashed from (the third column):
// the 320 x 200 files' play order and the other sizes' frame chunks.
std::map<std::string, std::map<std::size_t, testing::FrameHashes>> HashesByFfmpegFrame() {
  std::map<std::string, std::map<std::size_t, testing::FrameHashes>> files;
  for (const char* table : {QUELMO_SOURCE_DIR "/flic/tests/sample_frame_hashes.tsv",
                            QUELMO_SOURCE_DIR "/flic/tests/sample_frame_hashes_other_sizes.tsv"}) {
    std::ifstream in(table);
    std::string line;
    std::getline(in, line);
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      std::string file;
      std::size_t frame = 0;
      std::size_t ffmpegFrame = 0;
      testing::FrameHashes hashes;
      fields >> file >> frame >> ffmpegFrame >> std::hex >> hashes.pixels >> hashes.colours;
      files[file][ffmpegFrame] = hashes;
    }
  }
  return files;
}

std::vector<std::string> EveryTablesNames() {
  std::vector<std::string> names;
  for (const auto& [name, rows] : HashesByFfmpegFrame()) names.push_back(name);
  return names;
}

std::string TestName(std::string name) {
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

std::optional<fs::path> SamplePath(const std::string& name) {
  for (const fs::path& folder :
       {fs::path(QUELMO_PROJECT_SAMPLES), fs::path(QUELMO_SHARED_SAMPLES)}) {
    if (fs::exists(folder / name)) return folder / name;
  }
  return std::nullopt;
}

class SampleFrameHashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFrameHashTest, EveryPictureMatchesTheIndependentDecoder) {
  const std::string& name = GetParam();
  const std::optional<fs::path> found = SamplePath(name);
  if (!found) GTEST_SKIP() << "shared samples not present: " << name;
  const fs::path& path = *found;
  const std::vector<testing::FrameHashes> expected = testing::ReadFrameHashTable().at(name);

  const auto decoded = DecodeInPlayOrder(path.string());
  ASSERT_TRUE(decoded.has_value()) << "the player would not play " << name;
  ASSERT_EQ(decoded->pictures.size(), expected.size()) << "frame records + the wrap";

  int mismatches = 0;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const testing::FrameHashes ours =
        testing::HashPicture(decoded->pictures[k].pixels, decoded->pictures[k].palette);
    const bool pixelsMatch = ours.pixels == expected[k].pixels;
    const bool coloursMatch = ours.colours == expected[k].colours;
    if (pixelsMatch && coloursMatch) continue;
    if (++mismatches > 5) continue;  // the first few tell the story
    ADD_FAILURE() << name << " picture " << k + 1 << ": "
                  << (pixelsMatch ? "" : "palette indices differ; ")
                  << (coloursMatch ? "" : "shown colours differ");
  }
  EXPECT_EQ(mismatches, 0) << name << ": pictures that differ from ffmpeg's";
}

// The tools' decoding: every frame chunk in file order, the ring frame included, is ffmpeg's
// frame of the same number, at the file's own size.
class SampleFrameChunkHashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFrameChunkHashTest, EveryFrameChunkMatchesTheIndependentDecoder) {
  const std::string& name = GetParam();
  const std::optional<fs::path> path = SamplePath(name);
  if (!path) GTEST_SKIP() << "shared samples not present: " << name;
  const std::map<std::size_t, testing::FrameHashes> expected = HashesByFfmpegFrame().at(name);

  FileFlicSource source;
  ASSERT_TRUE(source.Open(path->string()));
  std::array<std::uint8_t, kFlicHeaderBytes> header{};
  source.ReadAt(0, header);
  const FlicHeaderFacts facts = ExamineFlicHeader(header);
  ASSERT_EQ(facts.refusal, "");
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  std::size_t frames = 0;
  int mismatches = 0;
  while (decoder.DecodeNext()) {
    ++frames;
    const auto row = expected.find(frames);
    ASSERT_NE(row, expected.end()) << name << ": ffmpeg has no frame " << frames;
    const testing::FrameHashes ours = testing::HashPicture(decoder.Pixels(), decoder.Colours());
    if (ours == row->second) continue;
    if (++mismatches <= 5) ADD_FAILURE() << name << " frame chunk " << frames << " differs";
  }
  EXPECT_FALSE(decoder.Failed()) << decoder.Damage()->why;
  EXPECT_EQ(frames, expected.rbegin()->first) << name << ": frame chunks, as ffmpeg counts them";
  EXPECT_EQ(mismatches, 0) << name << ": pictures that differ from ffmpeg's";
}

// The player's play order of a file of another size: one pass of its pictures (the ring frame
// left out) is ffmpeg's frames of the same numbers.
class OtherSizePlayHashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(OtherSizePlayHashTest, ThePlayersPicturesMatchTheIndependentDecoder) {
  const std::string& name = GetParam();
  const std::optional<fs::path> path = SamplePath(name);
  if (!path) GTEST_SKIP() << "shared samples not present: " << name;
  const std::map<std::size_t, testing::FrameHashes> expected = HashesByFfmpegFrame().at(name);

  const auto decoded = DecodeInPlayOrder(path->string());
  ASSERT_TRUE(decoded.has_value()) << "the player would not play " << name;
  // Colours the file never sets show as the display's registers (ffmpeg has black there).
  FileFlicSource source;
  ASSERT_TRUE(source.Open(path->string()));
  const bool setsColours = InspectFlic(source).paletteFrameCount != 0;
  ASSERT_LE(decoded->records, expected.size());
  ASSERT_GE(decoded->records + 1, expected.size()) << "at most the ring frame left out";
  int mismatches = 0;
  for (std::size_t k = 0; k < decoded->records; ++k) {
    const testing::FrameHashes ours =
        testing::HashPicture(decoded->pictures[k].pixels, decoded->pictures[k].palette);
    const testing::FrameHashes& theirs = expected.at(k + 1);
    if (ours.pixels == theirs.pixels && (ours.colours == theirs.colours || !setsColours)) continue;
    if (++mismatches <= 5) ADD_FAILURE() << name << " picture " << k + 1 << " differs";
  }
  EXPECT_EQ(mismatches, 0) << name << ": pictures that differ from ffmpeg's";
}

std::vector<std::string> OtherSizeNames() {
  std::vector<std::string> names;
  for (const auto& [name, rows] : HashesByFfmpegFrame()) {
    if (!testing::ReadFrameHashTable().contains(name)) names.push_back(name);
  }
  return names;
}

INSTANTIATE_TEST_SUITE_P(Samples, OtherSizePlayHashTest, ::testing::ValuesIn(OtherSizeNames()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Samples, SampleFrameHashTest, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) { return TestName(info.param); });
INSTANTIATE_TEST_SUITE_P(Samples, SampleFrameChunkHashTest, ::testing::ValuesIn(EveryTablesNames()),
                         [](const auto& info) { return TestName(info.param); });

}  // namespace
}  // namespace quelmo

// The player's decoders against an independent decoder (Debian's ffmpeg): every picture of the
// play order of each 320 x 200 sample, hashed as tools/make_frame_hashes.sh hashed ffmpeg's.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

class SampleFrameHashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFrameHashTest, EveryPictureMatchesTheIndependentDecoder) {
  const std::string& name = GetParam();
  fs::path path = fs::path(QUELMO_PROJECT_SAMPLES) / name;
  if (!fs::exists(path)) {
    path = fs::path(QUELMO_SHARED_SAMPLES) / name;
    if (!fs::exists(path)) GTEST_SKIP() << "shared samples not present: " << path;
  }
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

INSTANTIATE_TEST_SUITE_P(Samples, SampleFrameHashTest, ::testing::ValuesIn(SampleNames()),
                         [](const auto& info) {
                           std::string name = info.param;
                           for (char& c : name) {
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

}  // namespace
}  // namespace quelmo

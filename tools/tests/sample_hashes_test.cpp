// The player's decoders against an independent decoder (Debian's ffmpeg): every picture of the
// play order of each 320 x 200 sample, hashed as tools/make_frame_hashes.sh hashed ffmpeg's.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "tools/tests/play_order_decoder.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

// The two CRC-32 hashes of one picture: one over its palette indices and one over the colours they
// show, so a mismatch tells which of the two differs.
struct FrameHashes {
  std::uint32_t pixels = 0;
  std::uint32_t colours = 0;
};

// Rows of the table per file, in play order.
std::map<std::string, std::vector<FrameHashes>> ReadTable() {
  std::map<std::string, std::vector<FrameHashes>> table;
  // The table is read again on each call; its first line holds the column names, and each row has
  // a file, a 1-based frame number, ffmpeg's frame number and two hexadecimal hashes.
  std::ifstream in(QUELMO_SOURCE_DIR "/tools/tests/sample_frame_hashes.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file;
    std::size_t frame = 0;
    // Read only to step past its column.
    std::size_t ffmpegFrame = 0;
    FrameHashes hashes;
    fields >> file >> frame >> ffmpegFrame >> std::hex >> hashes.pixels >> hashes.colours;
    auto& rows = table[file];
    // Each file's rows must run 1, 2, 3 and so on: the third row read for a file must say frame 3.
    EXPECT_EQ(frame, rows.size() + 1) << file << ": rows out of order";
    rows.push_back(hashes);
  }
  return table;
}

// zlib's CRC-32 over all the bytes, starting from 0.
std::uint32_t Crc(const std::vector<std::uint8_t>& bytes) {
  return static_cast<std::uint32_t>(crc32(0L, bytes.data(), static_cast<uInt>(bytes.size())));
}

FrameHashes HashPicture(const FlicPicture& picture) {
  // Each index is looked up in the picture's palette and stored as three bytes: a 320 x 200
  // picture gives 192000 bytes.
  std::vector<std::uint8_t> colours(picture.pixels.size() * 3);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    const Rgb& colour = picture.palette[picture.pixels[i]];
    colours[3 * i] = colour.red;
    colours[3 * i + 1] = colour.green;
    colours[3 * i + 2] = colour.blue;
  }
  return {Crc(picture.pixels), Crc(colours)};
}

std::vector<std::string> SampleNames() {
  std::vector<std::string> names;
  // The map's keys come sorted, so the samples run in name order.
  for (const auto& [name, rows] : ReadTable()) names.push_back(name);
  return names;
}

class SampleFrameHashTest : public ::testing::TestWithParam<std::string> {};

TEST_P(SampleFrameHashTest, EveryPictureMatchesTheIndependentDecoder) {
  const std::string& name = GetParam();
  fs::path path = fs::path(QUELMO_PROJECT_SAMPLES) / name;
  // The project's samples come first, then the shared ones; the test is skipped when neither holds
  // the file.
  if (!fs::exists(path)) {
    path = fs::path(QUELMO_SHARED_SAMPLES) / name;
    if (!fs::exists(path)) GTEST_SKIP() << "shared samples not present: " << path;
  }
  const std::vector<FrameHashes> expected = ReadTable().at(name);

  const auto decoded = DecodeInPlayOrder(path.string());
  ASSERT_TRUE(decoded.has_value()) << "the player would not play " << name;
  ASSERT_EQ(decoded->pictures.size(), expected.size()) << "frame records + the wrap";

  int mismatches = 0;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const FrameHashes ours = HashPicture(decoded->pictures[k]);
    const bool pixelsMatch = ours.pixels == expected[k].pixels;
    const bool coloursMatch = ours.colours == expected[k].colours;
    if (pixelsMatch && coloursMatch) continue;
    // Counting goes on past five so that the final check reports the full number, but only the
    // first five get their own message.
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

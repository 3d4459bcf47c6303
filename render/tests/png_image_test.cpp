/*
 * Checks the indexed PNG writer and reader against each other. A fixture gives each test its own
 * temporary folder, removed afterwards. Pictures written with WriteIndexedPng are read back with
 * ReadIndexedPng and compared by size, by indices and by palette after six-bit expansion. The
 * other tests expect refusal from the writer for short pixel buffers, zero width and missing
 * folders, and from the reader for missing, text, truncated and RGB files.
 */
#include "render/png_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace quelmo {
namespace {

namespace fs = std::filesystem;

class PngImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed, test name and process id in the folder name keep concurrent runs and tests
    // apart.
    dir_ = fs::temp_directory_path() /
           ("quelmo_png_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  // Everything a test writes goes with its folder.
  void TearDown() override { fs::remove_all(dir_); }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(PngImageTest, WrittenPictureReadsBackWithExpandedPalette) {
  const int width = 320;
  const int height = 200;
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    // All three channels stay within 0 to 63, the six-bit range; entry 200 is {8, 55, 50}.
    palette[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(63 - (i & 63)),
                  static_cast<std::uint8_t>(i >> 2)};
  }

  ASSERT_TRUE(WriteIndexedPng(PathOf("a.png"), width, height, pixels, palette));
  const auto image = ReadIndexedPng(PathOf("a.png"));
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, width);
  EXPECT_EQ(image->height, height);
  EXPECT_EQ(image->pixels, pixels);
  ASSERT_EQ(image->palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Read entries are 8-bit, so each must equal the written six-bit entry after ExpandSixBit.
    EXPECT_EQ(image->palette[i], ExpandSixBit(palette[i])) << "entry " << i;
  }
}

TEST_F(PngImageTest, WriteRefusesShortPixelsAndUnwritablePaths) {
  const std::array<Rgb, 256> palette{};
  // 99 bytes, one short of the 100 that a 10 x 10 picture needs; the same buffer serves the two
  // later calls.
  const std::vector<std::uint8_t> pixels(99);
  EXPECT_FALSE(WriteIndexedPng(PathOf("short.png"), 10, 10, pixels, palette));
  EXPECT_FALSE(WriteIndexedPng(PathOf("zero.png"), 0, 10, pixels, palette));
  // The writer does not create missing folders.
  EXPECT_FALSE(WriteIndexedPng(PathOf("no/such/dir/x.png"), 3, 3, pixels, palette));
}

TEST_F(PngImageTest, ReadRejectsMissingDamagedAndNonPngFiles) {
  EXPECT_FALSE(ReadIndexedPng(PathOf("missing.png")).has_value());

  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read.
  std::ofstream(PathOf("text.png")) << "not a picture at all";
  EXPECT_FALSE(ReadIndexedPng(PathOf("text.png")).has_value());

  // A good picture cut in the middle of its pixel data.
  std::vector<std::uint8_t> pixels(64 * 64);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_TRUE(WriteIndexedPng(PathOf("whole.png"), 64, 64, pixels, Rgb8Table{}));
  // The size is taken from the whole file so that the copy can be cut to exactly half of it.
  const auto size = fs::file_size(PathOf("whole.png"));
  fs::copy_file(PathOf("whole.png"), PathOf("cut.png"));
  fs::resize_file(PathOf("cut.png"), size / 2);
  EXPECT_FALSE(ReadIndexedPng(PathOf("cut.png")).has_value());
}

TEST_F(PngImageTest, ReadRejectsPicturesWithoutPalette) {
  // A valid 1 x 1 RGB picture (one red pixel): colours but no palette indices.
  const unsigned char rgbPng[] = {
      0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00, 0x0C, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xC9, 0xFE, 0x92,
      0xEF, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
  // Binary mode writes the bytes unchanged.
  std::ofstream(PathOf("rgb.png"), std::ios::binary)
      .write(reinterpret_cast<const char*>(rgbPng), sizeof rgbPng);
  EXPECT_FALSE(ReadIndexedPng(PathOf("rgb.png")).has_value());
}

}  // namespace
}  // namespace quelmo

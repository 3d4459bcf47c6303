// The web page's own deflate and the PNG bytes, read back by zlib and libpng: data that needs long
// matches, far matches, no matches at all, and pictures of every size the player shows.
#include "render/png_encoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "render/png_image.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

// Inflates with zlib's uncompress into a buffer one byte larger than the expected size. `length`
// goes in as that capacity and comes back as the bytes produced, and the resize trims to that. Any
// zlib error returns an empty vector, which fails the comparison for every non-empty case.
std::vector<std::uint8_t> Inflate(const std::vector<std::uint8_t>& compressed, std::size_t size) {
  std::vector<std::uint8_t> out(size + 1);
  uLongf length = out.size();
  if (uncompress(out.data(), &length, compressed.data(), compressed.size()) != Z_OK) return {};
  out.resize(length);
  return out;
}

TEST(Deflate, ZlibInflatesWhatWasCompressed) {
  // A fixed seed makes the noise, and so the compressed output, the same on every run.
  std::mt19937 random(3);
  struct Case {
    std::string name;
    std::vector<std::uint8_t> data;
  };
  std::vector<Case> cases = {
      {"empty", {}}, {"one byte", {42}}, {"run of 100000", std::vector<std::uint8_t>(100000, 9)}};
  std::vector<std::uint8_t> noise(200000);
  // 200,000 random bytes leave the compressor almost nothing to match.
  for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
  cases.push_back({"noise", noise});
  // A block of noise repeated 40,000 bytes later: matches beyond the window are not taken.
  std::vector<std::uint8_t> far(noise.begin(), noise.begin() + 1000);
  // Zero padding up to 31,000 places the second copy 31,000 bytes after the first, inside
  // deflate's 32,768-byte window.
  far.resize(31000, 0);
  far.insert(far.end(), noise.begin(), noise.begin() + 1000);
  // Ones up to 80,000 place the third copy 49,000 bytes after the second, beyond that window; the
  // whole input is 81,000 bytes.
  far.resize(80000, 1);
  far.insert(far.end(), noise.begin(), noise.begin() + 1000);
  cases.push_back({"far repeats", far});
  std::vector<std::uint8_t> text;
  // The 12-character pattern repeats every 12 bytes and holds its own short repeats of "abc", so
  // matches are short and close together.
  for (int i = 0; i < 5000; ++i) text.push_back(static_cast<std::uint8_t>("abcabcdabcde"[i % 12]));
  cases.push_back({"short repeats", text});
  for (const Case& c : cases) {
    const auto compressed = ZlibCompress(c.data);
    EXPECT_EQ(Inflate(compressed, c.data.size()), c.data) << c.name;
  }
  // Repeats compress: the run to a few hundred bytes.
  EXPECT_LT(ZlibCompress(cases[2].data).size(), 1000u);
}

TEST(PngEncoder, LibpngReadsThePicturesBack) {
  testing::TempDir dir;
  std::mt19937 random(5);
  // Entry i is {i, 3, 255 - i}, so every entry differs; entry 200, checked below, is {200, 3, 55}.
  std::array<Rgb8, 256> colours{};
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(i), 3, static_cast<std::uint8_t>(255 - i)};
  for (const auto& [width, height] : {std::pair{1, 1}, {320, 200}, {640, 480}, {7, 300}}) {
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i)
      pixels[i] = static_cast<std::uint8_t>(i % 97 < 50 ? random() : i / 300);
    const std::string path =
        dir.Write("picture.png", EncodeIndexedPng(width, height, pixels, colours));
    const auto image = ReadIndexedPng(path);
    ASSERT_TRUE(image.has_value()) << width << " x " << height;
    EXPECT_EQ(image->width, width);
    EXPECT_EQ(image->height, height);
    EXPECT_EQ(image->pixels, pixels);
    ASSERT_EQ(image->palette.size(), 256u);
    EXPECT_EQ(image->palette[200], colours[200]);
  }
}

TEST(PngEncoder, TrnsChunkClearsTheTransparentEntriesAlone) {
  testing::TempDir dir;
  std::array<Rgb8, 256> colours{};
  const std::vector<std::uint8_t> pixels = {0, 5, 255, 254};
  // Each pair holds the indices asked to be transparent and those read back as transparent. The
  // read-back list comes sorted ({5, 0} gives {0, 5}), and values outside 0 to 255 are dropped.
  const std::vector<std::pair<std::vector<int>, std::vector<int>>> cases = {
      {{}, {}},         {{0}, {0}},      {{5}, {5}}, {{255}, {255}}, {{254, 255}, {254, 255}},
      {{5, 0}, {0, 5}}, {{-1, 300}, {}},
  };
  for (const auto& [transparent, marked] : cases) {
    const auto image =
        ReadIndexedPng(dir.Write("key.png", EncodeIndexedPng(2, 2, pixels, colours, transparent)));
    ASSERT_TRUE(image.has_value());
    // Marking entries transparent leaves the stored indices as they were.
    EXPECT_EQ(image->pixels, pixels);
    EXPECT_EQ(image->transparent, marked) << ::testing::PrintToString(transparent);
  }
}

}  // namespace
}  // namespace quelmo

// The GIF bytes of our own encoder, read back by giflib: the LZW codes of pictures that widen
// the codes, fill the table and start it over, and split the data into many sub-blocks.
#include "render/gif_encoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "testing/gif_reader.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

// Each test builds pictures, turns them into GIF bytes by calling the encoder's append functions
// in a fixed order (header, optional loop, images, end), writes the bytes to a temporary file and
// reads them back through the GIF reader. The reader's indices, delays, transparent entries,
// disposal modes and colour tables are then compared with what went in. Pictures gives a fixed set
// of sizes and index patterns, with noise from a seeded generator so every run encodes the same
// bytes. The second test uses tables of 2 to 128 colours, held either in the header or by one
// image.
struct Picture {
  std::string name;
  int width;
  int height;
  std::vector<std::uint8_t> indices;
};

// Calls indexAt once per pixel in row order, for i from 0 to width * height - 1; for example
// "every index once" at 16 x 16 yields 0 to 255.
Picture Make(std::string name, int width, int height, auto indexAt) {
  Picture picture{std::move(name), width, height, {}};
  for (int i = 0; i < width * height; ++i) picture.indices.push_back(indexAt(i));
  return picture;
}

std::vector<Picture> Pictures() {
  // A fixed seed makes the noise repeat across runs; the buffer is sized for the largest picture,
  // and "few colours, noise" reads only its first 64,000 values, masked to 0 to 3.
  std::mt19937 random(7);
  std::vector<std::uint8_t> noise(640 * 480);
  for (auto& value : noise) value = static_cast<std::uint8_t>(random());
  return {
      Make("one pixel", 1, 1, [](int) { return 200; }),
      Make("one colour, long strings", 640, 480, [](int) { return 3; }),
      Make("every index once", 16, 16, [](int i) { return i; }),
      // Random indices fill the 4,096 codes many times over: the table starts over.
      Make("noise", 640, 480, [&](int i) { return noise[i]; }),
      Make("few colours, noise", 320, 200, [&](int i) { return noise[i] & 3; }),
      Make("stripes", 321, 7, [](int i) { return (i / 5) % 256; }),
  };
}

TEST(GifEncoder, PicturesComeBackFromGiflibAsTheyWent) {
  testing::TempDir dir;
  // Entry i is (i, 255 - i, 7), so every entry differs and checking entry 10 shows the table kept
  // its order.
  std::array<Rgb8, 256> colours{};
  for (int i = 0; i < 256; ++i)
    colours[i] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(255 - i), 7};
  for (const Picture& picture : Pictures()) {
    std::vector<std::uint8_t> bytes;
    AppendGifHeader(bytes, picture.width, picture.height);
    AppendGifLoop(bytes);
    // Twice: the second image the left half, rows taken from the wider picture, transparent.
    const int half = std::max(1, picture.width / 2);
    AppendGifImage(bytes, 0, 0, picture.width, picture.height, picture.indices.data(),
                   static_cast<std::size_t>(picture.width), colours, 4, kGifNoTransparent,
                   GifDisposal::Keep);
    // The row stride stays the full width, so the encoder must skip the right half of each row;
    // 65535 is the largest delay a 16-bit field holds.
    AppendGifImage(bytes, 0, 0, half, picture.height, picture.indices.data(),
                   static_cast<std::size_t>(picture.width), colours, 65535, 9,
                   GifDisposal::Background);
    AppendGifEnd(bytes);
    const std::string path = dir.Write("picture.gif", bytes);

    const auto gif = testing::ReadGif(path);
    ASSERT_TRUE(gif.has_value()) << picture.name;
    EXPECT_EQ(gif->width, picture.width) << picture.name;
    // The header was given no colours, so each image has to carry its own 256 entries.
    EXPECT_FALSE(gif->hasGlobalColours);
    ASSERT_EQ(gif->images.size(), 2u) << picture.name;
    EXPECT_EQ(gif->images[0].indices, picture.indices) << picture.name;
    EXPECT_EQ(gif->images[0].delayHundredths, 4);
    EXPECT_EQ(gif->images[0].transparent, NO_TRANSPARENT_COLOR);
    EXPECT_EQ(gif->images[0].disposal, DISPOSE_DO_NOT);
    ASSERT_EQ(gif->images[0].colours.size(), 256u);
    EXPECT_EQ(gif->images[0].colours[10], colours[10]);
    std::vector<std::uint8_t> leftHalf;
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < half; ++x) leftHalf.push_back(picture.indices[y * picture.width + x]);
    EXPECT_EQ(gif->images[1].indices, leftHalf) << picture.name;
    EXPECT_EQ(gif->images[1].delayHundredths, 65535);
    EXPECT_EQ(gif->images[1].transparent, 9);
    EXPECT_EQ(gif->images[1].disposal, DISPOSE_BACKGROUND);
  }
}

// Tables of fewer colours: the GIF's own and an image's own, of 2 to 128 entries, with the codes
// as narrow as the indices (two bits at the least).
TEST(GifEncoder, SmallTablesComeBackWithTheirIndices) {
  testing::TempDir dir;
  std::mt19937 random(11);
  for (const int count : {2, 4, 16, 128}) {
    std::vector<Rgb8> colours;
    for (int i = 0; i < count; ++i)
      colours.push_back({static_cast<std::uint8_t>(i), 9, static_cast<std::uint8_t>(200 - i)});
    const int width = 97, height = 61;
    std::vector<std::uint8_t> indices(static_cast<std::size_t>(width) * height);
    // The modulo keeps every index inside a table of count entries.
    for (auto& index : indices) index = static_cast<std::uint8_t>(random() % count);
    std::vector<std::uint8_t> bytes;
    AppendGifHeader(bytes, width, height, colours);
    // No own colours are passed here, so the reader must find the image using the header's table.
    AppendGifImage(bytes, 0, 0, width, height, indices.data(), width, {}, 5, kGifNoTransparent,
                   GifDisposal::Keep, count);
    // The reversed table gives the same indices different colours, so reading the wrong table
    // would show up.
    std::vector<Rgb8> own(colours.rbegin(), colours.rend());
    // count - 1 is the highest index the table holds.
    AppendGifImage(bytes, 0, 0, width, height, indices.data(), width, own, 5, count - 1,
                   GifDisposal::Keep);
    AppendGifEnd(bytes);

    const auto gif = testing::ReadGif(dir.Write("small.gif", bytes));
    ASSERT_TRUE(gif.has_value()) << count;
    EXPECT_TRUE(gif->hasGlobalColours);
    ASSERT_EQ(gif->images.size(), 2u);
    EXPECT_FALSE(gif->images[0].ownColours);
    EXPECT_EQ(gif->images[0].colours, colours) << count;
    EXPECT_EQ(gif->images[0].indices, indices) << count;
    EXPECT_TRUE(gif->images[1].ownColours);
    EXPECT_EQ(gif->images[1].colours, own) << count;
    EXPECT_EQ(gif->images[1].indices, indices) << count;
    EXPECT_EQ(gif->images[1].transparent, count - 1);
  }
}

}  // namespace
}  // namespace quelmo

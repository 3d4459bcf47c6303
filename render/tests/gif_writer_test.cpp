#include "render/gif_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "testing/gif_reader.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using testing::GifAnimation;
using testing::GifCanvas;
using testing::ReadGif;

struct Frame {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
  std::array<Rgb, 256> palette{};
  std::int64_t delayMs = 0;
};

std::array<Rgb, 256> RampPalette(int shift) {
  std::array<Rgb, 256> palette{};
  for (int i = 0; i < 256; ++i) {
    palette[i] = {static_cast<std::uint8_t>((i + shift) & 63),
                  static_cast<std::uint8_t>((i / 4 + shift) & 63),
                  static_cast<std::uint8_t>((63 - i + shift) & 63)};
  }
  return palette;
}

// A picture using index values 0 to 99 only, so indices 100 and up are free for the tests.
Frame Pattern(int width, int height, int seed, std::int64_t delayMs) {
  Frame frame{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height),
              RampPalette(0), delayMs};
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      frame.pixels[static_cast<std::size_t>(y) * width + x] =
          static_cast<std::uint8_t>((x * 3 + y * 7 + seed) % 100);
  return frame;
}

void SetPixel(Frame& frame, int x, int y, std::uint8_t index) {
  frame.pixels[static_cast<std::size_t>(y) * frame.width + x] = index;
}

std::vector<Rgb8> Expanded(const std::array<Rgb, 256>& palette) {
  std::vector<Rgb8> colours;
  for (const Rgb& colour : palette) colours.push_back(ExpandSixBit(colour));
  return colours;
}

class GifWriterTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return (dir_.path() / name).string(); }

  // Writes `frames` to a.gif and reads the file back.
  GifAnimation WriteAndRead(const std::vector<Frame>& frames, int threads = 1,
                            const std::string& name = "a.gif") {
    AnimatedGifWriter writer;
    EXPECT_TRUE(writer.Open(PathOf(name))) << writer.Error();
    writer.SetThreads(threads);
    for (const Frame& frame : frames)
      EXPECT_TRUE(
          writer.AddFrame(frame.width, frame.height, frame.pixels, frame.palette, frame.delayMs))
          << writer.Error();
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    auto animation = ReadGif(PathOf(name));
    EXPECT_TRUE(animation.has_value());
    EXPECT_EQ(static_cast<int>(animation->images.size()), writer.ImagesWritten());
    return animation.value_or(GifAnimation{});
  }

  // The canvas after each image must show `shown[i]` in its top-left corner, colour by colour
  // (images with a table of their own number their colours afresh).
  static void ExpectShows(const GifAnimation& animation, const std::vector<Frame>& shown) {
    ASSERT_EQ(animation.images.size(), shown.size());
    testing::PlayGif(animation, [&](std::size_t i, const GifCanvas& canvas) {
      const Frame& frame = shown[i];
      int wrong = 0;
      for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
          const std::uint8_t index = frame.pixels[static_cast<std::size_t>(y) * frame.width + x];
          if (canvas.IndexAt(x, y) < 0 ||
              canvas.ColourAt(x, y) != ExpandSixBit(frame.palette[index]))
            ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "image " << i;
    });
  }

  testing::TempDir dir_;
};

TEST_F(GifWriterTest, StoresChangedRectanglesAndMergesFramesThatShowNothingNew) {
  std::vector<Frame> frames;
  frames.push_back(Pattern(32, 20, 0, 100));
  frames.push_back(frames.back());  // nothing changes: 40 ms more for the first image
  frames.back().delayMs = 40;
  frames.push_back(frames.back());  // a 3 x 2 block changes
  frames.back().delayMs = 70;
  SetPixel(frames.back(), 5, 3, 200);
  SetPixel(frames.back(), 7, 4, 201);
  frames.push_back(frames.back());  // the colour of index 200 changes: only its pixel is stored
  frames.back().delayMs = 30;
  frames.back().palette[200] = {1, 2, 3};
  frames.push_back(frames.back());  // an unused colour changes: nothing to see, merged
  frames.back().delayMs = 30;
  frames.back().palette[250] = {9, 9, 9};
  frames.push_back(frames.back());  // a pixel changes to another index of the same colour
  frames.back().delayMs = 20;
  frames.back().palette[202] = frames.back().palette[26];
  ASSERT_EQ(frames.back().pixels.back(), 26);
  SetPixel(frames.back(), 31, 19, 202);

  const GifAnimation gif = WriteAndRead(frames);
  EXPECT_EQ(gif.width, 32);
  EXPECT_EQ(gif.height, 20);
  EXPECT_TRUE(gif.hasGlobalColours);
  ASSERT_EQ(gif.images.size(), 4u);

  struct Expected {
    int left, top, width, height, delay;
  };
  const Expected expected[] = {
      {0, 0, 32, 20, 14}, {5, 3, 3, 2, 7}, {5, 3, 1, 1, 6}, {31, 19, 1, 1, 2}};
  for (std::size_t i = 0; i < gif.images.size(); ++i) {
    const auto& image = gif.images[i];
    EXPECT_EQ(image.left, expected[i].left) << "image " << i;
    EXPECT_EQ(image.top, expected[i].top) << "image " << i;
    EXPECT_EQ(image.width, expected[i].width) << "image " << i;
    EXPECT_EQ(image.height, expected[i].height) << "image " << i;
    EXPECT_EQ(image.delayHundredths, expected[i].delay) << "image " << i;
    EXPECT_EQ(image.disposal, DISPOSE_DO_NOT) << "image " << i;
  }
  // The first image is whole; in the block what stays as it was is left transparent, and the
  // single pixels have nothing that stays.
  EXPECT_EQ(gif.images[0].transparent, NO_TRANSPARENT_COLOR);
  const auto& block = gif.images[1];
  EXPECT_GE(block.transparent, 0);
  EXPECT_EQ(std::count(block.indices.begin(), block.indices.end(), block.transparent), 4);
  EXPECT_EQ(gif.images[0].colours, Expanded(frames[0].palette)) << "the GIF's own table";
  // Only images that draw colours other than the first frame's carry a table of their own.
  const bool ownColours[] = {false, false, true, true};
  for (std::size_t i = 0; i < gif.images.size(); ++i)
    EXPECT_EQ(gif.images[i].ownColours, ownColours[i]) << "image " << i;
  ExpectShows(gif, {frames[0], frames[2], frames[3], frames[5]});
}

// Images of several frames made and compressed at once on threads of their own: the same file
// as on one thread, whatever changes (pixels, colours, sizes, colours alone, whose images share
// the data of the one before), with and without a key colour.
TEST_F(GifWriterTest, ThreadsWriteTheSameBytes) {
  std::vector<Frame> frames;
  for (int i = 0; i < 12; ++i) {
    Frame frame = Pattern(i == 7 ? 30 : 64, i == 7 ? 20 : 48, i / 3, 40);
    for (int x = 0; x < 10; ++x) SetPixel(frame, (x * 5 + i) % frame.width, x + i, 120);
    if (i % 4 == 3) frame.palette = RampPalette(i);
    frames.push_back(frame);
  }
  for (int i = 0; i < 6; ++i) {
    Frame frame = frames.back();
    frame.palette[120] = {static_cast<std::uint8_t>(i), 0, static_cast<std::uint8_t>(63 - i)};
    frames.push_back(frame);
  }
  auto bytes = [&](const std::string& name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), {});
  };
  auto write = [&](const std::string& name, int threads, int keyColour) {
    AnimatedGifWriter writer;
    ASSERT_TRUE(writer.Open(PathOf(name), keyColour)) << writer.Error();
    writer.SetThreads(threads);
    for (const Frame& frame : frames)
      ASSERT_TRUE(
          writer.AddFrame(frame.width, frame.height, frame.pixels, frame.palette, frame.delayMs))
          << writer.Error();
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    EXPECT_GT(writer.ImagesWritten(), 10);
  };
  for (const int keyColour : {-1, 120}) {
    const std::string key = std::to_string(keyColour);
    write("alone" + key + ".gif", 1, keyColour);
    for (const int threads : {2, 4, 16}) {
      const std::string name = "threads" + std::to_string(threads) + "-" + key + ".gif";
      write(name, threads, keyColour);
      EXPECT_EQ(bytes("alone" + key + ".gif"), bytes(name)) << name;
    }
  }
}

TEST_F(GifWriterTest, UnchangedPixelsAreStoredAsTheyAreWhenEveryIndexIsInUse) {
  // 257 changed pixels using all 256 indices around one that stays: no index is free.
  Frame before{258, 1, std::vector<std::uint8_t>(258), RampPalette(0), 50};
  Frame after = before;
  for (int x = 0; x < 258; ++x) {
    SetPixel(before, x, 0, static_cast<std::uint8_t>(x + 1));
    SetPixel(after, x, 0, static_cast<std::uint8_t>(x < 256 ? x : x == 256 ? 128 : 1));
  }
  SetPixel(after, 128, 0, 129);
  const GifAnimation gif = WriteAndRead({before, after});
  ASSERT_EQ(gif.images.size(), 2u);
  EXPECT_EQ(gif.images[1].width, 258);
  EXPECT_EQ(gif.images[1].transparent, NO_TRANSPARENT_COLOR);
  ExpectShows(gif, {before, after});
}

// With a key colour its pixels are transparent in every frame, also where they replace another
// index, in a frame held long enough to take several images, and when the loop starts over.
TEST_F(GifWriterTest, KeyColourIsTransparentWhereverItComes) {
  constexpr std::uint8_t kKey = 7;
  std::vector<Frame> frames;
  frames.push_back(Pattern(24, 16, 0, 50));
  SetPixel(frames.back(), 0, 0, kKey);
  frames.push_back(frames.back());  // the key over other indices, and off a key pixel
  for (int x = 10; x < 14; ++x) SetPixel(frames.back(), x, 9, kKey);
  SetPixel(frames.back(), 0, 0, 3);
  frames.push_back(frames.back());  // its colour changes: nothing to see
  frames.back().palette[kKey] = {1, 1, 1};
  frames.push_back(frames.back());  // the key far from the last change, held for 700 s
  SetPixel(frames.back(), 23, 15, kKey);
  SetPixel(frames.back(), 2, 2, 99);
  frames.back().delayMs = 700'000;
  frames.push_back(frames.back());  // the first frame's key pixel is another index here
  SetPixel(frames.back(), 0, 0, 4);
  frames.back().delayMs = 50;

  AnimatedGifWriter writer;
  ASSERT_TRUE(writer.Open(PathOf("a.gif"), kKey)) << writer.Error();
  for (const Frame& frame : frames)
    ASSERT_TRUE(
        writer.AddFrame(frame.width, frame.height, frame.pixels, frame.palette, frame.delayMs));
  ASSERT_TRUE(writer.Finish()) << writer.Error();
  auto gif = ReadGif(PathOf("a.gif"));
  ASSERT_TRUE(gif.has_value());
  for (const auto& image : gif->images)
    if (!image.ownColours) {
      EXPECT_EQ(image.transparent, kKey);
    }

  // Played twice over: after the last image of each frame, the canvas shows the frame with
  // nothing at its key pixels.
  std::vector<const Frame*> shown = {&frames[0], &frames[1], &frames[3], &frames[4]};
  const std::size_t imagesPerLoop = gif->images.size();
  ASSERT_EQ(imagesPerLoop, 5u) << "the long stay takes two images";
  const std::vector<testing::GifImage> loop = gif->images;
  gif->images.insert(gif->images.end(), loop.begin(), loop.end());
  const std::size_t frameOfImage[] = {0, 1, 2, 2, 3};  // the fourth only lengthens the stay
  testing::PlayGif(*gif, [&](std::size_t i, const GifCanvas& canvas) {
    const std::size_t frame = frameOfImage[i % imagesPerLoop];
    const Frame& expected = *shown[frame];
    int wrong = 0;
    for (int y = 0; y < expected.height; ++y)
      for (int x = 0; x < expected.width; ++x) {
        const std::uint8_t index =
            expected.pixels[static_cast<std::size_t>(y) * expected.width + x];
        const int seen = canvas.IndexAt(x, y);
        if (index == kKey
                ? seen != -1
                : seen < 0 || canvas.ColourAt(x, y) != ExpandSixBit(expected.palette[index]))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "image " << i << " (frame " << frame << ")";
  });
}

// Frames that promise fewer colours get tables of the next power of two; one that breaks the
// promise is refused and leaves no file.
TEST_F(GifWriterTest, FewerColoursMakeSmallerTables) {
  std::vector<Frame> frames = {Pattern(16, 8, 0, 50), Pattern(16, 8, 3, 50)};
  frames[1].palette[3] = {1, 2, 3};  // drawn in a new colour: a table of its own, as small
  AnimatedGifWriter writer;
  ASSERT_TRUE(writer.Open(PathOf("a.gif"), -1, 100));
  for (const Frame& frame : frames)
    ASSERT_TRUE(
        writer.AddFrame(frame.width, frame.height, frame.pixels, frame.palette, frame.delayMs));
  ASSERT_TRUE(writer.Finish()) << writer.Error();
  const auto gif = ReadGif(PathOf("a.gif"));
  ASSERT_TRUE(gif.has_value());
  ASSERT_EQ(gif->images.size(), 2u);
  EXPECT_EQ(gif->images[0].colours.size(), 128u);
  EXPECT_TRUE(gif->images[1].ownColours);
  EXPECT_LE(gif->images[1].colours.size(), 128u);
  testing::PlayGif(*gif, [&](std::size_t i, const GifCanvas& canvas) {
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 16; ++x) {
        const std::uint8_t index = frames[i].pixels[y * 16 + x];
        ASSERT_EQ(canvas.ColourAt(x, y), ExpandSixBit(frames[i].palette[index])) << "image " << i;
        if (i == 0) {
          ASSERT_EQ(canvas.IndexAt(x, y), index);
        }
      }
  });

  ASSERT_TRUE(writer.Open(PathOf("b.gif"), -1, 64));
  EXPECT_FALSE(writer.AddFrame(16, 8, frames[0].pixels, frames[0].palette, 50));
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(std::filesystem::exists(PathOf("b.gif")));

  // A later frame that breaks the promise in the little it changes is refused as well.
  Frame broken = frames[0];
  SetPixel(broken, 9, 5, 200);
  ASSERT_TRUE(writer.Open(PathOf("c.gif"), -1, 128));
  ASSERT_TRUE(writer.AddFrame(16, 8, frames[0].pixels, frames[0].palette, 50));
  EXPECT_FALSE(writer.AddFrame(16, 8, broken.pixels, broken.palette, 50));
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(std::filesystem::exists(PathOf("c.gif")));
}

TEST_F(GifWriterTest, FileIsAGif89aThatLoopsForEver) {
  WriteAndRead({Pattern(8, 8, 0, 50), Pattern(8, 8, 1, 50)});
  std::ifstream in(PathOf("a.gif"), std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(bytes.substr(0, 6), "GIF89a");
  // Application extension NETSCAPE2.0 with a sub-block of 3 bytes: 1, then loop count 0.
  const std::string loop =
      std::string("\x21\xFF\x0B", 3) + "NETSCAPE2.0" + std::string("\x03\x01\x00\x00\x00", 5);
  EXPECT_NE(bytes.find(loop), std::string::npos);
  EXPECT_EQ(bytes.back(), ';');
}

struct DelayCase {
  const char* name;
  std::vector<std::int64_t> delaysMs;  // of identical frames, merged into one stay
  std::vector<int> expectedHundredths;
};

void PrintTo(const DelayCase& c, std::ostream* os) {
  *os << c.name;
}

class GifDelayTest : public GifWriterTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(GifDelayTest, StayIsRoundedToHundredthsOfAtLeastTwo) {
  const DelayCase& c = GetParam();
  std::vector<Frame> frames;
  for (std::int64_t delay : c.delaysMs) frames.push_back(Pattern(16, 4, 0, delay));
  const GifAnimation gif = WriteAndRead(frames);
  std::vector<int> delays;
  for (const auto& image : gif.images) delays.push_back(image.delayHundredths);
  EXPECT_EQ(delays, c.expectedHundredths);
  // However the stay is cut up, the picture stays the same all the while.
  ExpectShows(gif, std::vector<Frame>(gif.images.size(), frames[0]));
}

INSTANTIATE_TEST_SUITE_P(
    Delays, GifDelayTest,
    ::testing::Values(DelayCase{"Zero", {0}, {2}}, DelayCase{"RoundsDownToOne", {14}, {2}},
                      DelayCase{"RoundsUpToTwo", {15}, {2}}, DelayCase{"HalfRoundsUp", {25}, {3}},
                      DelayCase{"FlicSpeed70", {70}, {7}}, DelayCase{"Below", {104}, {10}},
                      DelayCase{"Above", {105}, {11}},
                      DelayCase{"MergedBeforeRounding", {14, 14, 14}, {4}},
                      DelayCase{"LongestOneImage", {655350}, {65535}},
                      DelayCase{"LongerGoesOn", {700000}, {65535, 4465}},
                      DelayCase{"NoRemainderOfOne", {655360}, {65534, 2}},
                      DelayCase{"NegativeCountsAsZero", {-40}, {2}}),
    [](const auto& info) { return std::string(info.param.name); });

// Frames that follow each other: the rounding error of one is made up by the next, so a run
// of frames keeps the program's pace; only the 2-hundredth floor may put the GIF ahead.
TEST(GifDelayRounding, CarriesTheErrorSoTheTotalKeepsThePace) {
  struct Case {
    const char* name;
    std::vector<std::int64_t> delaysMs;
    std::vector<std::int64_t> expectedHundredths;
  };
  const Case cases[] = {
      {"FlicSpeed25", {25, 25, 25, 25, 25, 25}, {3, 2, 3, 2, 3, 2}},
      {"ThirdsOfAHundredth", {33, 33, 34, 33, 33, 34}, {3, 4, 3, 3, 4, 3}},
      {"FrameAndBlank", {25, 17, 25, 17, 25, 17}, {3, 2, 2, 2, 2, 2}},
      {"FloorRunsAheadThenCatchesUp", {0, 0, 60}, {2, 2, 2}},
      {"WholeHundredthsStayExact", {1000, 40, 70}, {100, 4, 7}},
  };
  for (const Case& c : cases) {
    GifDelayRounding rounding;
    std::vector<std::int64_t> hundredths;
    for (std::int64_t ms : c.delaysMs) hundredths.push_back(rounding.Next(ms));
    EXPECT_EQ(hundredths, c.expectedHundredths) << c.name;
  }

  // A pass of the sample, 80 frames of 25 ms: 2.00 s, as played.
  GifDelayRounding rounding;
  std::int64_t total = 0;
  for (int i = 0; i < 80; ++i) total += rounding.Next(25);
  EXPECT_EQ(total, 200);
}

TEST_F(GifWriterTest, FramesOfAnotherSizeAreStoredWholeOnTheLargestScreen) {
  const Frame small1 = Pattern(32, 20, 0, 100);
  const Frame large1 = Pattern(64, 48, 5, 100);
  Frame large2 = large1;
  SetPixel(large2, 3, 4, 150);
  Frame small2 = Pattern(32, 20, 9, 100);
  Frame small3 = small2;
  SetPixel(small3, 10, 10, 150);

  const GifAnimation gif = WriteAndRead({small1, large1, large2, small2, small3});
  EXPECT_EQ(gif.width, 64);
  EXPECT_EQ(gif.height, 48);
  ASSERT_EQ(gif.images.size(), 5u);
  struct Expected {
    int width, height, disposal;
  };
  // The large picture is cleared before a small one, so none of it stays around it: a viewer
  // clears only the image's own rectangle, so the image that clears is the whole picture even
  // where only a pixel changed.
  const Expected expected[] = {{32, 20, DISPOSE_DO_NOT},
                               {64, 48, DISPOSE_DO_NOT},
                               {64, 48, DISPOSE_BACKGROUND},
                               {32, 20, DISPOSE_DO_NOT},
                               {1, 1, DISPOSE_DO_NOT}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(gif.images[i].width, expected[i].width) << "image " << i;
    EXPECT_EQ(gif.images[i].height, expected[i].height) << "image " << i;
    EXPECT_EQ(gif.images[i].disposal, expected[i].disposal) << "image " << i;
  }
  ExpectShows(gif, {small1, large1, large2, small2, small3});
  testing::PlayGif(gif, [](std::size_t i, const GifCanvas& canvas) {
    if (i >= 3) {
      EXPECT_EQ(canvas.IndexAt(40, 30), -1) << "image " << i;
    }
  });
}

TEST_F(GifWriterTest, LastLargeFrameIsClearedWholeBeforeTheSmallFirstOneComesAgain) {
  Frame changed = Pattern(64, 48, 5, 100);
  SetPixel(changed, 3, 4, 150);
  const GifAnimation gif =
      WriteAndRead({Pattern(32, 20, 0, 100), Pattern(64, 48, 5, 100), changed});
  ASSERT_EQ(gif.images.size(), 3u);
  EXPECT_EQ(gif.images[1].disposal, DISPOSE_DO_NOT);
  EXPECT_EQ(gif.images[2].disposal, DISPOSE_BACKGROUND);
  EXPECT_EQ(gif.images[2].width, 64);
  EXPECT_EQ(gif.images[2].height, 48);
}

struct BadFrameCase {
  const char* name;
  int width;
  int height;
  std::size_t pixelCount;
};

void PrintTo(const BadFrameCase& c, std::ostream* os) {
  *os << c.name;
}

class GifBadFrameTest : public GifWriterTest, public ::testing::WithParamInterface<BadFrameCase> {};

TEST_P(GifBadFrameTest, IsRefusedAndNoFileIsLeft) {
  const BadFrameCase& c = GetParam();
  AnimatedGifWriter writer;
  ASSERT_TRUE(writer.Open(PathOf("bad.gif")));
  const Frame good = Pattern(4, 4, 0, 10);
  ASSERT_TRUE(writer.AddFrame(4, 4, good.pixels, good.palette, 10));
  const std::vector<std::uint8_t> pixels(c.pixelCount);
  EXPECT_FALSE(writer.AddFrame(c.width, c.height, pixels, good.palette, 10));
  EXPECT_FALSE(writer.Error().empty());
  EXPECT_FALSE(writer.AddFrame(4, 4, good.pixels, good.palette, 10));  // stays refused
  EXPECT_FALSE(writer.Finish());
  EXPECT_FALSE(std::filesystem::exists(PathOf("bad.gif")));
}

INSTANTIATE_TEST_SUITE_P(BadFrames, GifBadFrameTest,
                         ::testing::Values(BadFrameCase{"ZeroWidth", 0, 4, 16},
                                           BadFrameCase{"NegativeHeight", 4, -1, 16},
                                           BadFrameCase{"FewerPixelsThanSize", 4, 4, 15},
                                           BadFrameCase{"WiderThanGifAllows", 65536, 1, 65536}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GifWriterTest, OpenAndFinishReportFailures) {
  AnimatedGifWriter unwritable;
  EXPECT_FALSE(unwritable.Open(PathOf("no/such/folder/a.gif")));
  EXPECT_NE(unwritable.Error().find("no/such/folder/a.gif"), std::string::npos);

  AnimatedGifWriter empty;
  ASSERT_TRUE(empty.Open(PathOf("empty.gif")));
  EXPECT_FALSE(empty.Finish());
  EXPECT_FALSE(std::filesystem::exists(PathOf("empty.gif")));

  AnimatedGifWriter notOpen;
  const Frame frame = Pattern(4, 4, 0, 10);
  EXPECT_FALSE(notOpen.AddFrame(4, 4, frame.pixels, frame.palette, 10));
}

TEST_F(GifWriterTest, WriterCanBeUsedAgainForAnotherFile) {
  AnimatedGifWriter writer;
  for (const char* name : {"one.gif", "two.gif"}) {
    const Frame frame = Pattern(6, 5, name[0], 30);
    ASSERT_TRUE(writer.Open(PathOf(name)));
    ASSERT_TRUE(writer.AddFrame(6, 5, frame.pixels, frame.palette, 30));
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    const auto gif = ReadGif(PathOf(name));
    ASSERT_TRUE(gif.has_value());
    ExpectShows(*gif, {frame});
  }
}

}  // namespace
}  // namespace quelmo

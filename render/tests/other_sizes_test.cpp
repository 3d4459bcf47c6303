// The player on files of other sizes than 320 x 200, through the capture host: every picture
// shown whole, pixel for pixel as decoded, at its whole factor and place, in the window and in
// full screen, with the effects and the notes that go with them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"
#include "flic/flic_info.h"
#include "flic/flic_reader.h"
#include "play/play.h"
#include "render/render_capture.h"
#include "render/tests/capture_run.h"
#include "testing/console_capture.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

constexpr int kPictures = 3;
constexpr std::uint8_t kBackdrop = 255;

struct Picture {
  int width = 0;
  int height = 0;
  Bytes pixels;
  PaletteTable colours{};
};

PaletteTable FixtureColours(int picture) {
  PaletteTable colours{};
  for (int i = 0; i < 256; ++i) {
    colours[i] = {static_cast<std::uint8_t>((i + 7 * picture) % 64),
                  static_cast<std::uint8_t>((i * 3) % 64), static_cast<std::uint8_t>(i % 61)};
  }
  return colours;
}

// Three pictures of width x height, each a FLI_COPY with its own colours, and a ring frame.
std::vector<Picture> FixturePictures(int width, int height) {
  std::vector<Picture> pictures(kPictures);
  for (int k = 0; k < kPictures; ++k) {
    Picture& picture = pictures[k];
    picture.width = width;
    picture.height = height;
    picture.colours = FixtureColours(k);
    picture.pixels.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        picture.pixels[static_cast<std::size_t>(y) * width + x] =
            static_cast<std::uint8_t>(x * 7 + y * 13 + 50 * k);
      }
    }
  }
  return pictures;
}

Bytes FixtureFile(const std::vector<Picture>& pictures) {
  std::vector<RawFrame> frames;
  std::optional<PaletteTable> before;
  for (std::size_t k = 0; k <= pictures.size(); ++k) {
    // The last frame turns the last picture back into the first: the ring frame.
    const Picture& picture = pictures[k % pictures.size()];
    RawFrame frame;
    frame.chunks.push_back(
        {kChunkColor256, EncodePaletteChunk(before, picture.colours, true), std::nullopt});
    frame.chunks.push_back({kChunkFliCopy, picture.pixels, std::nullopt});
    frames.push_back(frame);
    before = picture.colours;
  }
  RawFlicHeader header;
  header.width = static_cast<std::uint16_t>(pictures[0].width);
  header.height = static_cast<std::uint16_t>(pictures[0].height);
  header.frameCount = static_cast<std::uint16_t>(pictures.size());
  return BuildRawFlic(header, frames);
}

// The pictures the tools decode from `path`, in play order, `count` of them.
std::vector<Picture> DecodedPictures(const std::string& path, std::size_t count) {
  FileFlicSource source;
  EXPECT_TRUE(source.Open(path));
  std::array<std::uint8_t, kFlicHeaderBytes> header{};
  source.ReadAt(0, header);
  const FlicHeaderFacts facts = ExamineFlicHeader(header);
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  std::vector<Picture> pictures;
  PaletteTable registers{};  // the decoder's colours as the player's registers take them
  while (pictures.size() < count) {
    const auto step = decoder.NextInPlayOrder(false);
    if (step == FlicFrameDecoder::PlayStep::Failed) break;
    if (step == FlicFrameDecoder::PlayStep::PassEnd) continue;
    for (std::size_t i = 0; i < registers.size(); ++i)
      registers[i] = ReduceToSixBit(decoder.Colours()[i]);
    pictures.push_back({static_cast<int>(decoder.Width()), static_cast<int>(decoder.Height()),
                        Bytes(decoder.Pixels().begin(), decoder.Pixels().end()), registers});
  }
  return pictures;
}

struct Place {
  int scale = 1;
  int x = 0;
  int y = 0;
};

// Checks the capture shows `picture` whole at `place`, each pixel a scale x scale square (the
// complement under NEGATIVE, colour 255 all over for FLASHING's blank), and `around` (the
// backdrop, or the television's screen face; 0: not looked at) right around it in window
// display.
void ExpectPictureShown(const Capture& capture, const Picture& picture, const Place& place,
                        bool negative, const std::string& context,
                        std::uint8_t around = kBackdrop) {
  SCOPED_TRACE(context + ", capture " + std::to_string(capture.number));
  const int right = place.x + picture.width * place.scale;
  const int bottom = place.y + picture.height * place.scale;
  ASSERT_GE(place.x, 0);
  ASSERT_GE(place.y, 0);
  ASSERT_LE(right, capture.width) << "the picture is cut at the right";
  ASSERT_LE(bottom, capture.height) << "the picture is cut at the bottom";
  int wrong = 0;
  for (int sy = place.y; sy < bottom; ++sy) {
    for (int sx = place.x; sx < right; ++sx) {
      const std::size_t source =
          static_cast<std::size_t>((sy - place.y) / place.scale) * picture.width +
          (sx - place.x) / place.scale;
      std::uint8_t expected = negative ? static_cast<std::uint8_t>(255 - picture.pixels[source])
                                       : picture.pixels[source];
      if (capture.blank) expected = kBackdrop;
      const std::uint8_t shown = capture.pixels[static_cast<std::size_t>(sy) * capture.width + sx];
      if (shown != expected && ++wrong <= 3) {
        ADD_FAILURE() << "pixel " << sx << ", " << sy << " is " << int{shown} << ", not "
                      << int{expected};
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  if (capture.mode == 2 && around != 0) {
    auto backdropAt = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= capture.width || y >= capture.height) return;
      EXPECT_EQ(capture.pixels[static_cast<std::size_t>(y) * capture.width + x], around)
          << "around the picture at " << x << ", " << y;
    };
    backdropAt(place.x - 1, place.y);
    backdropAt(right, bottom - 1);
    backdropAt(place.x, bottom);
  }
}

struct SizeCase {
  const char* name;
  int width;
  int height;
  std::vector<std::string> effects;
  std::uint8_t adapterClass;
  const char* keys;
  Place window;      // where the window display shows it
  const char* note;  // the line on standard error, after "quelmo: FILE: "
};

class OtherSizeTest : public ::testing::TestWithParam<SizeCase> {};

TEST_P(OtherSizeTest, EveryPictureShowsWholeAtItsFactorAndPlace) {
  const SizeCase& c = GetParam();
  testing::TempDir dir;
  const std::vector<Picture> pictures = FixturePictures(c.width, c.height);
  const std::string path = dir.Write("anim.flc", FixtureFile(pictures));

  RenderSetup setup;
  setup.words = {path};
  setup.words.insert(setup.words.end(), c.effects.begin(), c.effects.end());
  setup.adapterClass = c.adapterClass;
  setup.captureLimit = 8;
  setup.keys = *ParseKeyScript(c.keys);
  const testing::CaptureRun run = testing::RunCaptures(setup);
  const std::vector<Capture>& captures = run.captures;
  EXPECT_EQ(run.standardError, c.note[0] == '\0' ? "" : "quelmo: " + path + ": " + c.note + "\n");
  EXPECT_EQ(run.outcome.exitCode, 0);
  ASSERT_GE(captures.size(), 8u);

  const bool negative =
      std::find(c.effects.begin(), c.effects.end(), "negative") != c.effects.end();
  const bool floater =
      std::find(c.effects.begin(), c.effects.end(), "floater") != c.effects.end() &&
      c.note[0] == '\0';
  bool sawFullScreen = false;
  int frame = 0;
  for (const Capture& capture : captures) {
    if (capture.number == 1) continue;  // the loading screen
    if (!capture.blank) ++frame;
    const Picture& picture = pictures[(frame - 1) % kPictures];
    Place place;
    if (capture.mode == 0) {
      sawFullScreen = true;
      EXPECT_EQ(capture.width, c.width);
      EXPECT_EQ(capture.height, c.height);
    } else {
      ASSERT_EQ(capture.width, 640);
      place = c.window;
      // FLOATER moves the picture: it must stay whole on the screen wherever it is.
      place.x = capture.windowX;
      place.y = capture.windowY;
      if (!floater) {
        EXPECT_EQ(capture.windowX, c.window.x);
        EXPECT_EQ(capture.windowY, c.window.y);
      }
    }
    const bool intv = std::find(c.effects.begin(), c.effects.end(), "intv") != c.effects.end();
    constexpr std::uint8_t kTelevisionFace = 253;
    // FLOATER's strips leave the trail they leave behind a 320 x 200 picture.
    const std::uint8_t around = floater                     ? 0
                                : intv && c.note[0] == '\0' ? kTelevisionFace
                                                            : kBackdrop;
    ExpectPictureShown(capture, picture, place, negative, c.name, around);
    // What the host is told of the picture is what the screen shows (checked above); blanked,
    // it is told nothing.
    const ScaledPicture told = capture.blank ? ScaledPicture{}
                                             : ScaledPicture{place.x, place.y, c.width, c.height,
                                                             std::max(place.scale, 1)};
    EXPECT_EQ(capture.scaled, told) << "capture " << capture.number;
    // The file's colours reach the registers (the backdrops keep 248 to 255).
    for (int index = 0; index < 248; ++index) {
      ASSERT_EQ(capture.registers[index], picture.colours[index]) << "colour " << index;
    }
  }
  EXPECT_EQ(sawFullScreen,
            c.adapterClass == 4 || std::string(c.keys).find("SPACE") != std::string::npos ||
                c.window.scale == 0 ||
                std::find(c.effects.begin(), c.effects.end(), "fullscreen") != c.effects.end());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, OtherSizeTest,
    ::testing::Values(
        // The largest whole factor within 640 x 480, centred.
        SizeCase{"OnePixel", 1, 1, {}, 0, "", {480, 80, 0}, ""},
        SizeCase{"OddWidth", 37, 23, {}, 0, "", {17, 5, 44}, ""},
        SizeCase{"OddWidthNegative", 37, 23, {"negative"}, 0, "", {17, 5, 44}, ""},
        SizeCase{"OddWidthFlashing", 37, 23, {"flashing"}, 0, "", {17, 5, 44}, ""},
        // SPACE: full screen at the picture's own size, then back to the window.
        SizeCase{"OddWidthSwitched", 37, 23, {}, 0, "SPACE@2,SPACE@4", {17, 5, 44}, ""},
        SizeCase{"OddWidthFullScreen", 37, 23, {"fullscreen"}, 0, "", {0, 0, 0}, ""},
        SizeCase{"OddWidthOnVga", 37, 23, {"intv"}, 4, "", {0, 0, 0}, ""},
        // Within the television's 320 x 200 screen, centred on it.
        SizeCase{
            "OddWidthInTheTelevision", 37, 23, {"intv"}, 0, "SPACE@3,SPACE@5", {8, 116, 154}, ""},
        SizeCase{"OddWidthFloating", 37, 23, {"floater"}, 0, "", {8, 172, 148}, ""},
        // Too wide for the television's screen or for floating: shown on the plain backdrop.
        SizeCase{"WideWithoutTelevision",
                 400,
                 79,
                 {"intv"},
                 0,
                 "",
                 {1, 120, 200},
                 "400 x 79 does not fit the television's 320 x 200 screen; INTV left out"},
        SizeCase{"WideWithoutFloater",
                 400,
                 79,
                 {"floater"},
                 0,
                 "",
                 {1, 120, 200},
                 "400 x 79 is larger than the 320 x 200 a floating picture may take; FLOATER "
                 "left out"},
        // Larger than the window: full screen, SPACE does nothing.
        SizeCase{"LargerThanTheWindow",
                 700,
                 100,
                 {"intv"},
                 0,
                 "SPACE@2",
                 {0, 0, 0},
                 "700 x 100 does not fit the 640 x 480 window; playing full screen"}),
    [](const auto& info) { return std::string(info.param.name); });

// FLOATER keeps a floating picture of another size whole on the screen as it bounces.
TEST(OtherSizeFloaterTest, TheFloatingPictureMovesAndStaysOnTheScreen) {
  testing::TempDir dir;
  const std::string path = dir.Write("anim.flc", FixtureFile(FixturePictures(37, 23)));
  RenderSetup setup;
  setup.words = {path, "floater"};
  setup.captureLimit = 400;
  const std::vector<Capture> captures = testing::RunCaptures(setup).captures;
  int minX = 640, maxX = 0, minY = 480, maxY = 0;
  for (const Capture& capture : captures) {
    if (capture.number == 1) continue;
    minX = std::min(minX, capture.windowX);
    maxX = std::max(maxX, capture.windowX);
    minY = std::min(minY, capture.windowY);
    maxY = std::max(maxY, capture.windowY);
  }
  // 37 x 23 at 8 is 296 x 184: the corner bounces within 0 to 639 - 296 and 479 - 184.
  EXPECT_EQ(minX, 0);
  EXPECT_EQ(maxX, 343);
  EXPECT_GE(minY, 0);
  EXPECT_LE(maxY, 295);
  EXPECT_TRUE(minY == 0 || maxY == 295) << "no bounce up or down";
}

// PIXELLATE works on the file's own pixels, then the picture is scaled.
TEST(OtherSizePixellateTest, ThePixellatedPictureIsScaledAsAWhole) {
  testing::TempDir dir;
  const std::vector<Picture> pictures = FixturePictures(37, 23);
  const std::string path = dir.Write("anim.flc", FixtureFile(pictures));
  RenderSetup setup;
  setup.words = {path, "pixellate"};
  setup.captureLimit = 3;
  const std::vector<Capture> captures = testing::RunCaptures(setup).captures;
  ASSERT_EQ(captures.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    Picture pixellated = pictures[k];
    PixellatePicture(pictures[k].pixels, pixellated.pixels, 37, 23, 3);
    ExpectPictureShown(captures[k + 1], pixellated, {17, 5, 44}, false, "pixellate");
  }
}

// The real files of other sizes: every picture of two passes is the tools' picture.
TEST(OtherSizeSampleTest, RealFilesShowTheToolsPictures) {
  struct Sample {
    const char* name;
    Place window;
  };
  for (const Sample& sample : {Sample{"imhex_flc.hexpat.flc", {7, 96, 16}},
                               Sample{"exult_ext_intro_castle.flc", {2, 0, 0}}}) {
    const fs::path path = fs::path(QUELMO_SHARED_SAMPLES) / sample.name;
    if (!fs::exists(path)) GTEST_SKIP() << "shared samples not present: " << sample.name;
    const FlicInfo info = [&] {
      FileFlicSource source;
      source.Open(path.string());
      return InspectFlic(source);
    }();
    EXPECT_TRUE(info.canPlay) << sample.name << ": " << info.playRefusal;
    const int pictures = static_cast<int>(info.passFrames) * 2;
    RenderSetup setup;
    setup.words = {path.string()};
    setup.captureLimit = pictures + 1;
    std::vector<Capture> captures;
    {
      testing::ConsoleCapture console;
      captures = RenderRunCollect(setup);
    }
    const std::vector<Picture> expected =
        DecodedPictures(path.string(), static_cast<std::size_t>(pictures));
    ASSERT_EQ(captures.size(), static_cast<std::size_t>(pictures) + 1);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(pictures));
    for (int k = 0; k < pictures; ++k) {
      ExpectPictureShown(captures[k + 1], expected[k], sample.window, false, sample.name);
    }
  }
}

// One pass is the pictures without the ring frame, as the tools count it; and the verdict of
// --info agrees with what the player does.
TEST(OtherSizePassTest, ThePassLeavesOutTheRingFrameAndInfoAgrees) {
  testing::TempDir dir;
  const std::string path = dir.Write("anim.flc", FixtureFile(FixturePictures(5, 3)));
  RenderSetup setup;
  setup.words = {path};
  RenderOutcome outcome;
  {
    testing::ConsoleCapture console;
    RenderRunCollect(setup, &outcome);
  }
  EXPECT_EQ(outcome.captures, kPictures + 1);

  // A 16-bit chunk in frame 2: --info says no, and the player stops at that frame.
  std::vector<RawFrame> frames(2);
  frames[0].chunks.push_back({kChunkBlack, {}, std::nullopt});
  frames[1].chunks.push_back({kChunkDeepCopy, Bytes(30, 1), std::nullopt});
  RawFlicHeader header;
  header.width = 5;
  header.height = 3;
  const Bytes deep = BuildRawFlic(header, frames);
  const std::string deepPath = dir.Write("deep.flc", deep);
  MemoryFlicSource source(deep);
  const FlicInfo info = InspectFlic(source);
  EXPECT_FALSE(info.canPlay);
  setup.words = {deepPath};
  testing::ConsoleCapture console;
  RenderRunCollect(setup, &outcome);
  EXPECT_EQ(outcome.captures, 1) << "only the loading screen";
  EXPECT_TRUE(console.Text().starts_with("Flic Opened\n\nBad Frame in ")) << console.Text();
  EXPECT_TRUE(console.Text().ends_with("DEEP.FLC\n")) << console.Text();
}

}  // namespace
}  // namespace quelmo

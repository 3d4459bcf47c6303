// quelmo-render --gif: the GIF, read back and played onto a canvas, shows every capture of the
// same run for as long as the program waited on it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "render/render_capture.h"
#include "render/render_tool.h"
#include "testing/console_capture.h"
#include "testing/gif_reader.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using testing::GifAnimation;
using testing::GifCanvas;

// Two captures look the same when they are of one size and every pixel has the same index in
// the same colour.
bool LooksTheSame(const Capture& a, const Capture& b) {
  if (a.width != b.width || a.height != b.height || a.pixels != b.pixels) return false;
  for (std::uint8_t index : a.pixels)
    if (!(a.registers[index] == b.registers[index])) return false;
  return true;
}

// What the GIF should hold: runs of captures that look the same, as one image each.
struct Stay {
  const Capture* capture;
  int totalMs = 0;
};

std::vector<Stay> Stays(const std::vector<Capture>& captures, bool skipLoading) {
  std::vector<Stay> stays;
  for (const Capture& capture : captures) {
    if (skipLoading && capture.number == 1) continue;
    if (!stays.empty() && LooksTheSame(*stays.back().capture, capture)) {
      stays.back().totalMs += capture.delayMs;
    } else {
      stays.push_back({&capture, capture.delayMs});
    }
  }
  return stays;
}

struct GifRunCase {
  const char* name;
  bool sharedSample;  // the file is in the shared samples folder, else in the project's
  const char* file;
  std::vector<std::string> options;
  std::vector<std::string> keywords;
};
void PrintTo(const GifRunCase& c, std::ostream* os) {
  *os << c.name;
}

class GifRenderTest : public ::testing::TestWithParam<GifRunCase> {
 protected:
  testing::TempDir dir_;
  testing::ConsoleCapture console_;  // the program's own messages
};

TEST_P(GifRenderTest, GifShowsEachCaptureForItsDelay) {
  const GifRunCase& c = GetParam();
  const std::filesystem::path folder =
      c.sharedSample ? QUELMO_SHARED_SAMPLES : QUELMO_PROJECT_SAMPLES;
  const std::string file = (folder / c.file).string();
  if (!std::filesystem::exists(file)) GTEST_SKIP() << file << " is not there";

  const std::string gifPath = (dir_.path() / "run.gif").string();
  std::vector<std::string> args = {"--gif", gifPath};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(file);
  args.insert(args.end(), c.keywords.begin(), c.keywords.end());

  // The same run twice: once kept in memory, once written by the tool.
  auto parsed = ParseRenderToolArguments(args);
  ASSERT_TRUE(std::holds_alternative<RenderToolOptions>(parsed));
  const RenderToolOptions& options = std::get<RenderToolOptions>(parsed);
  const std::vector<Capture> captures = RenderRunCollect(options.setup);
  ASSERT_FALSE(captures.empty());
  std::ostringstream lines, errors;
  ASSERT_EQ(RunRenderTool(args, lines, errors), 0) << errors.str();

  const auto gif = testing::ReadGif(gifPath);
  ASSERT_TRUE(gif.has_value());
  const std::vector<Stay> stays = Stays(captures, options.skipLoading);
  ASSERT_EQ(gif->images.size(), stays.size());
  int largestWidth = 0, largestHeight = 0;
  for (const Stay& stay : stays) {
    largestWidth = std::max(largestWidth, stay.capture->width);
    largestHeight = std::max(largestHeight, stay.capture->height);
  }
  EXPECT_EQ(gif->width, largestWidth);
  EXPECT_EQ(gif->height, largestHeight);

  // The GIF's clock keeps within half a hundredth of the program's; it may only run ahead by
  // more, after an image held for the 2 hundredths every image lasts at least.
  int trueMs = 0;
  int storedMs = 0;
  testing::PlayGif(*gif, [&](std::size_t i, const GifCanvas& canvas) {
    const Stay& stay = stays[i];
    const Capture& capture = *stay.capture;
    const auto& image = gif->images[i];
    trueMs += stay.totalMs;
    storedMs += image.delayHundredths * 10;
    EXPECT_GE(image.delayHundredths, 2) << "capture " << capture.number;
    EXPECT_GE(storedMs - trueMs, -5) << "capture " << capture.number;
    if (image.delayHundredths > 2) {
      EXPECT_LE(storedMs - trueMs, 5) << "capture " << capture.number;
    }
    ASSERT_EQ(image.colours.size(), 256u);
    for (int colour = 0; colour < 256; ++colour)
      ASSERT_EQ(image.colours[colour], ExpandSixBit(capture.registers[colour]))
          << "capture " << capture.number << " colour " << colour;
    int wrong = 0;
    for (int y = 0; y < capture.height; ++y)
      for (int x = 0; x < capture.width; ++x) {
        const std::uint8_t index = capture.pixels[static_cast<std::size_t>(y) * capture.width + x];
        if (canvas.IndexAt(x, y) != index ||
            canvas.ColourAt(x, y) != ExpandSixBit(capture.registers[index]))
          ++wrong;
      }
    EXPECT_EQ(wrong, 0) << "capture " << capture.number;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Runs, GifRenderTest,
    ::testing::Values(
        // Moving pixels, and two palette colours that change in every frame.
        GifRunCase{"SampleInTheWindow", false, "quelmo.flc", {"--frames", "12"}, {}},
        GifRunCase{"SampleFullScreenWithoutLoading",
                   false,
                   "quelmo.fli",
                   {"--frames", "10", "--no-loading"},
                   {"fullscreen"}},
        // 640 x 480 and 320 x 200 captures in one GIF, there and back.
        GifRunCase{"SwitchingDisplays",
                   false,
                   "quelmo.flc",
                   {"--frames", "9", "--keys", "SPACE@3,SPACE@6"},
                   {}},
        GifRunCase{"FloaterMovesTheWindow", false, "quelmo.flc", {"--frames", "8"}, {"floater"}},
        // A blank after every frame, held shorter than the frame.
        GifRunCase{"FlashingBlanks", false, "quelmo.flc", {"--frames", "9"}, {"flashing"}},
        // Many empty frames: runs of captures that look the same.
        GifRunCase{"RealFileWithStillFrames", true, "pillow_a.fli", {"--frames", "80"}, {}},
        GifRunCase{"RealFileWholeRun", true, "brickblaster-eos306_TEST.FLC", {}, {"negative"}}),
    [](const auto& info) { return std::string(info.param.name); });

class GifToolTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::ConsoleCapture console_;
};

TEST_F(GifToolTest, NoLoadingLeavesCaptureOneOutOfPicturesAndLines) {
  const std::string sample = std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc";
  const std::string out = (dir_.path() / "out").string();
  const std::string gifPath = (dir_.path() / "a.gif").string();
  std::ostringstream lines, errors;
  ASSERT_EQ(RunRenderTool({"--no-loading", "--out", out, "--gif", gifPath, "--frames", "3", sample},
                          lines, errors),
            0)
      << errors.str();
  EXPECT_EQ(lines.str(), "2 2 25 170 150\n3 2 25 170 150\n");
  EXPECT_FALSE(std::filesystem::exists(CapturePngPath(out, 1)));
  EXPECT_TRUE(std::filesystem::exists(CapturePngPath(out, 2)));
  const auto gif = testing::ReadGif(gifPath);
  ASSERT_TRUE(gif.has_value());
  EXPECT_EQ(gif->images.size(), 2u);
  EXPECT_EQ(gif->images[0].delayHundredths, 3);  // 25 ms, not the loading screen's second
}

TEST_F(GifToolTest, RunsThatShowNothingOrCannotWriteFailWithoutAFile) {
  const std::string gifPath = (dir_.path() / "a.gif").string();
  std::ostringstream lines, errors;
  // A missing animation: the program's message and its exit code, and no GIF.
  EXPECT_EQ(
      RunRenderTool({"--gif", gifPath, (dir_.path() / "missing.fli").string()}, lines, errors),
      kExitCannotOpen);
  EXPECT_FALSE(std::filesystem::exists(gifPath));
  // The usage screen asked for: the program succeeds, but there is nothing to put in the GIF.
  std::ostringstream usageLines, usageErrors;
  EXPECT_EQ(
      RunRenderTool({"--gif", gifPath, std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc", "?"},
                    usageLines, usageErrors),
      kRenderExitWriteFailed);
  EXPECT_NE(usageErrors.str().find("no frames"), std::string::npos) << usageErrors.str();
  EXPECT_FALSE(std::filesystem::exists(gifPath));

  std::ostringstream moreLines, moreErrors;
  const std::string unwritable = (dir_.path() / "no" / "such" / "a.gif").string();
  EXPECT_EQ(RunRenderTool({"--gif", unwritable, "--frames", "2",
                           std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc"},
                          moreLines, moreErrors),
            kRenderExitWriteFailed);
  EXPECT_NE(moreErrors.str().find("cannot create"), std::string::npos) << moreErrors.str();
  EXPECT_EQ(moreLines.str(), "");  // refused before the run

  // The second picture cannot be written (a folder stands in its place, and is refused as no
  // regular file): the run fails after one capture went into the GIF, and the GIF goes too.
  std::ostringstream lastLines, lastErrors;
  const std::filesystem::path out = dir_.path() / "shots";
  std::filesystem::create_directories(CapturePngPath(out.string(), 2));
  EXPECT_EQ(RunRenderTool({"--out", out.string(), "--gif", gifPath, "--frames", "3",
                           std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc"},
                          lastLines, lastErrors),
            kRenderExitUsage);
  EXPECT_NE(lastErrors.str().find("is not a regular file"), std::string::npos) << lastErrors.str();
  EXPECT_EQ(lastLines.str(), "1 2 1000 0 0\n");
  EXPECT_FALSE(std::filesystem::exists(gifPath));
}

TEST(GifToolArguments, GifAloneIsEnoughAndNoLoadingTakesNoValue) {
  auto parsed = ParseRenderToolArguments({"--no-loading", "--gif", "a.gif", "anim", "intv"});
  ASSERT_TRUE(std::holds_alternative<RenderToolOptions>(parsed));
  const auto& options = std::get<RenderToolOptions>(parsed);
  EXPECT_EQ(options.gifPath, "a.gif");
  EXPECT_TRUE(options.outDir.empty());
  EXPECT_TRUE(options.skipLoading);
  EXPECT_EQ(options.setup.words, (std::vector<std::string>{"anim", "intv"}));

  auto empty = ParseRenderToolArguments({"--gif", "", "anim"});
  ASSERT_TRUE(std::holds_alternative<std::string>(empty));
  EXPECT_NE(std::get<std::string>(empty).find("--gif"), std::string::npos);
}

}  // namespace
}  // namespace quelmo

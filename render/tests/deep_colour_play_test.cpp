// The player on files of 15, 16 and 24-bit colour, through the capture host: every picture shown
// in true colour, pixel for pixel as decoded, at the place a picture of its size takes, with the
// effects (NEGATIVE as each channel's complement) and the indexed drawing that goes over it
// (FLASHING's blank, FLOATER's trail, a switch of display).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "flic/chunk_types.h"
#include "flic/decode.h"
#include "flic/flic_encoder.h"
#include "play/play.h"
#include "render/png_image.h"
#include "render/render_capture.h"
#include "render/render_tool.h"
#include "render/tests/capture_run.h"
#include "testing/console_capture.h"
#include "testing/gif_reader.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

constexpr int kPictures = 3;
constexpr std::uint8_t kBackdrop = 255;
constexpr std::uint8_t kTelevisionFace = 253;

PixelFormat FormatOfDepth(int depth) {
  return depth == 15 ? PixelFormat::Rgb555 : depth == 16 ? PixelFormat::Rgb565 : PixelFormat::Bgr24;
}

// Picture k of a file of `depth` bits: each pixel's stored bytes, every channel varying.
Bytes StoredPicture(int depth, int width, int height, int k) {
  const std::size_t bytes = BytesPerPixel(FormatOfDepth(depth));
  Bytes pixels;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (bytes == 3) {
        pixels.push_back(static_cast<std::uint8_t>(x * 7 + 50 * k));  // blue
        pixels.push_back(static_cast<std::uint8_t>(y * 13 + 255 * (k % 2)));
        pixels.push_back(static_cast<std::uint8_t>(x * y + k));
      } else {
        const auto word = static_cast<std::uint16_t>(x * 977 + y * 131 + k * 4099);
        pixels.push_back(static_cast<std::uint8_t>(word));
        pixels.push_back(static_cast<std::uint8_t>(word >> 8));
      }
    }
  }
  return pixels;
}

// The colours a picture's stored pixels stand for.
std::vector<Rgb8> ColoursOf(int depth, const Bytes& stored) {
  const PixelFormat format = FormatOfDepth(depth);
  std::vector<Rgb8> colours;
  for (std::size_t at = 0; at < stored.size(); at += BytesPerPixel(format)) {
    colours.push_back(PixelRgb8(format, stored.data() + at));
  }
  return colours;
}

// Three pictures, each a DTA_COPY, and a ring frame; magic 0xAF44 at 16 bits, else 0xAF12.
Bytes DeepFile(int depth, int width, int height) {
  std::vector<RawFrame> frames;
  for (int k = 0; k <= kPictures; ++k) {
    RawFrame frame;
    // A copy's rows hold an even number of pixels: an odd width has one more at each row's end.
    const Bytes picture = StoredPicture(depth, width, height, k % kPictures);
    const std::size_t rowBytes = picture.size() / height;
    const std::size_t paddedBytes = rowBytes + (width % 2) * (rowBytes / width);
    Bytes copy;
    for (int y = 0; y < height; ++y) {
      copy.insert(copy.end(), picture.begin() + y * rowBytes, picture.begin() + (y + 1) * rowBytes);
      copy.resize(static_cast<std::size_t>(y + 1) * paddedBytes, 0xEE);
    }
    frame.chunks.push_back({kChunkDeepCopy, copy, std::nullopt});
    frames.push_back(frame);
  }
  RawFlicHeader header;
  header.magic = depth == 16 ? std::uint16_t{0xAF44} : kFlcMagic;
  header.width = static_cast<std::uint16_t>(width);
  header.height = static_cast<std::uint16_t>(height);
  header.frameCount = kPictures;
  Bytes file = BuildRawFlic(header, frames);
  SetWord(file, 12, static_cast<std::uint16_t>(depth));
  return file;
}

struct Place {
  int scale = 1;
  int x = 0;
  int y = 0;
};

std::uint32_t DirectAt(const Capture& capture, int x, int y) {
  return capture.direct.empty() ? 0
                                : capture.direct[static_cast<std::size_t>(y) * capture.width + x];
}

// Checks the capture shows `colours` (width x height) whole at `place` in true colour, each
// pixel a scale x scale square (each channel's complement under NEGATIVE; under FLASHING's
// blank the backdrop colour's index all over), `around` (an index; 0: not looked at) right
// around it in window display, and no true-colour pixel anywhere else on the screen.
void ExpectTrueColourShown(const Capture& capture, const std::vector<Rgb8>& colours, int width,
                           int height, const Place& place, bool negative, std::uint8_t around) {
  SCOPED_TRACE("capture " + std::to_string(capture.number));
  const int right = place.x + width * place.scale;
  const int bottom = place.y + height * place.scale;
  ASSERT_LE(right, capture.width);
  ASSERT_LE(bottom, capture.height);
  int wrong = 0;
  int strays = 0;
  for (int sy = 0; sy < capture.height; ++sy) {
    for (int sx = 0; sx < capture.width; ++sx) {
      const std::uint32_t shown = DirectAt(capture, sx, sy);
      const bool inside = sx >= place.x && sx < right && sy >= place.y && sy < bottom;
      if (!inside || capture.blank) {
        strays += shown != 0 ? 1 : 0;
        if (inside &&
            capture.pixels[static_cast<std::size_t>(sy) * capture.width + sx] != kBackdrop) {
          ++wrong;
        }
        continue;
      }
      Rgb8 expected = colours[static_cast<std::size_t>((sy - place.y) / place.scale) * width +
                              (sx - place.x) / place.scale];
      if (negative) {
        expected = {static_cast<std::uint8_t>(255 - expected.red),
                    static_cast<std::uint8_t>(255 - expected.green),
                    static_cast<std::uint8_t>(255 - expected.blue)};
      }
      if (shown != DirectPixel(expected) && ++wrong <= 3) {
        ADD_FAILURE() << "pixel " << sx << ", " << sy << " is " << std::hex << shown << ", not "
                      << DirectPixel(expected);
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(strays, 0) << "true-colour pixels outside the picture";
  if (capture.mode == 2 && around != 0) {
    const auto indexAt = [&](int x, int y) {
      return capture.pixels[static_cast<std::size_t>(y) * capture.width + x];
    };
    if (place.x > 0) {
      EXPECT_EQ(indexAt(place.x - 1, place.y), around);
    }
    if (bottom < capture.height) {
      EXPECT_EQ(indexAt(place.x, bottom), around);
    }
  }
}

struct DeepCase {
  const char* name;
  int depth;
  int width;
  int height;
  std::vector<std::string> effects;
  const char* keys;
  Place window;      // where the window display shows it
  const char* note;  // the line on standard error, after "quelmo: FILE: "
};

class DeepColourPlayTest : public ::testing::TestWithParam<DeepCase> {};

TEST_P(DeepColourPlayTest, EveryPictureShowsInTrueColourAtItsPlace) {
  const DeepCase& c = GetParam();
  testing::TempDir dir;
  const std::string path = dir.Write("deep.flc", DeepFile(c.depth, c.width, c.height));
  std::vector<std::vector<Rgb8>> pictures;
  for (int k = 0; k < kPictures; ++k) {
    pictures.push_back(ColoursOf(c.depth, StoredPicture(c.depth, c.width, c.height, k)));
  }
  const auto has = [&](const char* effect) {
    return std::find(c.effects.begin(), c.effects.end(), effect) != c.effects.end();
  };

  RenderSetup setup;
  setup.words = {path};
  setup.words.insert(setup.words.end(), c.effects.begin(), c.effects.end());
  setup.captureLimit = 8;
  setup.keys = *ParseKeyScript(c.keys);
  const testing::CaptureRun run = testing::RunCaptures(setup);
  const std::vector<Capture>& captures = run.captures;
  EXPECT_EQ(run.standardError, c.note[0] == '\0' ? "" : "quelmo: " + path + ": " + c.note + "\n");
  EXPECT_EQ(run.outcome.exitCode, 0);
  ASSERT_GE(captures.size(), 8u);

  int frame = 0;
  bool sawFullScreen = false;
  for (const Capture& capture : captures) {
    if (capture.number == 1) {
      EXPECT_TRUE(capture.direct.empty()) << "the loading screen is indexed";
      continue;
    }
    if (!capture.blank) ++frame;
    Place place = c.window;
    if (capture.mode == 0) {
      sawFullScreen = true;
      place = {1, 0, 0};
      EXPECT_EQ(capture.width, c.width);
    } else {
      place.x = capture.windowX;
      place.y = capture.windowY;
    }
    const std::uint8_t around = has("intv") ? kTelevisionFace : kBackdrop;
    ExpectTrueColourShown(capture, pictures[(frame - 1) % kPictures], c.width, c.height, place,
                          has("negative"), around);
  }
  EXPECT_EQ(sawFullScreen, has("fullscreen") || std::string(c.keys).find("SPACE") == 0);
}

INSTANTIATE_TEST_SUITE_P(
    Effects, DeepColourPlayTest,
    ::testing::Values(
        DeepCase{"Plain24", 24, 37, 23, {}, "", {17, 5, 44}, ""},
        DeepCase{"Plain16", 16, 37, 23, {}, "", {17, 5, 44}, ""},
        DeepCase{"Plain15", 15, 37, 23, {}, "", {17, 5, 44}, ""},
        DeepCase{"Negative24", 24, 37, 23, {"negative"}, "", {17, 5, 44}, ""},
        DeepCase{"Negative16", 16, 37, 23, {"negative"}, "", {17, 5, 44}, ""},
        // The blank is an indexed bar over the true-colour picture; the next frame comes back.
        DeepCase{"Flashing15", 15, 37, 23, {"flashing"}, "", {17, 5, 44}, ""},
        DeepCase{"FlashingFullScreen24", 24, 37, 23, {"flashing", "fullscreen"}, "", {}, ""},
        // SPACE: full screen at the picture's own size, then back to the window.
        DeepCase{"Switched16", 16, 37, 23, {}, "SPACE@2,SPACE@4", {17, 5, 44}, ""},
        DeepCase{"InTheTelevision24", 24, 37, 23, {"intv"}, "", {8, 116, 154}, ""},
        // A 320 x 200 deeper file plays as other sizes do, at twice its size.
        DeepCase{"MadeForSize24", 24, 320, 200, {}, "", {2, 0, 40}, ""},
        DeepCase{"Ghostly16",
                 16,
                 37,
                 23,
                 {"ghostly"},
                 "",
                 {17, 5, 44},
                 "16-bit colour has no palette for GHOSTLY's greys; GHOSTLY left out"}),
    [](const auto& info) { return std::string(info.param.name); });

std::vector<Capture> CapturesOf(const std::vector<std::string>& words, int captures) {
  RenderSetup setup;
  setup.words = words;
  setup.captureLimit = captures;
  testing::ConsoleCapture console;
  return RenderRunCollect(setup);
}

// FLOATER's strips erase only part of where the picture was: the trail a floating picture leaves
// behind is where an 8-bit picture of its size leaves it, and elsewhere the strips' indices show.
TEST(DeepColourFloaterTest, TheTrailIsWhereAnEightBitPictureLeavesIt) {
  testing::TempDir dir;
  constexpr std::uint8_t kPictureIndex = 77;
  std::vector<RawFrame> frames(kPictures + 1);
  for (RawFrame& frame : frames) {
    frame.chunks.push_back({kChunkFliCopy, Bytes(37 * 23, kPictureIndex), std::nullopt});
  }
  RawFlicHeader header;
  header.width = 37;
  header.height = 23;
  header.frameCount = kPictures;
  const std::string indexed = dir.Write("indexed.flc", BuildRawFlic(header, frames));
  const std::string deep = dir.Write("deep.flc", DeepFile(24, 37, 23));
  const std::vector<Capture> eightBit = CapturesOf({indexed, "floater"}, 60);
  const std::vector<Capture> trueColour = CapturesOf({deep, "floater"}, 60);
  ASSERT_EQ(eightBit.size(), trueColour.size());
  int trail = 0;
  for (std::size_t i = 1; i < eightBit.size(); ++i) {
    SCOPED_TRACE("capture " + std::to_string(i + 1));
    ASSERT_EQ(eightBit[i].windowX, trueColour[i].windowX);
    ASSERT_EQ(eightBit[i].windowY, trueColour[i].windowY);
    int differing = 0;
    for (std::size_t at = 0; at < eightBit[i].pixels.size(); ++at) {
      const bool picture = eightBit[i].pixels[at] == kPictureIndex;
      const bool direct = trueColour[i].direct[at] != 0;
      if (picture != direct) {
        ++differing;
      } else if (!direct && eightBit[i].pixels[at] != trueColour[i].pixels[at]) {
        ++differing;
      }
      trail += picture ? 1 : 0;
    }
    EXPECT_EQ(differing, 0);
    trail -= 37 * 8 * 23 * 8;  // the picture itself
  }
  EXPECT_GT(trail, 0) << "some trail beside the pictures";
}

// PIXELLATE works on the file's own pixels, then the picture is scaled.
TEST(DeepColourPixellateTest, ThePixellatedPictureIsScaledAsAWhole) {
  testing::TempDir dir;
  const std::string path = dir.Write("deep.flc", DeepFile(24, 37, 23));
  RenderSetup setup;
  setup.words = {path, "pixellate"};
  setup.captureLimit = 3;
  const std::vector<Capture> captures = testing::RunCaptures(setup).captures;
  ASSERT_EQ(captures.size(), 3u);
  for (int k = 0; k < 2; ++k) {
    const std::vector<Rgb8> colours = ColoursOf(24, StoredPicture(24, 37, 23, k));
    std::vector<std::uint32_t> words;
    for (const Rgb8& colour : colours) words.push_back(DirectPixel(colour));
    std::vector<std::uint32_t> pixellated = words;
    PixellatePicture(words, pixellated, 37, 23, 3);
    std::vector<Rgb8> expected;
    for (std::uint32_t word : pixellated) expected.push_back(DirectColour(word));
    EXPECT_NE(expected, colours);
    ExpectTrueColourShown(captures[k + 1], expected, 37, 23, {17, 5, 44}, false, kBackdrop);
  }
}

// The colours a capture shows, 3 bytes a pixel.
std::vector<std::uint8_t> ShownRgb(const Capture& capture) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < capture.pixels.size(); ++i) {
    const Rgb8 colour = !capture.direct.empty() && capture.direct[i] != 0
                            ? DirectColour(capture.direct[i])
                            : ExpandSixBit(capture.registers[capture.pixels[i]]);
    rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
  }
  return rgb;
}

// quelmo-render's pictures of a deeper file: RGB PNGs of what the screen shows while it shows
// true colour, indexed ones of the loading screen and the blanks; the GIF quantised, its error
// said on standard error as it is.
TEST(DeepColourCaptureTest, PicturesAreTrueColourWhileTheScreenIsAndTheGifSaysItsError) {
  testing::TempDir dir;
  const std::string path = dir.Write("deep.flc", DeepFile(16, 37, 23));
  const std::vector<std::string> words = {path, "flashing"};
  const std::vector<Capture> captures = CapturesOf(words, 4);
  const std::string out = (dir.path() / "out").string();
  const std::string gif = (dir.path() / "deep.gif").string();
  std::ostringstream printed;
  std::ostringstream errors;
  std::vector<std::string> args = {"--out", out, "--gif", gif, "--loading", "--frames", "4"};
  args.insert(args.end(), words.begin(), words.end());
  {
    testing::ConsoleCapture console;
    ASSERT_EQ(RunRenderTool(args, printed, errors), 0) << errors.str();
  }
  ASSERT_EQ(captures.size(), 7u);  // the loading screen, three pictures, each with its blank
  for (const Capture& capture : captures) {
    SCOPED_TRACE("capture " + std::to_string(capture.number));
    char name[32];
    std::snprintf(name, sizeof name, "/screen-%04d.png", capture.number);
    const std::optional<RgbImage> rgb = ReadRgbPng(out + name);
    const bool trueColour = capture.number != 1 && !capture.blank;
    ASSERT_EQ(rgb.has_value(), trueColour);
    ASSERT_EQ(ReadIndexedPng(out + name).has_value(), !trueColour);
    if (trueColour) {
      EXPECT_EQ(rgb->rgb, ShownRgb(capture));
    }
  }

  // The GIF against the true colours: the mean error standard error gives.
  const std::optional<testing::GifAnimation> animation = testing::ReadGif(gif);
  ASSERT_TRUE(animation.has_value());
  ASSERT_EQ(animation->images.size(), captures.size());
  std::uint64_t errorSum = 0;
  std::uint64_t pixels = 0;
  testing::PlayGif(*animation, [&](std::size_t image, const testing::GifCanvas& canvas) {
    const Capture& capture = captures[image];
    if (capture.direct.empty()) return;
    const std::vector<std::uint8_t> wanted = ShownRgb(capture);
    for (std::size_t i = 0; i < canvas.colours.size(); ++i) {
      const Rgb8& shown = canvas.colours[i];
      errorSum += static_cast<std::uint64_t>(std::abs(shown.red - wanted[3 * i]) +
                                             std::abs(shown.green - wanted[3 * i + 1]) +
                                             std::abs(shown.blue - wanted[3 * i + 2]));
      ++pixels;
    }
  });
  ASSERT_EQ(pixels, 3u * 640 * 480);
  char mean[32];
  std::snprintf(mean, sizeof mean, "%.2f",
                static_cast<double>(errorSum) / (3.0 * static_cast<double>(pixels)));
  EXPECT_EQ(errors.str(), "quelmo-render: " + gif +
                              ": each frame quantised to 256 colours with libimagequant; mean "
                              "error " +
                              mean + " a channel (of 255) against the true-colour frames\n");
  EXPECT_LT(std::stod(mean), 8.0);
}

}  // namespace
}  // namespace quelmo

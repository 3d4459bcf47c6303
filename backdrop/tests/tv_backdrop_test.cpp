// The television backdrop: the whole picture against the committed reference, and the parts of
// it that depend on the call (name plate, window position, colours).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "backdrop/backdrop.h"
#include "display/graphics.h"
#include "display/palette_registers.h"
#include "flic/palette.h"
#include "play/play.h"
#include "render/png_image.h"
#include "testing/window_screen.h"

namespace quelmo {
namespace {

using TvBackdropTest = testing::WindowScreenTest;

// The picture every run must reproduce. Set QUELMO_UPDATE_REFERENCE to write it afresh (then
// look at it before committing).
const std::string kReferencePath =
    std::string(QUELMO_SOURCE_DIR) + "/backdrop/tests/tv_backdrop.png";
// The name the reference picture was painted with; its plate shows "ANIM", the part after the last
// separator and before the dot.
constexpr std::string_view kReferenceName = "FLICS/ANIM.FLC";

// Pixels are compared as palette indices; the colours of the backdrop's own indices are checked
// separately after the comparison.
TEST_F(TvBackdropTest, WholeScreenMatchesTheReferencePicture) {
  std::int16_t x = 0;
  std::int16_t y = 0;
  PaintTvBackdrop(x, y, kReferenceName);
  const Screen& screen = GfxScreen();

  // With the variable set, the test writes the reference and skips, so that run compares nothing.
  if (std::getenv("QUELMO_UPDATE_REFERENCE") != nullptr) {
    ASSERT_TRUE(WriteIndexedPng(kReferencePath, screen.width, screen.height, screen.pixels,
                                screen.registers));
    GTEST_SKIP() << "wrote " << kReferencePath;
  }

  const std::optional<IndexedImage> reference = ReadIndexedPng(kReferencePath);
  ASSERT_TRUE(reference.has_value()) << kReferencePath;
  ASSERT_EQ(reference->width, 640);
  ASSERT_EQ(reference->height, 480);
  ASSERT_EQ(reference->pixels.size(), screen.pixels.size());

  int differences = 0;
  std::string firstDifference;
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) {
    if (screen.pixels[i] == reference->pixels[i]) continue;
    // Only the first mismatch is described, its index split into x = i % 640 and y = i / 640,
    // while the count goes on over the whole screen.
    if (differences++ == 0) {
      firstDifference = "at " + std::to_string(i % 640) + ", " + std::to_string(i / 640) + ": " +
                        std::to_string(screen.pixels[i]) + " instead of " +
                        std::to_string(reference->pixels[i]);
    }
  }
  if (differences > 0) {
    // The differing picture is written to the temporary folder so it can be viewed next to the
    // reference.
    const std::string actualPath =
        (std::filesystem::temp_directory_path() / "tv_backdrop_actual.png").string();
    WriteIndexedPng(actualPath, screen.width, screen.height, screen.pixels, screen.registers);
    ADD_FAILURE() << differences << " pixels differ, first " << firstDifference
                  << "; this run's picture: " << actualPath;
  }
  // The backdrop's own colours as the picture shows them.
  ASSERT_GE(reference->palette.size(), 256u);
  for (int index = 248; index <= 255; ++index) {
    // Registers hold 6-bit components, expanded before being compared with the PNG's palette for
    // indices 248 to 255.
    EXPECT_EQ(ExpandSixBit(screen.registers[index]), reference->palette[index]) << index;
  }
}

TEST_F(TvBackdropTest, SetsAndProtectsItsColoursAndPlacesTheWindow) {
  ProtectedColours.set(3);
  std::int16_t x = -1;
  std::int16_t y = 999;

  PaintTvBackdrop(x, y, "ANIM.FLI");

  EXPECT_EQ(x, 104);
  EXPECT_EQ(y, 146);
  // Indices 248 to 253 get grey 60 - 10 * (index - 248): 60, 50, 40, 30, 20, 10. Then 250 is
  // overwritten with the cabinet's 11, 2, 0, 254 is 63, 10, 0 and 255 keeps the plain backdrop's
  // 4, 4, 4.
  const Rgb expected[8] = {{60, 60, 60}, {50, 50, 50}, {11, 2, 0},  {30, 30, 30},
                           {20, 20, 20}, {10, 10, 10}, {63, 10, 0}, {4, 4, 4}};
  for (int index = 248; index <= 255; ++index) {
    EXPECT_EQ(GfxScreen().registers[index], expected[index - 248]) << index;
  }
  ColourSet expectedProtected;
  expectedProtected.set(3);
  for (int index = 248; index <= 255; ++index) expectedProtected.set(index);
  EXPECT_EQ(ProtectedColours, expectedProtected);
}

// The program's Palette copy takes all 256 entries of the decoded chunk, but WritePaletteEntries
// must leave the protected registers 248 to 255 as they were and must not alter any pixel.
TEST_F(TvBackdropTest, AnimationPaletteChangesThePaletteButNotTheTelevision) {
  std::int16_t x = 0;
  std::int16_t y = 0;
  PaintTvBackdrop(x, y, "ANIM.FLI");
  const Screen before = GfxScreen();

  // A type 11 chunk: one packet, skip 0, count 0 (all 256 entries), every entry 1, 2, 3.
  std::vector<std::uint8_t> chunk = {1, 0, 0, 0};
  for (int i = 0; i < 256; ++i) chunk.insert(chunk.end(), {1, 2, 3});
  Rgb8Table colours{};
  // The returned set marks which entries the chunk wrote; here every one of the 256.
  const ColourSet written = DecodePaletteChunk(chunk, false, colours);
  for (int index = 0; index < 256; ++index) Palette[index] = ReduceToSixBit(colours[index]);
  WritePaletteEntries(Palette, written);

  const Screen& after = GfxScreen();
  for (int index = 0; index < 256; ++index) {
    EXPECT_EQ(Palette[index], (Rgb{1, 2, 3})) << index;
    if (index >= 248) {
      EXPECT_EQ(after.registers[index], before.registers[index]) << index;
    } else {
      EXPECT_EQ(after.registers[index], (Rgb{1, 2, 3})) << index;
    }
  }
  EXPECT_EQ(after.pixels, before.pixels);
}

// The name plate, drawn over the screen left by painting with an empty name: the sunk plate
// alone, where the name's text then goes at a known x.
struct NamePlateCase {
  const char* label;
  const char* name;
  const char* part;
  int textX;
};

class NamePlateTest : public testing::WindowScreenTest,
                      public ::testing::WithParamInterface<NamePlateCase> {};

// The plate spans 447..521 by 141..161 (447 + 74, 141 + 20); with an empty name no label-coloured
// pixel may lie there. The expected picture is that screen plus the part drawn at textX, 147, and
// repainting with the real name must reproduce it exactly.
TEST_P(NamePlateTest, ShowsTheNamePartCentredOnThePlate) {
  const NamePlateCase& c = GetParam();
  std::int16_t x = 0;
  std::int16_t y = 0;
  // Repainting covers the whole screen, so the second paint does not depend on what this one left.
  PaintTvBackdrop(x, y, "");
  for (int py = 141; py <= 161; ++py) {
    for (int px = 447; px <= 521; ++px) {
      ASSERT_NE(GfxScreen().At(px, py), 254) << "text on the empty plate at " << px << ", " << py;
    }
  }
  GfxSetColour(254);
  GfxText(c.textX, 147, c.part);
  const std::vector<std::uint8_t> expected = GfxScreen().pixels;

  PaintTvBackdrop(x, y, c.name);

  EXPECT_EQ(TvNamePart(c.name), c.part);
  EXPECT_TRUE(GfxScreen().pixels == expected) << "name not drawn at x " << c.textX;
}

// textX is 453 + (8 - cells) / 2 * 8 with integer division: 4 cells give 453 + 16 = 469, 1 gives
// 453 + 24 = 477, 7 or 8 give 453, and none gives 485.
INSTANTIATE_TEST_SUITE_P(
    Names, NamePlateTest,
    ::testing::Values(NamePlateCase{"Four", "ANIM.FLI", "ANIM", 469},
                      NamePlateCase{"FourInDirectories", "/HOME/ME/FLICS/ANIM.FLC", "ANIM", 469},
                      NamePlateCase{"OneWithSeveralDots", "A.B.FLI", "A", 477},
                      NamePlateCase{"Seven", "ABCDEFG.FLI", "ABCDEFG", 453},
                      NamePlateCase{"Eight", "ABCDEFGH.FLI", "ABCDEFGH", 453},
                      NamePlateCase{"CutToEight", "LONGERNAME.FLI", "LONGERNA", 453},
                      NamePlateCase{"Empty", "FLICS/.FLI", "", 485},
                      // One cell per character of a UTF-8 name, centred by characters.
                      NamePlateCase{"ThreeAccented", "/FLICS/\u00C9T\u00C9.FLC", "\u00C9T\u00C9",
                                    469},
                      NamePlateCase{"AccentedCutToEight",
                                    "\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC.FLI",
                                    "\u00C4\u00D6\u00DC\u00C4\u00D6\u00DC\u00C4\u00D6", 453},
                      // A name cut to fit still shows the file's own name.
                      NamePlateCase{"CutFromTheLeft", "...DDDDDDD/ANIM.FLI", "ANIM", 469},
                      NamePlateCase{"CutInsideTheFileName", "...ANIMATION.FLI", "ANIMATIO", 453}),
    [](const ::testing::TestParamInfo<NamePlateCase>& info) {
      // The label becomes the test name, so each must be unique and a valid name.
      return std::string(info.param.label);
    });

struct NamePartCase {
  const char* name;
  const char* part;
};

TEST(TvNamePart, TakesTheFileNameWithoutExtensionCutToEight) {
  // Any of "\", ":" or "/" counts as a separator and only the last one matters, so dots in folder
  // names are ignored ("FLICS.OLD/ANIM" gives "ANIM"); "A/B\C:D.E" ends at ":" and gives "D". Case
  // and spaces are kept.
  const NamePartCase cases[] = {
      {"ANIM.FLI", "ANIM"},
      {"ANIM", "ANIM"},
      {"", ""},
      {"D:\\FLICS\\ANIM.FLC", "ANIM"},
      {"C:ANIM.FLI", "ANIM"},
      {"/HOME/ME/FLICS/ANIM.FLC", "ANIM"},
      {"A.B.FLI", "A"},
      {"FLICS.OLD/ANIM", "ANIM"},
      {"FLICS.OLD\\ANIM.X/SPIN.FLC", "SPIN"},
      {"A/B\\C:D.E", "D"},
      {"FLICS/", ""},
      {".FLI", ""},
      {"ABCDEFGH", "ABCDEFGH"},
      {"ABCDEFGHI.FLI", "ABCDEFGH"},
      {"/FLICS/ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGH"},
      {"MY ANIM.FLI", "MY ANIM"},
      {"anim.flc", "anim"},
  };
  for (const NamePartCase& c : cases) {
    EXPECT_EQ(TvNamePart(c.name), c.part) << '"' << c.name << '"';
  }
}

}  // namespace
}  // namespace quelmo

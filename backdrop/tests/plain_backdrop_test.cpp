// The plain backdrop and the bevelled box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "backdrop/backdrop.h"
#include "display/graphics.h"
#include "display/palette_registers.h"
#include "flic/palette.h"
#include "testing/window_screen.h"

namespace quelmo {
namespace {

using PlainBackdropTest = testing::WindowScreenTest;

// The screen starts as all 17, register 255 preset to red, colour 3 already protected and x, y
// holding junk, so the checks prove that painting overwrites every pixel with 255, resets that
// register to grey 4, 4, 4, adds 255 to the protected set while keeping 3, and stores 170, 150.
TEST_F(PlainBackdropTest, PaintsEverythingDarkGreyProtectsItAndPlacesTheWindow) {
  FillScreen(17);
  GfxSetPaletteEntry(255, 63, 0, 0);
  ProtectedColours.set(3);
  std::int16_t x = -7;
  std::int16_t y = 999;

  PaintPlainBackdrop(x, y, "ANIM.FLI");

  const Screen& screen = GfxScreen();
  ASSERT_EQ(screen.width, 640);
  ASSERT_EQ(screen.height, 480);
  EXPECT_TRUE(std::all_of(screen.pixels.begin(), screen.pixels.end(),
                          [](std::uint8_t pixel) { return pixel == 255; }));
  EXPECT_EQ(screen.registers[255], (Rgb{4, 4, 4}));
  ColourSet expectedProtected;
  expectedProtected.set(3).set(255);
  EXPECT_EQ(ProtectedColours, expectedProtected);
  EXPECT_EQ(x, 170);
  EXPECT_EQ(y, 150);
}

TEST_F(PlainBackdropTest, KeepsTheBackgroundWhenTheAnimationSetsColour255) {
  std::int16_t x = 0;
  std::int16_t y = 0;
  PaintPlainBackdrop(x, y, "");
  PaletteTable animation{};
  animation.fill(Rgb{1, 2, 3});

  // Every entry of the animation's palette is 1, 2, 3: the protected 255 must keep its grey, while
  // the unprotected 254 shows that the write itself took place.
  WritePalette(animation);

  EXPECT_EQ(GfxScreen().registers[255], (Rgb{4, 4, 4}));
  EXPECT_EQ(GfxScreen().registers[254], (Rgb{1, 2, 3}));
}

class BevelBoxTest : public testing::WindowScreenTest {
 protected:
  static constexpr int kX = 100;
  static constexpr int kY = 60;
  static constexpr int kBackground = 7;

  // Refilling the whole screen first makes each call start afresh, so a raised and a sunk box can
  // be compared pixel by pixel.
  static std::vector<std::uint8_t> DrawBox(bool raised) {
    FillScreen(kBackground);
    DrawBevelBox(kX, kY, 25, 18, raised);
    return GfxScreen().pixels;
  }
  static std::uint8_t At(const std::vector<std::uint8_t>& pixels, int x, int y) {
    // Row-major with 640 pixels a row: x 100, y 60 is index 60 * 640 + 100 = 38500.
    return pixels[static_cast<std::size_t>(y) * 640 + x];
  }
};

// A face of 25 x 18 at 100, 60 covers 100..125 by 60..78 inclusive; the bevel polygons reach one
// pixel beyond it, so the drawn area must be exactly 99..126 by 59..79.
TEST_F(BevelBoxTest, TouchesExactlyTheFaceAndItsOnePixelRim) {
  for (bool raised : {true, false}) {
    SCOPED_TRACE(raised ? "raised" : "sunk");
    const std::vector<std::uint8_t> pixels = DrawBox(raised);
    int left = 640, right = -1, top = 480, bottom = -1;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        if (At(pixels, x, y) == kBackground) continue;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
    EXPECT_EQ(left, kX - 1);
    EXPECT_EQ(right, kX + 26);
    EXPECT_EQ(top, kY - 1);
    EXPECT_EQ(bottom, kY + 19);
    // Every pixel of that rectangle is drawn: the rim is closed.
    for (int y = kY - 1; y <= kY + 19; ++y) {
      for (int x = kX - 1; x <= kX + 26; ++x) {
        ASSERT_NE(At(pixels, x, y), kBackground) << x << ", " << y;
      }
    }
  }
}

TEST_F(BevelBoxTest, RaisedIsLightTopLeftAndDarkBottomRight) {
  const std::vector<std::uint8_t> pixels = DrawBox(true);
  const int right = kX + 25;
  const int bottom = kY + 18;
  struct Probe {
    const char* where;
    int x, y;
    std::uint8_t colour;
  };
  // Each edge is two pixels of 249 or 252, with face-coloured pixels both on the outer rim and on
  // the third row or column in, where the face-coloured outline falls.
  const Probe probes[] = {
      {"face centre", kX + 12, kY + 9, 253},
      {"top rim", kX + 12, kY - 1, 253},
      {"top edge", kX + 12, kY, 249},
      {"top edge inner row", kX + 12, kY + 1, 249},
      {"top edge outline", kX + 12, kY + 2, 253},
      {"left edge", kX, kY + 9, 249},
      {"left edge inner column", kX + 1, kY + 9, 249},
      {"left rim", kX - 1, kY + 9, 253},
      {"bottom edge", kX + 12, bottom, 252},
      {"bottom edge inner row", kX + 12, bottom - 1, 252},
      {"bottom rim", kX + 12, bottom + 1, 253},
      {"right edge", right, kY + 9, 252},
      {"right edge inner column", right - 1, kY + 9, 252},
      {"right rim", right + 1, kY + 9, 253},
  };
  for (const Probe& probe : probes) {
    EXPECT_EQ(At(pixels, probe.x, probe.y), probe.colour) << probe.where;
  }
}

// Pixels equal in both drawings may only be face or background, every differing pixel must be a
// 249/252 swap, and a non-zero count shows the edges exist at all.
TEST_F(BevelBoxTest, SunkSwapsOnlyTheTwoEdgeColours) {
  const std::vector<std::uint8_t> raised = DrawBox(true);
  const std::vector<std::uint8_t> sunk = DrawBox(false);
  int swapped = 0;
  for (std::size_t i = 0; i < raised.size(); ++i) {
    if (raised[i] == sunk[i]) {
      EXPECT_TRUE(raised[i] == 253 || raised[i] == kBackground) << "pixel " << i;
      continue;
    }
    const bool swap = (raised[i] == 249 && sunk[i] == 252) || (raised[i] == 252 && sunk[i] == 249);
    EXPECT_TRUE(swap) << "pixel " << i << ": " << int{raised[i]} << " vs " << int{sunk[i]};
    ++swapped;
  }
  EXPECT_GT(swapped, 0);
}

}  // namespace
}  // namespace quelmo

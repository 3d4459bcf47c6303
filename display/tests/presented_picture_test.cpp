#include "display/presented_picture.h"

#include <gtest/gtest.h>

#include <vector>

namespace quelmo {
namespace {

TEST(PixelOfRegister, WidensSixBitComponentsInEitherOrder) {
  EXPECT_EQ(PixelOfRegister({0, 0, 0}, PixelOrder::kArgbWord), 0xFF000000u);
  EXPECT_EQ(PixelOfRegister({63, 63, 63}, PixelOrder::kArgbWord), 0xFFFFFFFFu);
  EXPECT_EQ(PixelOfRegister({32, 16, 1}, PixelOrder::kArgbWord), 0xFF824104u);
  EXPECT_EQ(PixelOfRegister({32, 16, 1}, PixelOrder::kRgbaBytes), 0xFF044182u);
  EXPECT_EQ(PixelOfRegister({0xFF, 0x40, 0x80}, PixelOrder::kArgbWord), 0xFFFF0000u)
      << "only the low 6 bits count";
}

// A 4 x 3 screen whose pixel at (x, y) holds index y * 4 + x, register i being grey i.
Screen SmallScreen() {
  Screen screen;
  screen.width = 4;
  screen.height = 3;
  for (int i = 0; i < 12; ++i) screen.pixels.push_back(static_cast<std::uint8_t>(i));
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i & 0x3F);
    screen.registers[i] = {level, level, level};
  }
  return screen;
}

class PresentedPictureTest : public testing::Test {
 protected:
  // Takes what is stale, converts it into `host_` and marks the screen presented.
  ScreenRect Present() {
    const ScreenRect area = picture_.TakeStale(screen_);
    if (!area.Empty()) {
      picture_.Convert(screen_, area, host_.data() + area.top * screen_.width + area.left,
                       screen_.width * 4);
    }
    picture_.MarkPresented(screen_);
    return area;
  }
  std::uint32_t Expected(int x, int y) const {
    return PixelOfRegister(screen_.registers[screen_.At(x, y)], PixelOrder::kRgbaBytes);
  }

  Screen screen_ = SmallScreen();
  PresentedPicture picture_{PixelOrder::kRgbaBytes};
  std::vector<std::uint32_t> host_ = std::vector<std::uint32_t>(12, 0);
};

TEST_F(PresentedPictureTest, FirstPresentConvertsEverythingThenOnlyTheChangedArea) {
  EXPECT_TRUE(picture_.Behind(screen_)) << "nothing shown yet";
  EXPECT_EQ(Present(), (ScreenRect{0, 0, 3, 2}));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(host_[y * 4 + x], Expected(x, y)) << x << "," << y;
  EXPECT_FALSE(picture_.Behind(screen_));

  screen_.pixels[1 * 4 + 2] = 40;
  screen_.NoteChange(2, 1, 2, 1);
  EXPECT_TRUE(picture_.Behind(screen_));
  host_[0] = 0;  // outside the changed area: left alone
  EXPECT_EQ(Present(), (ScreenRect{2, 1, 2, 1}));
  EXPECT_EQ(host_[1 * 4 + 2], Expected(2, 1));
  EXPECT_EQ(host_[0], 0u);
  EXPECT_TRUE(Present().Empty()) << "nothing changed since";
}

// Each of these can change every pixel's colour, so everything is converted again.
TEST_F(PresentedPictureTest, RegistersSizeOrALostPictureConvertEverything) {
  Present();
  screen_.registers[5] = {1, 2, 3};
  screen_.NoteChange(0, 0, 0, 0);
  EXPECT_EQ(Present(), (ScreenRect{0, 0, 3, 2})) << "a colour register changed";
  EXPECT_EQ(host_[5], PixelOfRegister({1, 2, 3}, PixelOrder::kRgbaBytes));

  picture_.Lose();
  EXPECT_TRUE(picture_.Behind(screen_));
  EXPECT_EQ(Present(), (ScreenRect{0, 0, 3, 2})) << "the host's picture was lost";

  screen_.width = 2;
  screen_.height = 6;
  EXPECT_EQ(Present(), (ScreenRect{0, 0, 1, 5})) << "the screen's size changed";
}

}  // namespace
}  // namespace quelmo

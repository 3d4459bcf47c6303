#include "display/presented_picture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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

TEST(PixelOfDirect, IsTheScreensWordOrItsBytesInCanvasOrder) {
  const std::uint32_t direct = DirectPixel({0x12, 0x34, 0x56});
  EXPECT_EQ(PixelOfDirect(direct, PixelOrder::kArgbWord), 0xFF123456u);
  EXPECT_EQ(PixelOfDirect(direct, PixelOrder::kRgbaBytes), 0xFF563412u);
  // A colour register and the same colour in true colour give the same pixel.
  for (PixelOrder order : {PixelOrder::kArgbWord, PixelOrder::kRgbaBytes}) {
    EXPECT_EQ(PixelOfDirect(DirectPixel(ExpandSixBit(Rgb{32, 16, 1})), order),
              PixelOfRegister({32, 16, 1}, order));
  }
}

// A screen with true-colour pixels shows them as their colours and the others by their
// registers, in either order, and shows the registers again once indexed drawing replaced them.
TEST(PresentedPictureTrueColour, ShowsTrueColoursBesideRegistersUntilDrawnOver) {
  for (PixelOrder order : {PixelOrder::kArgbWord, PixelOrder::kRgbaBytes}) {
    Screen screen;
    screen.width = 40;
    screen.height = 10;
    screen.pixels.assign(400, 3);
    screen.registers[3] = {10, 20, 30};
    screen.direct.assign(400, 0);
    for (int x = 5; x < 35; ++x)
      screen.direct[4 * 40 + x] = DirectPixel({0, 0, static_cast<std::uint8_t>(x)});
    PresentedPicture picture(order);
    std::vector<std::uint32_t> host(400, 0);
    const auto present = [&] {
      for (const ScreenRect& area : picture.TakeStale(screen)) {
        picture.Convert(screen, area, host.data() + area.top * 40 + area.left, 40 * 4);
      }
      picture.MarkPresented(screen);
    };
    const auto expectShown = [&] {
      int wrong = 0;
      for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 40; ++x) {
          const Rgb8 colour = screen.ColourAt(x, y);
          const std::uint32_t expected = PixelOfDirect(DirectPixel(colour), order);
          if (host[static_cast<std::size_t>(y) * 40 + x] != expected) ++wrong;
        }
      }
      EXPECT_EQ(wrong, 0);
    };
    present();
    expectShown();
    EXPECT_EQ(host[4 * 40 + 20], PixelOfDirect(0xFF000014u, order));

    // Indexed drawing over part of the row (as the kernel does it: indices set, words cleared).
    for (int x = 10; x < 20; ++x) {
      screen.direct[4 * 40 + x] = 0;
      screen.pixels[4 * 40 + x] = 3;
    }
    screen.NoteChange(10, 4, 19, 4);
    present();
    expectShown();
    EXPECT_EQ(host[4 * 40 + 15], PixelOfRegister({10, 20, 30}, order));
  }
}

constexpr int kTileW = PresentedPicture::kTileWidth;
constexpr int kTileH = PresentedPicture::kTileHeight;

// A screen of 3 x 3 tiles in colour 0, with colour 5 at one pixel of the middle tile, colour 6
// at one pixel of the top left and the bottom right tiles, colour 7 across the two right tiles
// of the middle row, and register i grey i.
Screen TiledScreen() {
  Screen screen;
  screen.width = 3 * kTileW;
  screen.height = 3 * kTileH;
  screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
  const auto put = [&](int x, int y, std::uint8_t colour) {
    screen.pixels[static_cast<std::size_t>(y) * screen.width + x] = colour;
  };
  put(kTileW + 3, kTileH + 2, 5);
  put(1, 1, 6);
  put(screen.width - 1, screen.height - 1, 6);
  put(kTileW + 10, kTileH + 4, 7);
  put(2 * kTileW + 10, kTileH + 4, 7);
  for (int i = 0; i < 256; ++i) {
    const auto level = static_cast<std::uint8_t>(i & 0x3F);
    screen.registers[i] = {level, level, level};
  }
  return screen;
}

void Paint(Screen& screen, const ScreenRect& area, std::uint8_t colour) {
  for (int y = area.top; y <= area.bottom; ++y)
    for (int x = area.left; x <= area.right; ++x)
      screen.pixels[static_cast<std::size_t>(y) * screen.width + x] = colour;
  screen.NoteChange(area.left, area.top, area.right, area.bottom);
}

void SetRegister(Screen& screen, int index, Rgb colour) {
  screen.registers[index] = colour;
  ++screen.changeCount;
}

ScreenRect Tile(int column, int row) {
  return {column * kTileW, row * kTileH, (column + 1) * kTileW - 1, (row + 1) * kTileH - 1};
}

class PresentedPictureTest : public testing::Test {
 protected:
  // Takes what is stale, converts it into `host_` and marks the screen presented; answers the
  // rectangles converted, top to bottom and left to right.
  std::vector<ScreenRect> Present() {
    const std::span<const ScreenRect> stale = picture_.TakeStale(screen_);
    if (host_.size() != screen_.pixels.size()) host_.assign(screen_.pixels.size(), 0);
    for (const ScreenRect& area : stale) {
      picture_.Convert(screen_, area, host_.data() + area.top * screen_.width + area.left,
                       screen_.width * 4);
    }
    picture_.MarkPresented(screen_);
    std::vector<ScreenRect> areas(stale.begin(), stale.end());
    std::sort(areas.begin(), areas.end(), [](const ScreenRect& a, const ScreenRect& b) {
      return a.top != b.top ? a.top < b.top : a.left < b.left;
    });
    return areas;
  }
  // The host's picture shows every pixel of the screen in its register's colour.
  void ExpectHostShowsScreen() const {
    int wrong = 0;
    for (int y = 0; y < screen_.height; ++y) {
      for (int x = 0; x < screen_.width; ++x) {
        const std::uint32_t expected =
            PixelOfRegister(screen_.registers[screen_.At(x, y)], PixelOrder::kRgbaBytes);
        if (host_[static_cast<std::size_t>(y) * screen_.width + x] != expected) ++wrong;
      }
    }
    EXPECT_EQ(wrong, 0) << "pixels the host's picture shows wrongly";
  }

  Screen screen_ = TiledScreen();
  PresentedPicture picture_{PixelOrder::kRgbaBytes};
  std::vector<std::uint32_t> host_;
};

struct StaleCase {
  const char* name;
  // `present` presents what is stale in between.
  std::function<void(Screen&, PresentedPicture&, const std::function<void()>& present)> change;
  std::vector<ScreenRect> stale;  // top to bottom, left to right
};

class StaleAreaTest : public PresentedPictureTest, public testing::WithParamInterface<StaleCase> {};

TEST_P(StaleAreaTest, ConvertsOnlyWhatChangedAndTheHostShowsTheScreen) {
  const ScreenRect whole{0, 0, screen_.width - 1, screen_.height - 1};
  EXPECT_TRUE(picture_.Behind(screen_)) << "nothing shown yet";
  EXPECT_EQ(Present(), std::vector<ScreenRect>{whole}) << "the first take is everything";
  ExpectHostShowsScreen();
  EXPECT_FALSE(picture_.Behind(screen_));

  GetParam().change(screen_, picture_, [this] { Present(); });
  EXPECT_EQ(Present(), GetParam().stale);
  ExpectHostShowsScreen();
  EXPECT_FALSE(picture_.Behind(screen_));
  EXPECT_TRUE(Present().empty()) << "nothing changed since";
}

const ScreenRect kDrawn{kTileW + 8, kTileH + 2, 2 * kTileW + 4, kTileH + 5};
// Around colour 5's pixel, above colour 7's, inside the middle tile.
const ScreenRect kCut{kTileW + 2, kTileH + 1, kTileW + 5, kTileH + 3};

INSTANTIATE_TEST_SUITE_P(
    Cases, StaleAreaTest,
    testing::Values(
        StaleCase{"NothingChanged", [](Screen&, PresentedPicture&, auto&) {}, {}},
        StaleCase{"DrawingAlone",
                  [](Screen& s, PresentedPicture&, auto&) { Paint(s, kDrawn, 9); },
                  {kDrawn}},
        StaleCase{"RegisterOfAColourOutsideTheDrawnArea",
                  [](Screen& s, PresentedPicture&, auto&) {
                    SetRegister(s, 5, {1, 2, 3});
                  },
                  {Tile(1, 1)}},
        StaleCase{"RegisterOfAColourInTwoTilesApart",
                  [](Screen& s, PresentedPicture&, auto&) {
                    SetRegister(s, 6, {1, 2, 3});
                  },
                  {Tile(0, 0), Tile(2, 2)}},
        StaleCase{"RegisterOfAColourInNeighbouringTilesConvertsThemAsOne",
                  [](Screen& s, PresentedPicture&, auto&) {
                    SetRegister(s, 7, {1, 2, 3});
                  },
                  {{kTileW, kTileH, 3 * kTileW - 1, 2 * kTileH - 1}}},
        StaleCase{"RegisterOfAnUnusedColour",
                  [](Screen& s, PresentedPicture&, auto&) {
                    SetRegister(s, 40, {1, 2, 3});
                  },
                  {}},
        StaleCase{"RegisterChangedAndBackAgain",
                  [](Screen& s, PresentedPicture&, auto&) {
                    const Rgb before = s.registers[5];
                    SetRegister(s, 5, {1, 2, 3});
                    SetRegister(s, 5, before);
                  },
                  {}},
        StaleCase{"RegisterOfAColourOnlyTheDrawingUses",
                  [](Screen& s, PresentedPicture&, auto&) {
                    Paint(s, kDrawn, 9);
                    SetRegister(s, 9, {1, 2, 3});
                  },
                  {kDrawn}},
        // Colour 7 shows in the middle row's right tiles, partly inside the drawn area: those
        // tiles are converted around it.
        StaleCase{"RegisterOfAColourAlsoBesideTheDrawnArea",
                  [](Screen& s, PresentedPicture&, auto&) {
                    const ScreenRect drawn{kTileW + 12, kTileH + 2, kTileW + 20, kTileH + 5};
                    Paint(s, drawn, 7);
                    SetRegister(s, 7, {1, 2, 3});
                  },
                  {{kTileW, kTileH, 3 * kTileW - 1, kTileH + 1},
                   {kTileW, kTileH + 2, kTileW + 11, kTileH + 5},
                   {kTileW + 12, kTileH + 2, kTileW + 20, kTileH + 5},
                   {kTileW + 21, kTileH + 2, 3 * kTileW - 1, kTileH + 5},
                   {kTileW, kTileH + 6, 3 * kTileW - 1, 2 * kTileH - 1}}},
        // The same area drawn again: the tiles around it are known from the last take.
        StaleCase{"RegisterOfAColourBesideTheSameDrawnAreaAgain",
                  [](Screen& s, PresentedPicture&, const std::function<void()>& present) {
                    const ScreenRect drawn{kTileW + 12, kTileH + 2, kTileW + 20, kTileH + 5};
                    Paint(s, drawn, 7);
                    SetRegister(s, 7, {1, 2, 3});
                    present();
                    Paint(s, drawn, 8);
                    SetRegister(s, 7, {4, 5, 6});
                  },
                  {{kTileW, kTileH, 3 * kTileW - 1, kTileH + 1},
                   {kTileW, kTileH + 2, kTileW + 11, kTileH + 5},
                   {kTileW + 12, kTileH + 2, kTileW + 20, kTileH + 5},
                   {kTileW + 21, kTileH + 2, 3 * kTileW - 1, kTileH + 5},
                   {kTileW, kTileH + 6, 3 * kTileW - 1, 2 * kTileH - 1}}},
        // Drawing covered the only pixel of colour 5 at the last present: its tile no longer
        // uses it, so its register is not looked for there.
        StaleCase{"RegisterOfAColourDrawnOverEarlier",
                  [](Screen& s, PresentedPicture&, const std::function<void()>& present) {
                    Paint(s, Tile(1, 1), 9);
                    present();
                    SetRegister(s, 5, {1, 2, 3});
                  },
                  {}},
        // Tiles cut at an area (a picture the host shows apart): a colour inside it converts
        // only the area's tile, and one beside it only what lies outside.
        StaleCase{"RegisterOfAColourInsideACut",
                  [](Screen& s, PresentedPicture& picture, auto&) {
                    picture.CutTilesAt(kCut);
                    SetRegister(s, 5, {1, 2, 3});
                  },
                  {kCut}},
        StaleCase{"RegisterOfAColourBesideACut",
                  [](Screen& s, PresentedPicture& picture, auto&) {
                    picture.CutTilesAt(kCut);
                    SetRegister(s, 7, {1, 2, 3});
                  },
                  {{kCut.right + 1, kCut.bottom + 1, 3 * kTileW - 1, 2 * kTileH - 1}}},
        StaleCase{"ModeSwitchToAnotherSize",
                  [](Screen& s, PresentedPicture&, auto&) {
                    s.width = 2 * kTileW;
                    s.height = 5 * kTileH;
                    s.pixels.assign(static_cast<std::size_t>(s.width) * s.height, 3);
                    s.registers[3] = {1, 2, 3};
                    s.NoteWholeChange();
                  },
                  {{0, 0, 2 * kTileW - 1, 5 * kTileH - 1}}},
        StaleCase{"PictureLost",
                  [](Screen& s, PresentedPicture& picture, auto&) {
                    picture.Lose();
                    SetRegister(s, 5, {1, 2, 3});
                  },
                  {{0, 0, 3 * kTileW - 1, 3 * kTileH - 1}}}),
    [](const testing::TestParamInfo<StaleCase>& info) { return info.param.name; });

// A screen whose size is not a whole number of tiles: the edge tiles end at the screen's edge.
TEST_F(PresentedPictureTest, EdgeTilesStopAtTheScreensEdge) {
  screen_.width = kTileW + 5;
  screen_.height = kTileH + 3;
  screen_.pixels.assign(static_cast<std::size_t>(screen_.width) * screen_.height, 0);
  screen_.pixels.back() = 5;
  Present();
  SetRegister(screen_, 5, {1, 2, 3});
  EXPECT_EQ(Present(),
            (std::vector<ScreenRect>{{kTileW, kTileH, screen_.width - 1, screen_.height - 1}}));
  ExpectHostShowsScreen();
}

// A picture of 4 x 3 blocks of 3 at 10, 6.
constexpr ScaledPicture kBlocks{10, 6, 4, 3, 3};

struct SplitCase {
  const char* name;
  std::vector<ScreenRect> stale;
  ScaledPicture picture;
  std::vector<ScreenRect> screenAreas;
  std::vector<ScreenRect> blockAreas;
};

class SplitAtPictureTest : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitAtPictureTest, OutsideInScreenPixelsInsideInWholeBlocks) {
  std::vector<ScreenRect> screenAreas{{1, 1, 1, 1}}, blockAreas{{2, 2, 2, 2}};
  SplitAtPicture(GetParam().stale, GetParam().picture, screenAreas, blockAreas);
  EXPECT_EQ(screenAreas, GetParam().screenAreas);
  EXPECT_EQ(blockAreas, GetParam().blockAreas);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SplitAtPictureTest,
    testing::Values(SplitCase{"NoPicture",
                              {{0, 0, 30, 20}, {40, 0, 41, 1}},
                              {},
                              {{0, 0, 30, 20}, {40, 0, 41, 1}},
                              {}},
                    SplitCase{"Outside", {{0, 0, 9, 40}}, kBlocks, {{0, 0, 9, 40}}, {}},
                    SplitCase{"TheWholePicture", {{10, 6, 21, 14}}, kBlocks, {}, {{0, 0, 3, 2}}},
                    // Inside, its edges in the middle of blocks: grown to the blocks it touches.
                    SplitCase{"PartOfABlock", {{14, 10, 14, 10}}, kBlocks, {}, {{1, 1, 1, 1}}},
                    SplitCase{"AcrossBlocks", {{12, 8, 16, 12}}, kBlocks, {}, {{0, 0, 2, 2}}},
                    // Over the picture's right and bottom edges: the rest in screen pixels.
                    SplitCase{"OverTheCorner",
                              {{20, 13, 25, 16}},
                              kBlocks,
                              {{20, 15, 25, 16}, {22, 13, 25, 14}},
                              {{3, 2, 3, 2}}},
                    SplitCase{"AroundIt",
                              {{0, 0, 30, 20}},
                              kBlocks,
                              {{0, 0, 30, 5}, {0, 15, 30, 20}, {0, 6, 9, 14}, {22, 6, 30, 14}},
                              {{0, 0, 3, 2}}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return info.param.name; });

// A host scaling as it converts: one pixel of each block (its top left), each as repeat x repeat
// host pixels, for the window's usual factors and any other.
TEST(PresentedPictureBlocks, ConvertsOnePixelOfEachBlockScaledOnTheWay) {
  Screen screen;
  screen.width = 24;
  screen.height = 16;
  screen.pixels.assign(static_cast<std::size_t>(screen.width) * screen.height, 0);
  for (int i = 0; i < 256; ++i) screen.registers[i] = {static_cast<std::uint8_t>(i & 63), 0, 0};
  // Blocks of 3 from 10, 6 whose colour is 10 * block row + block column; the screen's pixels
  // between blocks' first pixels hold colour 63, never to be seen.
  for (int y = 6; y < 15; ++y) {
    for (int x = 10; x < 22; ++x) {
      const bool first = (x - 10) % 3 == 0 && (y - 6) % 3 == 0;
      screen.pixels[static_cast<std::size_t>(y) * screen.width + x] =
          first ? static_cast<std::uint8_t>(10 * ((y - 6) / 3) + (x - 10) / 3) : 63;
    }
  }
  PresentedPicture picture(PixelOrder::kArgbWord);
  picture.TakeStale(screen);
  // Blocks 1 to 3 of rows 1 and 2.
  const ScreenRect area = ScreenAreaOf(kBlocks, {1, 1, 3, 2});
  EXPECT_EQ(area, (ScreenRect{13, 9, 21, 14}));
  for (int repeat : {1, 2, 3, 6}) {
    const int width = 3 * repeat;
    const int height = 2 * repeat;
    // One pixel more on each row, which stays as it is.
    const int pitch = width + 1;
    std::vector<std::uint32_t> target(static_cast<std::size_t>(pitch) * height, 0xEEEEEEEEu);
    picture.Convert(screen, area, target.data(), pitch * 4, 3, repeat);
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < pitch; ++x) {
        const std::uint32_t expected =
            x == width ? 0xEEEEEEEEu
                       : PixelOfRegister(screen.registers[10 * (1 + y / repeat) + 1 + x / repeat],
                                         PixelOrder::kArgbWord);
        ASSERT_EQ(target[static_cast<std::size_t>(y) * pitch + x], expected)
            << "repeat " << repeat << " at " << x << ", " << y;
      }
    }
  }
  // A true-colour pixel at a block's first pixel shows for the whole block, the others as before.
  screen.direct.assign(screen.pixels.size(), 0);
  const std::uint32_t direct = DirectPixel({200, 100, 50});
  screen.direct[static_cast<std::size_t>(12) * screen.width + 16] = direct;  // block 2 of row 2
  std::vector<std::uint32_t> target(6 * 4, 0);
  picture.Convert(screen, area, target.data(), 6 * 4, 3, 2);
  EXPECT_EQ(target[2 * 6 + 2], PixelOfDirect(direct, PixelOrder::kArgbWord));
  EXPECT_EQ(target[3 * 6 + 3], PixelOfDirect(direct, PixelOrder::kArgbWord));
  EXPECT_EQ(target[2 * 6 + 0],
            PixelOfRegister(screen.registers[10 * 2 + 1], PixelOrder::kArgbWord));
}

}  // namespace
}  // namespace quelmo

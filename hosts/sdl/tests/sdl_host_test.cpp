/*
 * Tests the SDL host's pure helpers against tables of cases (the video BIOS answer, which drivers
 * to try, window scale, screen placement, stretch axis and present slot), then the live host on
 * SDL's dummy driver. The fixture hands the host a screen the test owns and changes its mode,
 * palette and pixels between polls. Each PollInput lets the host open or close the window, present
 * and queue keys, and the tests read the results back from the window's surface and the keyboard
 * queue. Presents are held to once a refresh, so a test expecting a new picture sleeps before
 * polling.
 */
#include "hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "display/keyboard.h"
#include "display/presented_picture.h"
#include "runtime/runtime.h"
#include "testing/stop_code.h"

namespace quelmo {
namespace {

// One row of the AnswerForSdlVideo table: what SDL reported and the BIOS answer expected for it.
struct AnswerCase {
  const char* name;
  bool started;
  const char* driver;
  const char* requested;
  int width;
  int height;
  VideoAnswer expected;
};

// A desktop of at least 640 x 480 adds VESA; offscreen reached without being asked for answers
// 0x00 as if video had not started, while offscreen or dummy named in SDL_VIDEODRIVER, in any case
// or anywhere in a list, counts as a display.
const AnswerCase kAnswerCases[] = {
    {"VideoCannotStart", false, "", nullptr, 0, 0, {0x00, false}},
    {"LargeDesktop", true, "x11", nullptr, 1920, 1080, {0x08, true}},
    {"ExactlyVga", true, "x11", nullptr, 640, 480, {0x08, true}},
    {"NarrowDesktop", true, "x11", nullptr, 639, 1080, {0x08, false}},
    {"LowDesktop", true, "wayland", nullptr, 1920, 479, {0x08, false}},
    {"SilentOffscreenFallback", true, "offscreen", nullptr, 1024, 768, {0x00, false}},
    {"FallbackDespiteOtherRequest", true, "offscreen", "x11", 1024, 768, {0x00, false}},
    {"OffscreenOnPurpose", true, "offscreen", "offscreen", 1024, 768, {0x08, true}},
    {"DummyOnPurposeAnyCase", true, "dummy", "DUMMY", 0, 0, {0x08, true}},
    {"DummyInRequestedList", true, "dummy", "x11,dummy", 1024, 768, {0x08, true}},
};

class AnswerTest : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(AnswerTest, AnswersAsTheVideoBios) {
  const AnswerCase& c = GetParam();
  EXPECT_EQ(AnswerForSdlVideo(c.started, c.driver, c.requested, c.width, c.height), c.expected);
}

// Names each instance after its case, so a failure reads as
// AnswerTest.AnswersAsTheVideoBios/LargeDesktop under the Sdl prefix.
INSTANTIATE_TEST_SUITE_P(Sdl, AnswerTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With nothing set, or every value empty, Wayland is left out and "x11,kmsdrm" is tried; an
// explicit driver request or any one way to reach Wayland (display name, socket or runtime folder)
// gives nullptr, leaving SDL's own order.
TEST(VideoDriversToTry, LeavesWaylandOutOnlyWhereItCannotBeReached) {
  EXPECT_STREQ(VideoDriversToTry(nullptr, nullptr, nullptr, nullptr), "x11,kmsdrm");
  EXPECT_STREQ(VideoDriversToTry("", "", "", ""), "x11,kmsdrm");
  EXPECT_EQ(VideoDriversToTry("offscreen", nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(VideoDriversToTry(nullptr, "wayland-0", nullptr, nullptr), nullptr);
  EXPECT_EQ(VideoDriversToTry(nullptr, nullptr, "5", nullptr), nullptr);
  EXPECT_EQ(VideoDriversToTry(nullptr, nullptr, nullptr, "/run/user/1000"), nullptr);
}

TEST(WindowScale, WholeFactorThatFitsTheUsableDesktop) {
  struct Case {
    int width, height, scale;
  };
  // The cases fix the boundary: 1280 x 1000 scales by 2 but 1280 x 999 only by 1, and a desktop
  // smaller than the window, such as 320 x 200, still gets 1.
  for (Case c : {Case{640, 480, 1}, Case{1024, 768, 1}, Case{1920, 1080, 2}, Case{1280, 1040, 2},
                 Case{1280, 999, 1}, Case{1280, 1000, 2}, Case{3840, 2160, 4}, Case{320, 200, 1}}) {
    EXPECT_EQ(WindowScale(c.width, c.height, kWindowModeWidth, kWindowModeHeight), c.scale)
        << c.width << " x " << c.height;
  }
}

TEST(PlaceScreen, CentredAtTheLargestShapeThatFits) {
  struct Case {
    const char* what;
    int windowWidth, windowHeight, width, height, shownHeight;
    bool wholeFactors;
    ScreenPlacement placed;
  };
  // Worked rows: 950 high limits a 640 x 480 screen to 1266 wide, centred at x 7 with scale 0
  // since the factor is not whole; tall pixels put 320 x 200 at 1280 x 960, 32 down in a 1024
  // window; 1500 x 300 shrinks to 1280 x 256 at y 384; 4096 x 3 would shrink below a row, so it
  // keeps 1 row at y 511.
  const Case cases[] = {
      {"the window at twice the screen", 1280, 960, 640, 480, 480, false, {0, 0, 1280, 960, 2}},
      {"a window wider than asked", 1300, 960, 640, 480, 480, false, {10, 0, 1280, 960, 2}},
      {"a window a little short", 1280, 950, 640, 480, 480, false, {7, 0, 1266, 950, 0}},
      {"square pixels, whole factors", 1280, 1024, 320, 240, 240, true, {0, 32, 1280, 960, 4}},
      {"a sprite on a wide desktop", 1920, 1080, 128, 128, 128, true, {448, 28, 1024, 1024, 8}},
      {"tall pixels letterboxed", 1280, 1024, 320, 200, 240, false, {0, 32, 1280, 960, 0}},
      {"tall pixels pillarboxed", 1920, 1080, 320, 200, 240, false, {240, 0, 1440, 1080, 0}},
      {"tall pixels at 4:3", 1024, 768, 320, 200, 240, false, {0, 0, 1024, 768, 0}},
      {"larger than the desktop", 1280, 1024, 1500, 300, 300, true, {0, 384, 1280, 256, 0}},
      {"a thin one keeps a row", 1280, 1024, 4096, 3, 3, true, {0, 511, 1280, 1, 0}},
      {"no window yet", 0, 0, 640, 480, 480, false, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PlaceScreen(c.windowWidth, c.windowHeight, c.width, c.height, c.shownHeight,
                          c.wholeFactors),
              c.placed)
        << c.what;
  }
}

// Where SDL's own stretch takes each pixel of a `size` x 1 row (or column) shown `shown` long.
std::vector<int> SdlStretchSources(int size, int shown, bool across) {
  // Both surfaces are one pixel thick; each source pixel holds its own index as its colour, so
  // after SDL's scaled blit each destination pixel names the source pixel it was taken from.
  SDL_Surface* from = SDL_CreateRGBSurfaceWithFormat(0, across ? size : 1, across ? 1 : size, 32,
                                                     SDL_PIXELFORMAT_RGB888);
  SDL_Surface* to = SDL_CreateRGBSurfaceWithFormat(0, across ? shown : 1, across ? 1 : shown, 32,
                                                   SDL_PIXELFORMAT_RGB888);
  std::vector<int> sources;
  // Creating or blitting failing leaves the vector empty, which every comparison against it then
  // fails on.
  if (from != nullptr && to != nullptr) {
    for (int i = 0; i < size; ++i) {
      // Going down, rows lie pitch bytes apart, so pixel i is at i * pitch / 4 in 32-bit words.
      static_cast<std::uint32_t*>(from->pixels)[across ? i : i * from->pitch / 4] =
          static_cast<std::uint32_t>(i);
    }
    if (SDL_BlitScaled(from, nullptr, to, nullptr) == 0) {
      for (int i = 0; i < shown; ++i) {
        sources.push_back(static_cast<int>(
            static_cast<std::uint32_t*>(to->pixels)[across ? i : i * to->pitch / 4] & 0xFFFFFFu));
      }
    }
  }
  SDL_FreeSurface(from);
  SDL_FreeSurface(to);
  return sources;
}

TEST(StretchAxis, TakesThePixelsSdlsStretchTakes) {
  struct Case {
    int size, shown;
  };
  // The sizes are the stretches the placement cases produce, plus a single pixel enlarged to
  // seven.
  for (const Case c : {Case{320, 1024}, Case{200, 768}, Case{320, 1440}, Case{200, 1080},
                       Case{640, 1266}, Case{480, 950}, Case{320, 1280}, Case{200, 960},
                       Case{1500, 1280}, Case{300, 256}, Case{4096, 1280}, Case{3, 1},
                       Case{1, 7}}) {
    const StretchAxis axis(c.size, c.shown);
    std::vector<int> ours;
    for (int i = 0; i < c.shown; ++i) ours.push_back(axis.SourceOf(i));
    // Checked both across and down, since SDL's stretch is compared separately for each direction.
    for (const bool across : {true, false}) {
      EXPECT_EQ(ours, SdlStretchSources(c.size, c.shown, across))
          << c.size << " to " << c.shown << (across ? " across" : " down");
    }
    // FirstShownOf(source) must be the first shown index whose source is at least `source`, found
    // here by a linear scan; source == size expects shown, one past the end.
    for (int source = 0; source <= c.size; ++source) {
      int first = 0;
      while (first < c.shown && axis.SourceOf(first) < source) ++first;
      ASSERT_EQ(axis.FirstShownOf(source), first) << c.size << " to " << c.shown << ": " << source;
    }
  }
}

TEST(PresentSlot, APictureEachRefreshKeepsTheRefreshesRate) {
  // With a 16,000 ns refresh the cases put the cutoff between 1,500 ns late, still the due
  // refresh, and 4,500 ns late, which counts from the present itself.
  constexpr std::int64_t kRefresh = 16'000;
  struct Case {
    std::int64_t previous, present, slot;
  };
  const Case cases[] = {
      {100'000, 116'000, 116'000},  // exactly when due
      {100'000, 117'500, 116'000},  // shortly after: the time presenting and drawing took
      {100'000, 120'500, 120'500},  // a quarter refresh late or more: counts from now
      {100'000, 124'000, 124'000},  // a picture every one and a half refreshes
      {100'000, 200'000, 200'000},  // after a pause
      {0, 5'000'000, 5'000'000},    // the first present
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PresentSlot(c.previous, c.present, kRefresh), c.slot) << c.present;
  }
}

// The host on SDL's "dummy" driver, presenting a screen the test owns.
class SdlHostTest : public ::testing::Test {
 protected:
  // The driver is set before the host exists so the window it opens uses dummy; the keyboard is
  // cleared so codes from other tests cannot show up.
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    KeyboardClear();
    // The lambda hands the host screen_ by reference on each call, so whatever the test changes
    // between polls is what the host presents.
    host_ = MakeSdlHost([this]() -> Screen& { return screen_; });
    // TearDown ends this before destroying host_, the reverse of the order here.
    hostInUse_.emplace(*host_);
  }
  void TearDown() override {
    hostInUse_.reset();
    host_.reset();
    KeyboardClear();
  }

  // A mode as the graphics kernel starts it: 640 x 480 the window, any other size mode 0 (in tall
  // pixels at 320 x 200).
  void ShowMode(int width, int height) {
    screen_.width = width;
    screen_.height = height;
    // Only the window mode's size stays in a window, and only kMadeForWidth x kMadeForHeight gets
    // tall pixels, as the graphics kernel sets them.
    screen_.fullScreen = width != kWindowModeWidth || height != kWindowModeHeight;
    screen_.pixelAspect = width == kMadeForWidth && height == kMadeForHeight
                              ? PixelAspect::TallSixFifths
                              : PixelAspect::Square;
    // Every pixel starts at register 0, and NoteWholeChange makes the host convert the whole
    // screen on its next present.
    screen_.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    screen_.graphicsShown = true;
    screen_.NoteWholeChange();
  }

  // SDL numbers windows from 1; the host has at most one.
  static SDL_Window* OpenWindow() {
    // Scans the first 4095 IDs and returns whichever window exists.
    for (Uint32 id = 1; id < 4096; ++id) {
      if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
    }
    return nullptr;
  }

  // Polls until the next present is allowed (at most once per refresh).
  void PollAfterRefresh() {
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    host_->PollInput();
  }

  static std::uint32_t WindowPixel(SDL_Window* window, int x, int y) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    EXPECT_NE(surface, nullptr);
    if (surface == nullptr) return 0;
    // Reads the pixel in the surface's own format, BytesPerPixel wide, then rebuilds it as
    // 0xFFRRGGBB so it compares with the expected ARGB values.
    auto* row = static_cast<std::uint8_t*>(surface->pixels) + y * surface->pitch;
    std::uint32_t value = 0;
    std::memcpy(&value, row + x * surface->format->BytesPerPixel, surface->format->BytesPerPixel);
    std::uint8_t r, g, b;
    SDL_GetRGB(value, surface->format, &r, &g, &b);
    return 0xFF000000u | (r << 16) | (g << 8) | b;
  }

  Screen screen_;
  std::unique_ptr<Host> host_;
  std::optional<HostInUse> hostInUse_;
};

TEST_F(SdlHostTest, WindowFollowsGraphicsAndMode) {
  host_->PollInput();
  EXPECT_EQ(OpenWindow(), nullptr) << "no window before graphics is shown";

  ShowMode(640, 480);
  // Registers hold 6-bit components: 63 shows as 0xFF and 32 as 0x82, as the pixel expected at
  // 639, 479 shows.
  screen_.registers[7] = {63, 0, 0};
  screen_.registers[9] = {0, 32, 63};
  screen_.pixels[0] = 7;
  screen_.pixels[479 * 640 + 639] = 9;
  // The first poll with graphics shown opens the window at the mode's size with its first picture.
  host_->PollInput();
  SDL_Window* window = OpenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_STREQ(SDL_GetWindowTitle(window), kWindowTitle);
  EXPECT_EQ(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  int width = 0, height = 0;
  SDL_GetWindowSize(window, &width, &height);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(WindowPixel(window, 0, 0), 0xFFFF0000u);
  EXPECT_EQ(WindowPixel(window, 639, 479), 0xFF0082FFu);
  // Pixel 1, 0 was left at register 0, which is black.
  EXPECT_EQ(WindowPixel(window, 1, 0), 0xFF000000u);

  // Mode 0 fills the desktop, 320 x 200 stretched to 4:3.
  ShowMode(320, 200);
  screen_.registers[255] = {63, 63, 63};
  for (int x = 0; x < 320; ++x) screen_.pixels[100 * 320 + x] = 255;
  PollAfterRefresh();
  window = OpenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN_DESKTOP, 0u);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  // Screen row y covers y/200 to (y+1)/200 of the surface height, so its middle is (2y + 1) * h /
  // 400; on a 768-high surface row 100 gives 385.
  auto middleOfRow = [&](int y) { return (2 * y + 1) * surface->h / 400; };
  EXPECT_EQ(surface->w * 3, surface->h * 4) << "the dummy desktop is 4:3";

  EXPECT_EQ(WindowPixel(window, surface->w / 2, middleOfRow(100)), 0xFFFFFFFFu);
  // Row 98 lies two rows from the white one, clear of it whatever the rounding.
  EXPECT_EQ(WindowPixel(window, surface->w / 2, middleOfRow(98)), 0xFF000000u);

  // Turning graphics off closes the window on the next poll.
  screen_.graphicsShown = false;
  host_->PollInput();
  EXPECT_EQ(OpenWindow(), nullptr) << "text screen again: the window is gone";
}

TEST_F(SdlHostTest, PresentsOnlyWhenTheScreenChanged) {
  ShowMode(640, 480);
  screen_.registers[1] = {63, 63, 63};
  host_->PollInput();
  SDL_Window* window = OpenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(WindowPixel(window, 10, 10), 0xFF000000u);

  // Written with neither NoteChange nor a raised changeCount, so the host sees no change and keeps
  // the old picture.
  screen_.pixels[10 * 640 + 10] = 1;  // changeCount not raised
  PollAfterRefresh();
  EXPECT_EQ(WindowPixel(window, 10, 10), 0xFF000000u);

  screen_.NoteWholeChange();
  PollAfterRefresh();
  EXPECT_EQ(WindowPixel(window, 10, 10), 0xFFFFFFFFu);
}

TEST_F(SdlHostTest, ConvertsTheChangedAreaAndThePixelsOfAChangedColour) {
  ShowMode(640, 480);
  screen_.registers[1] = {63, 63, 63};
  screen_.registers[2] = {0, 0, 63};
  host_->PollInput();
  SDL_Window* window = OpenWindow();
  ASSERT_NE(window, nullptr);

  // The screen's owner names the area it drew in; a pixel outside it is not looked at.
  screen_.pixels[10 * 640 + 10] = 1;
  screen_.pixels[400 * 640 + 500] = 1;
  // The area is left, top, right, bottom, each included, so 10, 10, 10, 10 is the one pixel.
  screen_.NoteChange(10, 10, 10, 10);
  PollAfterRefresh();
  EXPECT_EQ(WindowPixel(window, 10, 10), 0xFFFFFFFFu);
  EXPECT_EQ(WindowPixel(window, 500, 400), 0xFF000000u);

  screen_.pixels[300 * 640 + 600] = 2;
  // Covers 500..600 by 300..400, so both 500, 400 and 600, 300 are converted now.
  screen_.NoteChange(500, 300, 600, 400);
  PollAfterRefresh();
  EXPECT_EQ(WindowPixel(window, 500, 400), 0xFFFFFFFFu);

  // A new colour shows in every pixel of it, far from where anything was drawn since.
  screen_.registers[1] = {0, 63, 0};
  ++screen_.changeCount;
  PollAfterRefresh();
  EXPECT_EQ(WindowPixel(window, 10, 10), 0xFF00FF00u);
  EXPECT_EQ(WindowPixel(window, 500, 400), 0xFF00FF00u);
  EXPECT_EQ(WindowPixel(window, 600, 300), 0xFF0000FFu);
  // Register 0 was never changed, so a pixel still at 0 stays black.
  EXPECT_EQ(WindowPixel(window, 11, 10), 0xFF000000u);
}

// A picture the screen shows at a whole factor is converted one pixel a block, scaled on the way:
// the window shows the screen's pixels all the same, as the picture changes, its
// colours change and other drawing goes over it.
TEST_F(SdlHostTest, APictureAtAWholeFactorShowsAsTheScreenHoldsIt) {
  // Block positions come from ScreenAreaOf, so the test does not depend on how kPicture's numbers
  // lay them out.
  constexpr ScaledPicture kPicture{101, 53, 5, 4, 3};
  ShowMode(640, 480);
  // Red and blue come from the low six bits and green from the high six, so all 256 registers
  // differ and a pixel converted from the wrong register shows.
  for (int i = 0; i < 256; ++i) {
    screen_.registers[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                            static_cast<std::uint8_t>(63 - (i & 63))};
  }
  for (std::size_t i = 0; i < screen_.pixels.size(); ++i) {
    // A repeating background of 7 colours keeps the pixels outside the blocks from being uniform.
    screen_.pixels[i] = static_cast<std::uint8_t>(i % 7);
  }
  const auto paintBlock = [&](int column, int row, std::uint8_t colour) {
    const ScreenRect area = ScreenAreaOf(kPicture, {column, row, column, row});
    for (int y = area.top; y <= area.bottom; ++y) {
      for (int x = area.left; x <= area.right; ++x) screen_.pixels[y * 640 + x] = colour;
    }
    screen_.NoteChange(area.left, area.top, area.right, area.bottom);
  };
  for (int row = 0; row < kPicture.height; ++row) {
    for (int column = 0; column < kPicture.width; ++column) {
      // Each block gets its own colour, 20 + 10 * row + column, distinct for up to ten columns.
      paintBlock(column, row, static_cast<std::uint8_t>(20 + 10 * row + column));
    }
  }
  // Set after painting, and again at 556, since the NoteChange calls over the picture can leave it
  // unknown, as 569 shows for a single pixel.
  screen_.scaled = kPicture;
  const auto expectWindowShowsScreen = [&](SDL_Window* window, const char* step) {
    SDL_Surface* surface = SDL_GetWindowSurface(window);
    ASSERT_NE(surface, nullptr);
    ASSERT_EQ(surface->w, 640) << "the window at its own size";
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
      for (int x = 0; x < 640; ++x) {
        const std::uint32_t expected =
            PixelOfRegister(screen_.registers[screen_.At(x, y)], PixelOrder::kArgbWord);
        // Every pixel is compared but only the first three mismatches of a step are reported.
        if (WindowPixel(window, x, y) != expected && ++wrong <= 3) {
          ADD_FAILURE() << step << ": pixel " << x << ", " << y;
        }
      }
    }
  };
  host_->PollInput();
  SDL_Window* window = OpenWindow();
  ASSERT_NE(window, nullptr);
  expectWindowShowsScreen(window, "first picture");

  paintBlock(2, 1, 200);
  paintBlock(4, 3, 201);
  screen_.scaled = kPicture;
  PollAfterRefresh();
  expectWindowShowsScreen(window, "two blocks changed");

  screen_.registers[200] = {1, 2, 3};
  screen_.registers[3] = {4, 5, 6};
  ++screen_.changeCount;
  PollAfterRefresh();
  expectWindowShowsScreen(window, "colours changed");

  // Drawn over part of the picture: no longer blocks, and the screen says so.
  screen_.pixels[54 * 640 + 102] = 5;
  screen_.NoteChange(102, 54, 102, 54);
  EXPECT_FALSE(screen_.scaled.Known());
  PollAfterRefresh();
  expectWindowShowsScreen(window, "a pixel drawn over the picture");
}

// Tall pixels stretched to the whole 4:3 desktop (by 3.2 across and 3.84 down on SDL's dummy
// one) show what SDL's own stretch of the screen would, as parts of it and its colours change.
TEST_F(SdlHostTest, AStretchedScreenShowsAsSdlWouldStretchIt) {
  ShowMode(320, 200);
  for (int i = 0; i < 256; ++i) {
    screen_.registers[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                            static_cast<std::uint8_t>(63 - (i & 63))};
  }
  for (std::size_t i = 0; i < screen_.pixels.size(); ++i) {
    // The byte wraps, and mixing i with its row number makes neighbouring pixels differ across and
    // down.
    screen_.pixels[i] = static_cast<std::uint8_t>(i * 7 + i / 320);
  }
  host_->PollInput();
  SDL_Window* window = OpenWindow();
  ASSERT_NE(window, nullptr);
  SDL_Surface* surface = SDL_GetWindowSurface(window);
  ASSERT_NE(surface, nullptr);
  // The expected picture is built from SDL's own choice of source pixels for the surface's real
  // size.
  const std::vector<int> columns = SdlStretchSources(320, surface->w, true);
  const std::vector<int> rows = SdlStretchSources(200, surface->h, false);
  ASSERT_EQ(columns.size(), static_cast<std::size_t>(surface->w));
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(surface->h));
  const auto expectWindowShowsScreen = [&](const char* step) {
    int wrong = 0;
    for (int y = 0; y < surface->h; ++y) {
      for (int x = 0; x < surface->w; ++x) {
        const std::uint32_t expected = PixelOfRegister(
            screen_.registers[screen_.At(columns[x], rows[y])], PixelOrder::kArgbWord);
        if (WindowPixel(window, x, y) != expected && ++wrong <= 3) {
          ADD_FAILURE() << step << ": pixel " << x << ", " << y;
        }
      }
    }
  };
  expectWindowShowsScreen("first picture");

  for (int y = 37; y <= 41; ++y) {
    for (int x = 101; x <= 103; ++x) screen_.pixels[y * 320 + x] = 250;
  }
  screen_.pixels[199 * 320 + 319] = 251;
  screen_.NoteChange(101, 37, 103, 41);
  // Two separate areas, one at the last row and column, must both be converted in one present.
  screen_.NoteChange(319, 199, 319, 199);
  PollAfterRefresh();
  expectWindowShowsScreen("two areas drawn");

  screen_.registers[250] = {1, 2, 3};
  screen_.registers[9] = {4, 5, 6};
  ++screen_.changeCount;
  PollAfterRefresh();
  expectWindowShowsScreen("colours changed");
}

TEST_F(SdlHostTest, WindowEventsBecomePcKeys) {
  ShowMode(640, 480);
  host_->PollInput();
  ASSERT_NE(OpenWindow(), nullptr);

  // Pushed straight onto SDL's queue with no modifiers held.
  auto pushKey = [](SDL_Keycode key, SDL_Scancode scancode) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = scancode;
    SDL_PushEvent(&event);
  };
  auto pushText = [](const char* text) {
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    std::strncpy(event.text.text, text, sizeof(event.text.text) - 1);
    SDL_PushEvent(&event);
  };
  pushKey(SDLK_UP, SDL_SCANCODE_UP);
  pushKey(SDLK_p, SDL_SCANCODE_P);
  // The P key gives no codes on key-down and 'p' from its text, so it is queued once; space below
  // is the other way round.
  pushText("p");
  pushKey(SDLK_SPACE, SDL_SCANCODE_SPACE);
  pushText(" ");
  SDL_Event quit{};
  quit.type = SDL_QUIT;
  // Pushed last, yet the expected codes show closing the window queued as ESC ahead of every key.
  SDL_PushEvent(&quit);

  std::vector<std::uint8_t> codes;
  while (KeyWaiting()) codes.push_back(ReadKeyChar());
  // ESC from the quit, then Up's extended pair, then 'p' and ' '.
  EXPECT_EQ(codes, (std::vector<std::uint8_t>{27, 0, 72, 'p', ' '}))
      << "closing the window is ESC ahead of the keys queued";
}

TEST_F(SdlHostTest, WaitForInputEndsWhenAKeyArrives) {
  ShowMode(640, 480);
  host_->PollInput();
  // Pushes ESC from another thread 30 ms in, while the main thread is waiting.
  std::thread typist([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&event);
  });
  auto start = std::chrono::steady_clock::now();
  host_->WaitForInput(5000);
  auto waited = std::chrono::steady_clock::now() - start;
  typist.join();
  // Half the 5000 ms timeout, so a wait that ran to its timeout fails.
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyChar(), 27);
}

TEST_F(SdlHostTest, DelayWaitsAtLeastItsTimeAndEndsOnASignal) {
  auto start = std::chrono::steady_clock::now();
  host_->Delay(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));

  // The handlers let SIGTERM end Delay early; StopCodeOf turns the program's stop into its exit
  // code, expected as 128 + SIGTERM.
  InstallSignalHandlers();
  std::thread sender([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::raise(SIGTERM);
  });
  start = std::chrono::steady_clock::now();
  const int exitCode = testing::StopCodeOf([&] { host_->Delay(5000); }).value_or(-1);
  auto waited = std::chrono::steady_clock::now() - start;
  sender.join();
  EXPECT_EQ(exitCode, 128 + SIGTERM);
  EXPECT_LT(waited, std::chrono::milliseconds(2500));
}

// No fixture here, so the test sets the driver itself; dummy named on purpose answers as VGA with
// VESA, as in the DummyOnPurposeAnyCase row.
TEST(ProbeSdlVideo, DummyDriverOnPurposeIsVgaWithVesa) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  auto bios = ProbeSdlVideo();
  DetectAdapter(*bios);
  EXPECT_EQ(AdapterClass, kAdapterVesa);
}

}  // namespace
}  // namespace quelmo

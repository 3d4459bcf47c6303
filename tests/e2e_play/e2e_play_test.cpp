// The real quelmo in a real X server: it plays in its window, answers keys sent to the window,
// and ends with exit code 0 on ESC or when the window is closed. Each test runs itself again
// inside a fresh Xvfb.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/e2e_play/x_session.h"
#include "tests/e2e_play/xvfb_test.h"

namespace quelmo::e2e {
namespace {

using std::chrono::milliseconds;

constexpr milliseconds kTimeout(15000);
constexpr char kTitle[] = "quelmo.flc - Quelmo";
// The plain backdrop's colour 4, 4, 4 as the window shows it.
constexpr RgbPicture::Pixel kBackdrop{16, 16, 16};

std::string SamplePath() {
  return std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc";
}

#define RUN_INSIDE_XVFB()      \
  if (!InsideXvfb()) {         \
    RerunThisTestInsideXvfb(); \
    return;                    \
  }

class PlayInXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideXvfb()) return;
    for (const char* tool : {"xdotool", "xwd", kRealConvert}) {
      if (!ProgramAvailable(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    // The window must really open, whatever the caller's environment asked of SDL.
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(x_.Connected());
  }

  // Starts quelmo on the sample and waits until it plays in its window, past the loading screen
  // (until a dump passes `playing`).
  void StartPlaying(const std::vector<std::string>& keywords = {},
                    const std::function<bool(const RgbPicture&)>& playing = InWindowDisplay) {
    std::vector<std::string> argv = {QUELMO_BINARY, SamplePath()};
    argv.insert(argv.end(), keywords.begin(), keywords.end());
    player_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(player_->Started());
    auto window = x_.WaitForWindow(kTitle, kTimeout);
    ASSERT_TRUE(window.has_value()) << "no window titled " << kTitle << "; output:\n"
                                    << player_->Output();
    window_ = *window;
    ASSERT_TRUE(WaitFor([&] { return playing(Dump()); })) << "the backdrop never showed";
  }

  bool WaitFor(const std::function<bool()>& condition) {
    return WaitUntil(condition, kTimeout, milliseconds(50));
  }

  RgbPicture Dump() {
    auto picture = DumpWindow(window_);
    return picture ? *picture : RgbPicture{};
  }

  // The 640 x 480 screen in the window, scaled by a whole factor.
  static int Scale(const RgbPicture& picture) { return picture.width / 640; }

  // Backdrop all around, the animation at 170, 150.
  static bool InWindowDisplay(const RgbPicture& picture) {
    const int s = Scale(picture);
    if (s < 1 || picture.height < 480 * s) return false;
    for (auto [x, y] : {std::pair{2, 2},
                        {637, 2},
                        {2, 477},
                        {637, 477},
                        {168, 250},
                        {491, 250},
                        {330, 148},
                        {330, 351}}) {
      if (!(picture.At(x * s, y * s) == kBackdrop)) return false;
    }
    return !(picture.At(330 * s, 250 * s) == kBackdrop);
  }

  // The 320 x 200 picture fills the window: no backdrop where it would be.
  static bool InFullScreenDisplay(const RgbPicture& picture) {
    if (picture.width < 8 || picture.height < 8) return false;
    for (auto [x, y] :
         {std::pair{2, 2}, {picture.width - 3, picture.height - 3}, {picture.width / 2, 4}}) {
      if (picture.At(x, y) == kBackdrop) return false;
    }
    return true;
  }

  // Two dumps a little apart that show the same picture.
  bool HoldsStill() {
    RgbPicture first = Dump();
    std::this_thread::sleep_for(milliseconds(200));
    return !first.rgb.empty() && first.rgb == Dump().rgb;
  }

  bool Changes() {
    RgbPicture first = Dump();
    return WaitUntil([&] { return Dump().rgb != first.rgb; }, kTimeout, milliseconds(30));
  }

  // The animation's place on the 640 x 480 screen: the first column and row that hold more
  // than a few pixels other than the backdrop (the plain backdrop is one colour all over).
  struct Place {
    int x = 0;
    int y = 0;
  };
  static std::optional<Place> ImagePlace(const RgbPicture& picture) {
    const int s = Scale(picture);
    if (s < 1 || picture.height < 480 * s) return std::nullopt;
    auto first = [&](int length, int across, bool columns) -> std::optional<int> {
      for (int i = 0; i < length; ++i) {
        int inked = 0;
        for (int j = 0; j < across; ++j) {
          const auto pixel = columns ? picture.At(i * s, j * s) : picture.At(j * s, i * s);
          if (!(pixel == kBackdrop)) ++inked;
        }
        if (inked > 20) return i;
      }
      return std::nullopt;
    };
    auto x = first(640, 480, true);
    auto y = first(480, 640, false);
    if (!x || !y) return std::nullopt;
    return Place{*x, *y};
  }

  // FLASHING's blank: the animation's area at 170, 150 all in the backdrop's colour, on a grid.
  static bool ShowsBlank(const RgbPicture& picture) {
    const int s = Scale(picture);
    if (s < 1 || picture.height < 480 * s) return false;
    for (int y = 150 + 10; y < 350; y += 30) {
      for (int x = 170 + 10; x < 490; x += 30) {
        if (!(picture.At(x * s, y * s) == kBackdrop)) return false;
      }
    }
    return true;
  }

  XSession x_;
  std::unique_ptr<ChildProcess> player_;
  unsigned long window_ = 0;
};

TEST_F(PlayInXTest, PlaysAnswersKeysAndEndsOnEscape) {
  RUN_INSIDE_XVFB();
  StartPlaying();
  EXPECT_TRUE(Changes()) << "the animation does not move";

  // Slower, faster, maximum: play goes on in the window.
  ASSERT_TRUE(SendKeys(window_, {"Down", "Down", "Up", "plus"}));
  EXPECT_TRUE(Changes());
  EXPECT_TRUE(InWindowDisplay(Dump()));

  ASSERT_TRUE(SendKeys(window_, {"space"}));
  EXPECT_TRUE(WaitFor([this] { return InFullScreenDisplay(Dump()); })) << "SPACE: no full screen";
  ASSERT_TRUE(SendKeys(window_, {"space"}));
  EXPECT_TRUE(WaitFor([this] { return InWindowDisplay(Dump()); })) << "SPACE: no way back";

  ASSERT_TRUE(SendKeys(window_, {"p"}));
  EXPECT_TRUE(WaitFor([this] { return HoldsStill(); })) << "P: play does not pause";
  EXPECT_TRUE(HoldsStill());
  ASSERT_TRUE(SendKeys(window_, {"p"}));
  EXPECT_TRUE(Changes()) << "P: play does not resume";

  // xdotool may fail on the key release: the window is already gone by then.
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(player_->WaitForExit(kTimeout), 0) << player_->Output();
  EXPECT_EQ(player_->Output(), "Flic Opened\n\n");
}

// The blank of FLASHING stays on screen long enough to be seen: grabbed as fast as the server
// gives pictures, some show it and some show a frame.
TEST_F(PlayInXTest, FlashingBlankShowsBetweenFrames) {
  RUN_INSIDE_XVFB();
  StartPlaying({"flashing"}, [](const RgbPicture& picture) {
    return InWindowDisplay(picture) || ShowsBlank(picture);
  });
  int blanks = 0;
  int grabs = 0;
  for (; grabs < 400; ++grabs) {
    auto picture = x_.Grab(window_);
    ASSERT_TRUE(picture.has_value());
    if (ShowsBlank(*picture)) ++blanks;
  }
  RecordProperty("blank_grabs", blanks);
  RecordProperty("grabs", grabs);
  std::printf("FLASHING: %d of %d grabs show the blank\n", blanks, grabs);
  EXPECT_GT(blanks, 0) << "the blank is never seen";
  EXPECT_LT(blanks, grabs) << "the frames are never seen";
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(player_->WaitForExit(kTimeout), 0) << player_->Output();
}

// FLOATER at frame delay 0 plays one pass a display refresh, so the picture drifts a few pixels
// from one presented frame to the next instead of jumping.
TEST_F(PlayInXTest, FloaterDriftsAFewPixelsBetweenPresentedFrames) {
  RUN_INSIDE_XVFB();
  StartPlaying({"floater"}, [](const RgbPicture& picture) {
    return Scale(picture) >= 1 && picture.At(2, 2) == kBackdrop && ImagePlace(picture).has_value();
  });
  // The larger of the two axes' moves between grabs that differ, for each display refresh
  // (60 Hz on Xvfb) that may have passed between them: a busy machine grabs less often, and a
  // grab then sees several presented frames' steps at once.
  constexpr auto kRefresh = std::chrono::microseconds(16'667);
  std::vector<int> moves;
  std::optional<Place> last;
  auto lastGrabStart = std::chrono::steady_clock::now();
  for (int grab = 0; grab < 300; ++grab) {
    const auto grabStart = std::chrono::steady_clock::now();
    auto picture = x_.Grab(window_);
    ASSERT_TRUE(picture.has_value());
    const auto grabEnd = std::chrono::steady_clock::now();
    auto place = ImagePlace(*picture);
    if (!place) continue;
    if (last && (place->x != last->x || place->y != last->y)) {
      const auto refreshes = std::max<long>(
          1, (grabEnd - lastGrabStart + kRefresh - std::chrono::nanoseconds(1)) / kRefresh);
      const int move = std::max(std::abs(place->x - last->x), std::abs(place->y - last->y));
      moves.push_back(static_cast<int>((move + refreshes - 1) / refreshes));
    }
    last = place;
    lastGrabStart = grabStart;
  }
  ASSERT_GE(moves.size(), 10u) << "the picture hardly moves";
  std::sort(moves.begin(), moves.end());
  const int median = moves[moves.size() / 2];
  std::printf("FLOATER: %zu moves, median %d, largest %d pixels\n", moves.size(), median,
              moves.back());
  // A step is 1 to 4 pixels a presented frame.
  EXPECT_LE(median, 4);
  const auto small = std::count_if(moves.begin(), moves.end(), [](int move) { return move <= 8; });
  EXPECT_GE(small * 4, static_cast<long>(moves.size()) * 3) << "largest " << moves.back();
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(player_->WaitForExit(kTimeout), 0) << player_->Output();
}

// Keys arriving faster than play reads them fill the queue and no more: ESC sent behind a burst
// ends play at once rather than after every key before it, and so does closing the window.
TEST_F(PlayInXTest, EscapeAndCloseEndPlayBehindABurstOfKeys) {
  RUN_INSIDE_XVFB();
  for (bool close : {false, true}) {
    SCOPED_TRACE(close ? "closing the window" : "ESC");
    StartPlaying();
    std::vector<std::string> burst(120, "Down");
    if (!close) burst.push_back("Escape");
    SendKeys(window_, burst, 0);
    if (close) {
      ASSERT_TRUE(x_.RequestClose(window_));
    }
    // 120 passes of 26 to 145 ms would take ten seconds.
    EXPECT_EQ(player_->WaitForExit(milliseconds(5000)), 0) << player_->Output();
    EXPECT_TRUE(WaitFor([this] { return !x_.FindWindow(kTitle).has_value(); }));
  }
}

// The window manager's close button ends play like ESC, while playing and while paused.
TEST_F(PlayInXTest, ClosingTheWindowEndsPlay) {
  RUN_INSIDE_XVFB();
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused ? "paused" : "playing");
    StartPlaying();
    const std::string pausedTitle = std::string(kTitle) + " (paused)";
    if (paused) {
      ASSERT_TRUE(SendKeys(window_, {"p"}));
      EXPECT_EQ(x_.WaitForWindow(pausedTitle, kTimeout), window_) << "the title tells the pause";
      ASSERT_TRUE(WaitFor([this] { return HoldsStill(); }));
    }
    ASSERT_TRUE(x_.RequestClose(window_));
    EXPECT_EQ(player_->WaitForExit(kTimeout), 0) << player_->Output();
    EXPECT_TRUE(WaitFor([&] { return !x_.FindWindow(kTitle) && !x_.FindWindow(pausedTitle); }));
  }
}

}  // namespace
}  // namespace quelmo::e2e

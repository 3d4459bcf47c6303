// The real program in a real X server: its window, its pictures, and the ways to end it; and
// the program on a terminal of its own. The window tests run themselves again inside an Xvfb
// and do their work there.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_bytes.h"
#include "testing/temp_dir.h"
#include "tests/e2e_play/on_terminal.h"
#include "tests/e2e_play/x_session.h"
#include "tests/e2e_play/xvfb_test.h"

namespace quelmo::e2e {
namespace {

using namespace std::chrono_literals;

// How long a test waits for a condition before it fails: long, because on a busy machine the
// X server, the window manager and the program may each wait a while for a processor.
constexpr auto kPatience = 30s;

// The window's title once the program shows its first picture.
constexpr char kTitle[] = "tiny.fli - Quelmo";

// This process's own folder for the files it gives the programs it starts: tests run side by
// side in processes of their own, and one must not rewrite a file another's program is reading.
std::string OwnFile(const std::string& name) {
  static const testing::TempDir folder;
  return (folder.path() / name).string();
}

// The picture of the test animation: every pixel colour index kFrameIndex, set to magenta. It
// stays on screen for as long as the program plays, so a test can wait for it however slowly
// the window appears; the backdrops keep to indices far from it.
constexpr std::uint8_t kFrameIndex = 77;
constexpr RgbPicture::Pixel kFrameColour{255, 0, 255};

// Writes a one-frame FLI: a palette chunk giving kFrameIndex its colour and a copy chunk.
std::string WriteTinyFlic(std::uint16_t width = kFlicWidth, std::uint16_t height = kFlicHeight) {
  Bytes chunks;
  AppendChunk(chunks, kChunkColor64,
              {1, 0, kFrameIndex, 1, 63, 0, 63});  // one packet: skip 77, one colour
  AppendChunk(chunks, kChunkFliCopy, Bytes(std::size_t{width} * height, kFrameIndex));
  Bytes file = FlicHeaderBytes(kFliMagic, 1, width, height);
  AppendFrame(file, 2, chunks);
  std::string path = OwnFile("tiny.fli");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// The number of pixels of the test animation's colour.
long FramePixels(const RgbPicture& picture) {
  long count = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) count += picture.At(x, y) == kFrameColour;
  }
  return count;
}

long BlackPixels(const RgbPicture& picture) {
  long count = 0;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) count += picture.At(x, y) == RgbPicture::Pixel{0, 0, 0};
  }
  return count;
}

class WindowEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideXvfb()) {
      outside_ = true;
      if (!ProgramAvailable("xdotool")) GTEST_SKIP() << "xdotool is not installed";
      RerunThisTestInsideXvfb();
      return;
    }
    // The window must really open, whatever the caller's environment asked of SDL.
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(x_.Connected());
  }
  void TearDown() override {
    if (windowManager_ != nullptr) {
      kill(windowManager_->Pid(), SIGTERM);
      windowManager_->WaitForExit(5000ms);
    }
  }

  // Returns once openbox manages windows: it runs its --startup command then. A window mapped
  // while openbox still starts (slow the first time fontconfig builds its cache) can stay
  // unmapped, although openbox has already claimed the screen.
  void StartWindowManager() {
    ASSERT_TRUE(ProgramAvailable("/usr/bin/openbox")) << "openbox is needed for full screen";
    const std::string ready = OwnFile("openbox-ready");
    unlink(ready.c_str());
    windowManager_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"/usr/bin/openbox", "--startup", "touch " + ready});
    ASSERT_TRUE(windowManager_->Started());
    ASSERT_TRUE(WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }, kPatience))
        << "openbox did not finish starting; it said:\n"
        << windowManager_->Output();
    ASSERT_TRUE(x_.WaitForWindowManager(kPatience)) << "openbox said:\n"
                                                    << windowManager_->Output();
  }

  // Starts the program on the test animation and waits for its window, once it shows its
  // first picture (its title turns into "FILE - Quelmo").
  void StartQuelmo(const std::vector<std::string>& keywords, std::uint16_t width = kFlicWidth,
                   std::uint16_t height = kFlicHeight) {
    // Under the sanitizers: D-Bus, which SDL's video start-up uses, keeps a block until exit.
    std::string suppressions = OwnFile("quelmo-lsan.supp");
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    std::vector<std::string> words = {QUELMO_BINARY, WriteTinyFlic(width, height)};
    words.insert(words.end(), keywords.begin(), keywords.end());
    quelmo_ = std::make_unique<ChildProcess>(words);
    ASSERT_TRUE(quelmo_->Started());
    auto window = x_.WaitForWindow(kTitle, kPatience);
    ASSERT_TRUE(window.has_value())
        << "no window titled \"" << kTitle << "\" appeared; the windows there are:\n"
        << x_.WindowList() << "the program said:\n"
        << quelmo_->Output();
    window_ = *window;
  }

  // Grabs the window until it is `width` x `height` with `framePixels` pixels of the picture (or
  // patience runs out). With `screen`, grabs the whole screen instead, and every other pixel
  // must be black.
  void ExpectShowsSoon(int width, int height, long framePixels, const char* what,
                       bool screen = false) {
    RgbPicture last;
    const bool shown = WaitUntil(
        [&] {
          auto picture = x_.Grab(screen ? x_.Root() : window_);
          if (!picture) return false;
          if (picture->width == width && picture->height == height &&
              FramePixels(*picture) == framePixels &&
              (!screen || BlackPixels(*picture) == long{width} * height - framePixels)) {
            return true;
          }
          last = std::move(*picture);
          return false;
        },
        kPatience);
    EXPECT_TRUE(shown) << "the window (" << last.width << " x " << last.height << ") showed "
                       << FramePixels(last) << " pixels of the picture, not " << what;
  }

  bool outside_ = false;  // the run inside Xvfb has given the result
  XSession x_;
  std::unique_ptr<ChildProcess> windowManager_;
  std::unique_ptr<ChildProcess> quelmo_;
  unsigned long window_ = 0;
};

// The loading screen lasts only a second, too short to be sure of catching it on a busy
// machine; its pixels are checked in memory. Here: the window and the picture it keeps.
TEST_F(WindowEndToEnd, WindowShowsThePictureAndEscapeEnds) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({}));
  // 640 x 480 at a factor of 1 on the 1024 x 768 desktop; the 320 x 200 picture inside it.
  ExpectShowsSoon(640, 480, 320 * 200, "320 x 200");
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, CloseButtonEndsLikeEscape) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({}));
  ASSERT_TRUE(x_.RequestClose(window_));
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, FullScreenFillsTheDesktopAtFourToThree) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({"FULLSCREEN"}));
  // 320 x 200 stretched over the whole 1024 x 768 desktop (4:3 itself, so no bars), once the
  // window manager has made the window full screen.
  ExpectShowsSoon(1024, 768, 1024 * 768, "all of the desktop");
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

// Another size keeps square pixels at whole factors: 64 x 64 at 7 times in the window, and full
// screen at 12 times (768 x 768) between black bars on the 1024 x 768 desktop.
TEST_F(WindowEndToEnd, AnotherSizeShowsAtWholeFactorsInTheWindowAndFullScreen) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartWindowManager());
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({}, 64, 64));
  ExpectShowsSoon(640, 480, 448 * 448, "64 x 64 at 7 times");
  SendKeys(window_, {"space"});
  ExpectShowsSoon(1024, 768, 768 * 768, "64 x 64 at 12 times, full screen");
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

// Without a window manager (a kiosk, a bare X session) nobody carries out a request for full
// screen: the program covers the desktop itself, and SPACE still switches.
TEST_F(WindowEndToEnd, FullScreenCoversTheDesktopWithoutAWindowManager) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({"FULLSCREEN"}));
  ExpectShowsSoon(1024, 768, 1024 * 768, "all of the screen", true);
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, AWidePictureShowsWholeBetweenBarsWithoutAWindowManager) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({"FULLSCREEN"}, 4096, 3));
  // Scaled down to the desktop's width: one row of it, black above and below.
  ExpectShowsSoon(1024, 768, 1024, "a 1024-pixel row between black bars", true);
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, SpaceSwitchesToFullScreenAndBackWithoutAWindowManager) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartQuelmo({}, 64, 64));
  ExpectShowsSoon(640, 480, 448 * 448, "64 x 64 at 7 times");
  SendKeys(window_, {"space"});
  ExpectShowsSoon(1024, 768, 768 * 768, "64 x 64 at 12 times between black bars", true);
  SendKeys(window_, {"space"});
  ExpectShowsSoon(640, 480, 448 * 448, "64 x 64 at 7 times, back in the window");
  SendKeys(window_, {"Escape"});
  EXPECT_EQ(quelmo_->WaitForExit(kPatience), std::optional<int>(0));
}

// The program on a terminal of its own (a pseudo-terminal) with SDL's dummy video driver: keys
// typed there play, and every way out leaves the terminal as it was.
TEST(TerminalEndToEnd, EscapeTypedOnTheTerminalEndsAndRestoresIt) {
  OnTerminal player;
  ASSERT_TRUE(player.Begin({{QUELMO_BINARY, WriteTinyFlic()}}));
  ASSERT_TRUE(player.WaitRaw(kPatience)) << "the program never put its terminal into raw mode";
  player.Type("\x1b");
  // The program leaves the terminal as it was before it ends, so watch for that first.
  EXPECT_TRUE(player.WaitAsBefore(kPatience)) << player.Output();
  EXPECT_EQ(player.WaitForExit(kPatience), std::optional<int>(0)) << player.Output();
}

TEST(TerminalEndToEnd, SignalsEndWithTheirCodeAndRestoreTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(OnTerminal&)> send;
    int exitCode;
  };
  const Case cases[] = {
      {"Ctrl-C typed", [](OnTerminal& player) { player.Type("\x03"); }, 128 + SIGINT},
      {"Ctrl-\\ typed", [](OnTerminal& player) { player.Type("\x1c"); }, 128 + SIGQUIT},
      {"SIGTERM", [](OnTerminal& player) { kill(player.Pid(), SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](OnTerminal& player) { kill(player.Pid(), SIGHUP); }, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnTerminal player;
    ASSERT_TRUE(player.Begin({{QUELMO_BINARY, WriteTinyFlic()}}));
    ASSERT_TRUE(player.WaitRaw(kPatience)) << "the program never put its terminal into raw mode";
    c.send(player);
    EXPECT_TRUE(player.WaitAsBefore(kPatience)) << player.Output();
    EXPECT_EQ(player.WaitForExit(kPatience), std::optional<int>(c.exitCode)) << player.Output();
  }
}

}  // namespace
}  // namespace quelmo::e2e

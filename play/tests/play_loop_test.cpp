/*
 * Drives PlayFlic end to end on a fake host. Each test writes a small FLI fixture or opens a
 * shared sample, plays it with a scripted or keyboard command reader, and checks what
 * ScreenAtDelays records at each frame delay: mode, window corner, registers, protected colours
 * and, when copyPixels is set, the screen's pixels. PlayFlicTest owns the FlicFile, its
 * PlayFrames, the PlayerState and the host. Open must run before Play because Open loads the frame
 * list; TearDown removes the written file. The tests cover the frame cycle, the delays, pause,
 * display switching, each effect, and decoding checked against reference hashes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "backdrop/backdrop.h"
#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "play/frame_output.h"
#include "play/picture_place.h"
#include "play/play.h"
#include "testing/frame_hashes.h"
#include "testing/play_test_support.h"
#include "testing/started_modules.h"

namespace quelmo {
namespace {

using namespace testing_support;

// What register 255 must hold while the backdrop or FLASHING protects colour 255.
constexpr Rgb kDarkGrey{4, 4, 4};
// The corner where the plain backdrop places a 320 x 200 picture, so the picture covers x 170 to
// 489 and y 150 to 349 of the 640 x 480 screen.
constexpr int kPlainWindowX = 170;
constexpr int kPlainWindowY = 150;

// The fixture animation: frame 0 sets the palette and draws picture 0, frame 1 draws picture 1,
// frame 2 is black.
Rgb FileColour(int i) {
  // Each component stays below 64, the registers' 6-bit range, so a register can equal it exactly:
  // colour 17 is (17, 51, 46).
  return Rgb{static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>(i * 3 % 64),
             static_cast<std::uint8_t>(63 - i % 64)};
}
std::uint8_t Picture0(int x, int y) {
  // At the probe pixel (1, 0), picture 0 gives 1 and picture 1 gives 3, so a single probe tells
  // which frame is on screen.
  return static_cast<std::uint8_t>(x + 2 * y);
}
std::uint8_t Picture1(int x, int y) {
  return static_cast<std::uint8_t>(3 * x + y);
}

std::vector<Frame> ThreeFrames() {
  return {Frame{Colour64Chunk(FileColour), CopyChunk(Picture0)}, Frame{CopyChunk(Picture1)},
          Frame{BlackChunk()}};
}

// Counts backdrop paints; SetUp sets it back to 0.
int painterCalls = 0;
void CountingPlainPainter(std::int16_t& x, std::int16_t& y, std::string_view name) {
  ++painterCalls;
  PaintPlainBackdrop(x, y, name);
}

std::uint8_t ScreenAt(const DelayRecord& record, int x, int y) {
  // A full-screen record has 320-pixel rows and a window record has 640-pixel rows.
  const int width = record.mode == kMode320x200 ? 320 : 640;
  return record.pixels.at(static_cast<std::size_t>(y) * width + x);
}

// True when every pixel of the 320 x 200 area at x, y has colour `colour`.
bool AreaIs(int x, int y, std::uint8_t colour) {
  const Screen& screen = GfxScreen();
  for (int row = y; row < y + 200; ++row) {
    for (int column = x; column < x + 320; ++column) {
      if (screen.At(column, row) != colour) return false;
    }
  }
  return true;
}

class PlayFlicTest : public testing::StartedModulesTest {
 protected:
  void SetUp() override {
    AdapterClass = kAdapterVesa;
    StartGraphics();
    painterCalls = 0;
    // The fake host stays installed for the whole test; TearDown takes it out before it removes
    // the file.
    hostInUse.emplace(host);
  }
  void TearDown() override {
    hostInUse.reset();
    if (!path.empty()) std::filesystem::remove(path);
  }

  // Every module started afresh, and graphics in `mode`: a new run within one test.
  void RestartInMode(int mode) {
    RestartModules();
    AdapterClass = kAdapterVesa;
    StartGraphics();
    GfxSetMode(mode);
  }

  // Enters the start mode the driver would choose and opens a fixture file with `effects`.
  void Open(EffectSet effects, const std::vector<Frame>& frames = ThreeFrames()) {
    GfxSetMode(effects.Has(Effect::FullScreen) ? kMode320x200 : kMode640x480);
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Parameterised test names contain '/', which would otherwise be read as a directory in the
    // file name.
    std::string fileName = std::string(test->test_suite_name()) + "_" + test->name() + ".fli";
    std::replace(fileName.begin(), fileName.end(), '/', '_');
    path = WriteFli(fileName, frames);
    player.effects = effects;
    ASSERT_TRUE(OpenFlic(flic, path));
    // Loading here builds one record per fixture frame, so PlayFlic finds the frames Loaded.
    ASSERT_EQ(Frames().Load().frames.size(), frames.size());
  }

  // The frames of `flic`, as the driver hands them to PlayFlic (no list until Open built one).
  PlayFrames& Frames() {
    // Made on first use, so a test that never calls Open hands PlayFlic frames with no list.
    if (!playFrames) playFrames.emplace(flic);
    return *playFrames;
  }

  void Play(std::vector<PlayCommand> script, PlayCommandReader reader = CommandScript::Read) {
    CommandScript::Load(std::move(script));
    // PlanPicture works out the picture's layout from the file header and the effects, as the
    // driver does.
    PlayFlic(flic, Frames(), PlanPicture(flic.fileHeader, player.effects), player, reader,
             CountingPlainPainter);
  }

  std::vector<std::uint16_t> Delays() const {
    std::vector<std::uint16_t> delays;
    for (const DelayRecord& record : screens.delays) delays.push_back(record.ms);
    return delays;
  }

  FlicFile flic;
  std::optional<PlayFrames> playFrames;
  PlayerState player;
  testing::FakeHost host;
  ScreenAtDelays screens{host, player};
  std::optional<HostInUse> hostInUse;
  std::string path;
};

// Without Open there is no frame list, so PlayFlic returns before it reads the palette, paints,
// draws random numbers or reads any command; every state the test sets stays as it was.
TEST_F(PlayFlicTest, EmptyFrameListReturnsAtOnceTouchingNothing) {
  GfxSetMode(kMode640x480);
  player.effects = EffectSet{Effect::Floater, Effect::Ghostly, Effect::Flashing};
  player.windowX = 7;
  Palette[3] = Rgb{1, 2, 3};
  const std::uint64_t changesBefore = GfxScreen().changeCount;
  const auto paletteBefore = Palette;

  Play({CmdToggle});

  EXPECT_EQ(CommandScript::reads, 0);
  EXPECT_TRUE(screens.delays.empty());
  EXPECT_EQ(GfxScreen().changeCount, changesBefore);
  EXPECT_EQ(Palette, paletteBefore);
  EXPECT_TRUE(ProtectedColours.none());
  EXPECT_EQ(painterCalls, 0);
  EXPECT_EQ(player.windowX, 7);
  EXPECT_EQ(RandomSeed, 0u);
}

TEST_F(PlayFlicTest, WindowDisplayShowsTheFramesInACircleOverThePlainBackdrop) {
  Open({});
  screens.copyPixels = true;
  Play({CmdNone, CmdNone, CmdNone, CmdNone});

  // PlayFlic stops only on CmdQuit, so a script of four commands gives five passes and five reads,
  // the read after the script giving the quit.
  ASSERT_EQ(screens.delays.size(), 5u);
  // The three frames cycle 0, 1, black, then 0 and 1 again.
  const std::uint8_t expectedProbe[] = {Picture0(1, 0), Picture1(1, 0), 0, Picture0(1, 0),
                                        Picture1(1, 0)};
  for (std::size_t pass = 0; pass < 5; ++pass) {
    const DelayRecord& record = screens.delays[pass];
    SCOPED_TRACE("pass " + std::to_string(pass));
    EXPECT_EQ(record.ms, 25);
    EXPECT_EQ(record.mode, kMode640x480);
    EXPECT_EQ(record.windowX, kPlainWindowX);
    EXPECT_EQ(record.windowY, kPlainWindowY);
    EXPECT_EQ(ScreenAt(record, kPlainWindowX + 1, kPlainWindowY), expectedProbe[pass]);
    EXPECT_EQ(ScreenAt(record, kPlainWindowX - 1, kPlainWindowY), 255) << "backdrop left of it";
    // The backdrop keeps colour 255 protected, so the file's colour 255 never reaches its
    // register, while colour 17 does.
    EXPECT_EQ(record.registers[255], kDarkGrey);
    EXPECT_EQ(record.registers[17], FileColour(17));
    EXPECT_TRUE(record.protectedColours.test(255));
  }
  // Window display paints the backdrop once, at the start.
  EXPECT_EQ(painterCalls, 1);
  EXPECT_EQ(CommandScript::reads, 5);
}

struct DelayCase {
  const char* name;
  EffectSet effects;
  std::vector<PlayCommand> script;
  std::vector<std::uint16_t> expected;
};

class FrameDelayTest : public PlayFlicTest, public ::testing::WithParamInterface<DelayCase> {};

TEST_P(FrameDelayTest, FollowsTheCommands) {
  // One black frame, so every pass shows the same picture and only the delays differ.
  Open(GetParam().effects, {Frame{BlackChunk()}});
  Play(GetParam().script);
  EXPECT_EQ(Delays(), GetParam().expected);
}

// A command acts after its pass's delay, so each delay reflects the commands before it: 25, then
// faster 24, faster 23, slower 24, maximum 0, slower 1. Under FLOATER the start is 0. A pause
// reads on until the next pause and drops the toggle, faster, slower, maximum and none in between,
// so only the faster after it gives 24.
INSTANTIATE_TEST_SUITE_P(
    Scripts, FrameDelayTest,
    ::testing::Values(DelayCase{"StartsAt25", {}, {}, {25}},
                      DelayCase{"FasterSlowerMaximum",
                                {},
                                {CmdFaster, CmdFaster, CmdSlower, CmdMaximum, CmdSlower},
                                {25, 24, 23, 24, 0, 1}},
                      DelayCase{"FasterStopsAtZero",
                                {},
                                {CmdMaximum, CmdFaster, CmdSlower, CmdFaster, CmdFaster},
                                {25, 0, 0, 1, 0, 0}},
                      DelayCase{"FloaterStartsAtZero", {Effect::Floater}, {CmdSlower}, {0, 1}},
                      DelayCase{"PauseDropsEverythingUntilPause",
                                {},
                                {CmdPause, CmdToggle, CmdFaster, CmdSlower, CmdMaximum, CmdNone,
                                 CmdPause, CmdFaster},
                                {25, 25, 24}}),
    [](const ::testing::TestParamInfo<DelayCase>& info) { return std::string(info.param.name); });

TEST_F(PlayFlicTest, TwentyFiveFasterReachZeroAndSlowerStopsAt3000) {
  Open({}, {Frame{BlackChunk()}});
  // 26 fasters then 3002 slowers and a maximum: 3029 commands, then the quit read after them, make
  // 3030 passes.
  std::vector<PlayCommand> script(26, CmdFaster);
  script.insert(script.end(), 3002, CmdSlower);
  script.push_back(CmdMaximum);
  Play(script);

  const auto delays = Delays();
  ASSERT_EQ(delays.size(), 26u + 3002u + 2u);
  EXPECT_EQ(delays[25], 0) << "after 25 faster";
  EXPECT_EQ(delays[26], 0) << "a further faster leaves 0";
  EXPECT_EQ(delays[26 + 2999], 2999);
  EXPECT_EQ(delays[26 + 3000], 3000);
  EXPECT_EQ(delays[26 + 3002], 3000) << "two more slower leave 3000";
  EXPECT_EQ(*std::max_element(delays.begin(), delays.end()), 3000);
  EXPECT_EQ(delays.back(), 0) << "maximum from 3000";
  EXPECT_EQ(player.frameDelay, 0);
}

// Up gives 24 and down gives 25. 'p' pauses, and the reads inside the pause drop 'x', another down
// and the space until 'P'; Esc then quits, giving four delays.
TEST_F(PlayFlicTest, KeysFromTheKeyboardDriveThePlay) {
  Open({}, {Frame{BlackChunk()}});
  KeyboardPushExtended(kScanUp);
  KeyboardPushExtended(kScanDown);
  KeyboardPushChar('p');
  KeyboardPushChar('x');
  KeyboardPushExtended(kScanDown);
  KeyboardPushChar(' ');
  KeyboardPushChar('P');
  KeyboardPushChar(kKeyEsc);
  Play({}, ReadPlayCommand);
  EXPECT_EQ(Delays(), (std::vector<std::uint16_t>{25, 24, 25, 25}));
  EXPECT_EQ(GfxGetMode(), kMode640x480) << "SPACE was dropped in the pause";
}

// The name as the user gave it, not upper-cased as the graphics screen shows it.
TEST_F(PlayFlicTest, WindowTitleNamesTheFileAsGivenAndSaysWhilePlayIsPaused) {
  Open({}, {Frame{BlackChunk()}});
  flic.givenName =
      "flics/\xC3\xBCn\xC3\xAF"
      "code.fli";
  // The first pause sets the paused title and the pause ends on the second pause; the third pause
  // ends on the fourth, so the titles alternate paused and playing twice.
  Play({CmdNone, CmdPause, CmdNone, CmdPause, CmdPause, CmdQuit});
  const std::string paused =
      "\xC3\xBCn\xC3\xAF"
      "code.fli - Quelmo (paused)";
  const std::string playing =
      "\xC3\xBCn\xC3\xAF"
      "code.fli - Quelmo";
  // The directory part is dropped and the rest of the name's bytes are kept as they were given.
  EXPECT_EQ(host.titles, (std::vector<std::string>{paused, playing, paused, playing}));
}

// The quit read inside the pause ends it, yet the pass still draws its flashing bar before the
// loop sees the quit.
TEST_F(PlayFlicTest, QuitInsidePauseEndsAfterTheFlashingBarOfThatPass) {
  Open({Effect::Flashing});
  std::vector<std::uint8_t> probesWhilePaused;
  CommandScript::Load({CmdPause, CmdNone, CmdToggle, CmdQuit, CmdNone});
  CommandScript::onRead = [&] {
    probesWhilePaused.push_back(GfxScreen().At(kPlainWindowX + 1, kPlainWindowY));
  };
  PlayFlic(flic, Frames(), PlanPicture(flic.fileHeader, player.effects), player,
           CommandScript::Read, CountingPlainPainter);

  EXPECT_EQ(screens.delays.size(), 1u);
  // Four reads: the pause itself, then none, toggle and quit inside the pause; the toggle is
  // dropped and the frame stays on screen throughout.
  EXPECT_EQ(probesWhilePaused, std::vector<std::uint8_t>(4, Picture0(1, 0)))
      << "the frame stays visible while paused";
  EXPECT_TRUE(AreaIs(kPlainWindowX, kPlainWindowY, 255)) << "the bar followed the quit";
  EXPECT_EQ(GfxGetMode(), kMode640x480);
}

// The first toggle switches to 320 x 200 at corner 0, 0, where all 256 registers take the file's
// colours; the second switches back, repaints the backdrop and protects 255 again.
TEST_F(PlayFlicTest, SpaceSwitchesToFullScreenAndBack) {
  Open({});
  screens.copyPixels = true;
  Play({CmdToggle, CmdToggle});
  ASSERT_EQ(screens.delays.size(), 3u);

  const DelayRecord& full = screens.delays[1];
  EXPECT_EQ(full.mode, kMode320x200);
  EXPECT_EQ(full.windowX, 0);
  EXPECT_EQ(full.windowY, 0);
  EXPECT_EQ(full.pixels.size(), 64000u);
  EXPECT_EQ(ScreenAt(full, 1, 0), Picture1(1, 0));
  EXPECT_EQ(ScreenAt(full, 319, 199), Picture1(319, 199));
  EXPECT_TRUE(full.protectedColours.none()) << "the backdrop's protection is dropped";
  for (int i = 0; i < 256; ++i) ASSERT_EQ(full.registers[i], FileColour(i)) << "register " << i;

  const DelayRecord& window = screens.delays[2];
  EXPECT_EQ(window.mode, kMode640x480);
  EXPECT_EQ(window.windowX, kPlainWindowX);
  EXPECT_EQ(window.windowY, kPlainWindowY);
  EXPECT_EQ(ScreenAt(window, kPlainWindowX + 1, kPlainWindowY), 0) << "the black frame";
  EXPECT_EQ(ScreenAt(window, 0, 0), 255);
  EXPECT_EQ(ScreenAt(window, 639, 479), 255);
  EXPECT_EQ(window.registers[255], kDarkGrey);
  for (int i = 0; i < 255; ++i) ASSERT_EQ(window.registers[i], FileColour(i)) << "register " << i;
  EXPECT_EQ(painterCalls, 2);
}

// In full screen, ProtectFlashColour keeps only 255 protected and dark, so colour 254 still comes
// from the file and the final bar fills the whole 320 x 200 screen.
TEST_F(PlayFlicTest, SwitchToFullScreenUnderFlashingKeepsColour255DarkAndProtected) {
  Open({Effect::Flashing});
  Play({CmdToggle, CmdNone});
  ASSERT_EQ(screens.delays.size(), 3u);
  for (std::size_t pass = 1; pass < 3; ++pass) {
    const DelayRecord& full = screens.delays[pass];
    EXPECT_EQ(full.mode, kMode320x200);
    EXPECT_EQ(full.registers[255], kDarkGrey);
    EXPECT_EQ(full.registers[254], FileColour(254));
    ColourSet only255;
    only255.set(255);
    EXPECT_EQ(full.protectedColours, only255);
  }
  EXPECT_TRUE(AreaIs(0, 0, 255));
}

// FULLSCREEN ignores every toggle, moves the corner from 33 to 0, paints no backdrop and protects
// nothing.
TEST_F(PlayFlicTest, FullScreenEffectLocksTheDisplay) {
  Open({Effect::FullScreen});
  screens.copyPixels = true;
  player.windowX = 33;
  Play({CmdToggle, CmdToggle, CmdToggle});
  ASSERT_EQ(screens.delays.size(), 4u);
  const std::uint8_t expectedProbe[] = {Picture0(1, 0), Picture1(1, 0), 0, Picture0(1, 0)};
  for (std::size_t pass = 0; pass < 4; ++pass) {
    const DelayRecord& record = screens.delays[pass];
    EXPECT_EQ(record.mode, kMode320x200);
    EXPECT_EQ(record.windowX, 0);
    EXPECT_EQ(record.windowY, 0);
    EXPECT_EQ(ScreenAt(record, 1, 0), expectedProbe[pass]);
    EXPECT_EQ(record.registers[255], FileColour(255)) << "no backdrop protects it";
  }
  EXPECT_EQ(painterCalls, 0);
}

struct FlashCase {
  const char* name;
  EffectSet effects;
  int windowX;
  int windowY;
  bool barAfterLastPass;
};

class FlashingTest : public PlayFlicTest, public ::testing::WithParamInterface<FlashCase> {};

TEST_P(FlashingTest, BlanksTheImageAreaAfterEachDelay) {
  const FlashCase& c = GetParam();
  Open(c.effects);
  std::vector<std::uint8_t> probes;
  // Probes at each delay see the frame, because the bar is drawn only after the delay.
  screens.onDelay = [&](const DelayRecord&) {
    probes.push_back(GfxScreen().At(c.windowX + 1, c.windowY));
  };
  int blankHolds = 0;
  // A hold counts as blank when the whole picture area is colour 255 at that moment.
  host.onHold = [&] { blankHolds += AreaIs(c.windowX, c.windowY, 255) ? 1 : 0; };
  Play({CmdNone});

  EXPECT_EQ(probes, (std::vector<std::uint8_t>{Picture0(1, 0), Picture1(1, 0)}))
      << "each frame is visible during its delay";
  EXPECT_EQ(AreaIs(c.windowX, c.windowY, 255), c.barAfterLastPass);
  const int expectedHolds = c.barAfterLastPass ? 2 : 0;
  // A script of one none gives two passes, and each pass draws its bar and holds it, the last pass
  // included.
  EXPECT_EQ(host.holds, expectedHolds) << "the blank is held once a pass, the last included";
  EXPECT_EQ(blankHolds, expectedHolds) << "what is held is the blank";
  EXPECT_EQ(GfxScreen().registers[255], kDarkGrey);
  EXPECT_TRUE(ProtectedColours.test(255));
}

INSTANTIATE_TEST_SUITE_P(
    Displays, FlashingTest,
    ::testing::Values(FlashCase{"Window", {Effect::Flashing}, kPlainWindowX, kPlainWindowY, true},
                      FlashCase{"FullScreen", {Effect::Flashing, Effect::FullScreen}, 0, 0, true},
                      FlashCase{"WindowWithoutFlashing", {}, kPlainWindowX, kPlainWindowY, false}),
    [](const ::testing::TestParamInfo<FlashCase>& info) { return std::string(info.param.name); });

struct PictureCase {
  const char* name;
  EffectSet effects;
  bool inverted;
  bool pixellated;
};

class PictureTest : public PlayFlicTest, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureTest, ShowsTheFrameAsTheEffectsSay) {
  const PictureCase& c = GetParam();
  Open(c.effects);
  screens.copyPixels = true;
  Play({});
  ASSERT_EQ(screens.delays.size(), 1u);
  const DelayRecord& record = screens.delays[0];
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Under PIXELLATE the expected pixel is the one PixellatedSource picks; under NEGATIVE the
      // put inverts it, so value v shows as 255 - v.
      const SourcePixel from = c.pixellated ? PixellatedSource(x, y) : SourcePixel{x, y};
      std::uint8_t expected = Picture0(from.x, from.y);
      if (c.inverted) expected = static_cast<std::uint8_t>(255 - expected);
      ASSERT_EQ(ScreenAt(record, kPlainWindowX + x, kPlainWindowY + y), expected)
          << "x " << x << " y " << y;
    }
  }
  for (int i = 0; i < 255; ++i) ASSERT_EQ(record.registers[i], FileColour(i)) << "register " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Effects, PictureTest,
    ::testing::Values(PictureCase{"Plain", {}, false, false},
                      PictureCase{"Negative", {Effect::Negative}, true, false},
                      PictureCase{"Pixellate", {Effect::Pixellate}, false, true},
                      PictureCase{
                          "NegativePixellate", {Effect::Negative, Effect::Pixellate}, true, true}),
    [](const ::testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });

// Each drawn frame calls GhostlyPalette, so the greys change every pass. With all indices
// protected, the file's palette chunk updates the Palette but reaches no register; 247 holds the
// file's colour because the Palette was decoded before the greys were made from it.
TEST_F(PlayFlicTest, GhostlyShowsNewGreysEveryFrameAndIgnoresTheFilePalette) {
  Open({Effect::Ghostly});
  const auto defaults = GfxDefaultRegisters();
  Play({CmdNone});
  ASSERT_EQ(screens.delays.size(), 2u);
  for (const DelayRecord& record : screens.delays) {
    for (int i = 1; i <= 245; ++i) ASSERT_TRUE(IsGhostGrey(record.registers[i])) << i;
    EXPECT_EQ(record.registers[246], (Rgb{0, 0, 0}));
    EXPECT_EQ(record.registers[247], FileColour(247)) << "the file's colour, decoded first";
    EXPECT_EQ(record.registers[0], defaults[0]);
    EXPECT_EQ(record.registers[250], defaults[250]) << "the file's palette reaches no register";
    EXPECT_EQ(record.registers[255], kDarkGrey);
    EXPECT_TRUE(record.protectedColours.all());
  }
  EXPECT_NE(screens.delays[0].registers, screens.delays[1].registers);
  EXPECT_EQ(Palette[250], FileColour(250)) << "the palette chunk still updates the Palette";
}

// Under PIXELLATE, DrawFrame makes no greys, so they are made only when play starts and when
// SwitchDisplay runs. Entry 247 was read from the default register before the file was decoded.
TEST_F(PlayFlicTest, GhostlyUnderPixellateMakesGreysOnlyAtStartAndOnSwitches) {
  Open({Effect::Ghostly, Effect::Pixellate});
  const auto defaults = GfxDefaultRegisters();
  Play({CmdNone, CmdToggle, CmdNone});
  ASSERT_EQ(screens.delays.size(), 4u);
  EXPECT_EQ(screens.delays[0].registers, screens.delays[1].registers);
  EXPECT_EQ(screens.delays[0].registers[247], defaults[247]) << "read from the register at start";

  const DelayRecord& full = screens.delays[2];
  EXPECT_EQ(full.mode, kMode320x200);
  EXPECT_NE(full.registers, screens.delays[1].registers);
  for (int i = 1; i <= 245; ++i) ASSERT_TRUE(IsGhostGrey(full.registers[i])) << i;
  // Full screen resets register 255 to its default, and GhostlyPalette does not write 255.
  EXPECT_EQ(full.registers[255], defaults[255]) << "the mode switch reset it; greys leave it";
  EXPECT_TRUE(full.protectedColours.all());
  EXPECT_EQ(screens.delays[3].registers, full.registers);
}

// Pixels outside both rectangles that are not backdrop colour 255.
int StrayPixels(int x1, int y1, int x2, int y2) {
  const Screen& screen = GfxScreen();
  int stray = 0;
  for (int row = 0; row < screen.height; ++row) {
    for (int column = 0; column < screen.width; ++column) {
      const bool inFirst = column >= x1 && column < x1 + 320 && row >= y1 && row < y1 + 200;
      const bool inSecond = column >= x2 && column < x2 + 320 && row >= y2 && row < y2 + 200;
      if (!inFirst && !inSecond && screen.At(column, row) != 255) ++stray;
    }
  }
  return stray;
}

TEST_F(PlayFlicTest, FloaterDriftsBouncesAndLeavesNoTrail) {
  Open({Effect::Floater});
  std::vector<PlayCommand> script(320, CmdNone);
  script.push_back(CmdToggle);
  script.insert(script.end(), 4, CmdNone);
  script.push_back(CmdToggle);
  script.insert(script.end(), 150, CmdNone);

  // Only the last image and the one before it may show outside the backdrop.
  int previousX = kPlainWindowX;
  int previousY = kPlainWindowY;
  std::vector<int> strayByPass;
  screens.onDelay = [&](const DelayRecord& record) {
    // Full-screen passes have no backdrop to leave a trail on.
    if (record.mode != kMode640x480) return;
    strayByPass.push_back(StrayPixels(record.windowX, record.windowY, previousX, previousY));
    previousX = record.windowX;
    previousY = record.windowY;
  };
  Play(script);

  FloaterModel model;
  bool bounced[4] = {};
  // 320 + 1 + 4 + 1 + 150 = 476 commands, plus the quit read, make 477 passes, all at delay 0
  // under FLOATER.
  ASSERT_EQ(screens.delays.size(), script.size() + 1);
  for (std::size_t pass = 0; pass < screens.delays.size(); ++pass) {
    const DelayRecord& record = screens.delays[pass];
    ASSERT_EQ(record.ms, 0);
    ASSERT_EQ(record.mode, model.full ? kMode320x200 : kMode640x480) << "pass " << pass;
    ASSERT_EQ(record.windowX, model.x) << "pass " << pass;
    ASSERT_EQ(record.windowY, model.y) << "pass " << pass;
    bounced[0] |= model.x == 0;
    // 639 - 320 and 479 - 200 give 319 and 279, the bounds FloaterStep clamps the corner to.
    bounced[1] |= model.x == 319;
    bounced[2] |= model.y == 0;
    bounced[3] |= model.y == 279;
    // A toggle takes effect after its own pass, before the model's next step.
    if (pass < script.size() && script[pass] == CmdToggle) model.Toggle();
    model.Step();
  }
  EXPECT_TRUE(bounced[0] && bounced[1] && bounced[2] && bounced[3]) << "every edge reached";
  EXPECT_EQ(RandomSeed, model.random.seed);
  EXPECT_EQ(strayByPass, std::vector<int>(strayByPass.size(), 0));
}

TEST_F(PlayFlicTest, FullScreenPlayShowsThePicturesAnotherDecoderMakes) {
  const auto reference = testing::ReadFrameHashTable();
  if (reference.empty()) GTEST_SKIP() << "no table of reference hashes";
  int played = 0;
  for (const auto& [file, expected] : reference) {
    std::filesystem::path path = std::filesystem::path(QUELMO_SHARED_SAMPLES) / file;
    if (!std::filesystem::exists(path)) path = std::filesystem::path(QUELMO_PROJECT_SAMPLES) / file;
    if (!std::filesystem::exists(path)) continue;
    SCOPED_TRACE(file);
    RestartInMode(kMode320x200);
    FlicFile sample;
    player = PlayerState{.effects = {Effect::FullScreen}};
    ASSERT_TRUE(OpenFlic(sample, path.string()));
    PlayFrames sampleFrames(sample);
    ASSERT_TRUE(sampleFrames.Load().Built());

    std::vector<testing::FrameHashes> shown;
    screens.onDelay = [&](const DelayRecord& record) {
      shown.push_back(testing::HashPicture(GfxScreen().pixels, record.registers));
    };
    // expected.size() - 1 nones, then the quit read, give one pass per expected picture.
    CommandScript::Load(std::vector<PlayCommand>(expected.size() - 1, CmdNone));
    PlayFlic(sample, sampleFrames, PlanPicture(sample.fileHeader, player.effects), player,
             CommandScript::Read, CountingPlainPainter);
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t pass = 0; pass < shown.size(); ++pass) {
      ASSERT_EQ(shown[pass].pixels, expected[pass].pixels) << "pixels of pass " << pass;
      ASSERT_EQ(shown[pass].colours, expected[pass].colours) << "colours of pass " << pass;
    }
    ++played;
  }
  if (played == 0) GTEST_SKIP() << "no samples found";
}

TEST_F(PlayFlicTest, PlaysTheSharedSamplesThroughOneCycleWithEveryEffect) {
  const std::filesystem::path samples = QUELMO_SHARED_SAMPLES;
  if (!std::filesystem::is_directory(samples)) GTEST_SKIP() << "no shared samples";
  const char* files[] = {"battlebuddies_octahedron.fli",
                         "brickblaster-eos306_TEST.FLC",
                         "exult_ext_intro_pil1.flc",
                         "exult_ext_intro_ship1.flc",
                         "kriptok-perdido_Egypt_A25.FLI",
                         "kriptok-perdido_Space_A38.FLI",
                         "pillow_2422.flc",
                         "pillow_a.fli"};
  const EffectSet effectSets[] = {
      {},
      {Effect::Floater, Effect::Pixellate, Effect::Negative, Effect::Ghostly, Effect::Flashing},
      {Effect::FullScreen, Effect::Flashing, Effect::Negative}};
  for (const char* file : files) {
    for (EffectSet effects : effectSets) {
      SCOPED_TRACE(file);
      RestartInMode(effects.Has(Effect::FullScreen) ? kMode320x200 : kMode640x480);
      FlicFile sample;
      player = PlayerState{.effects = effects};
      ASSERT_TRUE(OpenFlic(sample, (samples / file).string()));
      PlayFrames sampleFrames(sample);
      ASSERT_TRUE(sampleFrames.Load().Built());
      const std::size_t count = sampleFrames.FrameCount();
      CommandScript::Load(std::vector<PlayCommand>(count, CmdNone));
      const std::size_t delaysBefore = screens.delays.size();
      PlayFlic(sample, sampleFrames, PlanPicture(sample.fileHeader, player.effects), player,
               CommandScript::Read, CountingPlainPainter);
      // count nones and the quit give count + 1 passes, so play ends with Advance having run count
      // + 1 times from frame 1: five frames leave frame number 2, and a single frame leaves 1.
      EXPECT_EQ(screens.delays.size() - delaysBefore, count + 1);
      EXPECT_EQ(sampleFrames.CurrentFrameNumber(), 1u % count + 1);
    }
  }
}

// Every factor the window takes, on rows shorter and longer than the sixteen pixels scaled at a
// time, against the plain rule: pixel x, y of the scaled picture is x / scale, y / scale of the
// picture's.
TEST(ScalePixels, RepeatsEveryPixelScaleTimesEachWay) {
  for (std::size_t scale = 1; scale <= 9; ++scale) {
    // Widths around 16 cover rows shorter and longer than one run of sixteen scaled pixels, and a
    // row that leaves a remainder.
    for (std::size_t width : {1, 15, 16, 17, 33}) {
      constexpr std::size_t kHeight = 3;
      std::vector<std::uint8_t> source(width * kHeight);
      for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 37);
      const std::size_t shown = width * scale;
      // One byte more than needed, which stays as it is.
      std::vector<std::uint8_t> target(shown * kHeight * scale + 1, 0xEE);
      ScalePixels(source, width, kHeight, scale, target);
      for (std::size_t y = 0; y < kHeight * scale; ++y) {
        for (std::size_t x = 0; x < shown; ++x) {
          ASSERT_EQ(target[y * shown + x], source[y / scale * width + x / scale])
              << "scale " << scale << " width " << width << " at " << x << ", " << y;
        }
      }
      EXPECT_EQ(target.back(), 0xEE) << "scale " << scale << " width " << width;
    }
  }
}

}  // namespace
}  // namespace quelmo

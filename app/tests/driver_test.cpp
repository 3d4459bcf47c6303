#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>

#include "app/command_line.h"
#include "backdrop/backdrop.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"
#include "flic/flic_bytes.h"
#include "flic/palette.h"
#include "play/play.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"
#include "testing/started_modules.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return text;
}

// Two frames, the second with a wrong frame magic.
std::vector<std::uint8_t> BadSecondFrameFli() {
  std::vector<std::uint8_t> file = FlicHeaderBytes(0xAF11, 2);
  std::vector<std::uint8_t> chunk;
  AppendChunk(chunk, kChunkBlack);
  AppendFrame(file, 1, chunk);
  AppendFrame(file, 1, chunk, 0x1234);
  return file;
}

// One frame holding a chunk of a type no decoder knows.
std::vector<std::uint8_t> UnknownChunkFli() {
  std::vector<std::uint8_t> file = FlicHeaderBytes(0xAF11, 1);
  std::vector<std::uint8_t> chunk;
  AppendChunk(chunk, 99);
  AppendFrame(file, 1, chunk);
  return file;
}

const FixedVideoBios kVesa(0x08, true);
const FixedVideoBios kVgaOnly(0x08, false);
const FixedVideoBios kNoDisplay(0x00, false);

class DriverTest : public testing::StartedModulesTest {
 protected:
  void SetUp() override {
    dir_.Write("empty.fli", {});
    dir_.Write("short.fli", std::vector<std::uint8_t>(100, 0));
    dir_.Write("other.fli", FlicHeaderBytes(0x1234, 1));
    dir_.Write("big.flc", FlicHeaderBytes(0xAF12, 1, 640, 480));
    dir_.Write("big.fli", FlicHeaderBytes(0xAF11, 1, 320, 201));
    dir_.Write("anim.fli", BlackFli(2));
    dir_.Write("cut.fli", BadSecondFrameFli());
    dir_.Write("chunk.fli", UnknownChunkFli());
    dir_.Write("folder.fli/inside", {});
  }

  // The path of a file in the test folder, as a user would type it (lower case).
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  int Run(const std::vector<std::string>& args, const VideoBios& bios) {
    testing::ConsoleCapture console;
    int code = RunQuelmo(args, bios);
    output_ = console.Text();
    return code;
  }

  testing::TempDir dir_;
  std::string output_;
};

TEST_F(DriverTest, NoArgumentsShowsOnlyTheUsageScreen) {
  EXPECT_EQ(Run({}, kVesa), 0);
  EXPECT_TRUE(output_.starts_with("           ** QUELMO ** Ver 1A")) << output_;
}

TEST_F(DriverTest, KeywordsAreCheckedBeforeTheAdapter) {
  EXPECT_EQ(Run({Path("missing"), "BOGUS"}, kNoDisplay), 0);
  EXPECT_TRUE(output_.starts_with("           ** QUELMO **")) << output_;
}

TEST_F(DriverTest, TheAdapterIsCheckedBeforeTheFile) {
  EXPECT_EQ(Run({Path("missing"), "floater"}, kNoDisplay), 0);
  EXPECT_EQ(output_, "Need a VGA CARD TO RUN QUELMO, SORRY.\n");
}

struct MessageCase {
  const char* name;
  const char* file;
  const char* expected;  // "%" stands for the upper-cased path as given
  const char* cause;     // of the line on standard error, which names the path as given
};

class DriverMessageTest : public DriverTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DriverMessageTest, PrintsTheMessageAndEndsWithZero) {
  const MessageCase& c = GetParam();
  std::string expected = c.expected;
  if (auto at = expected.find('%'); at != std::string::npos)
    expected.replace(at, 1, Upper(Path(c.file)));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path(c.file)}, kVesa), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: " + Path(c.file) + ": " + c.cause + "\n");
  EXPECT_EQ(output_, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DriverMessageTest,
    ::testing::Values(
        MessageCase{"Missing", "missing.fli", "Error opening FLI file.\n",
                    "No such file or directory"},
        MessageCase{"MissingWithoutExtension", "missing", "Error opening FLI file.\n",
                    "No such file or directory"},
        MessageCase{"Folder", "folder.fli", "Error opening FLI file.\n", "Is a directory"},
        MessageCase{"Empty", "empty.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)"},
        MessageCase{"Short", "short.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)"},
        MessageCase{"OtherMagic", "other.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)"},
        // Three blanks before "In", and the name as parsed right after it.
        MessageCase{"Flc640x480", "big.flc", "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "640 x 480; only 320 x 200 plays"},
        MessageCase{"Fli320x201", "big.fli", "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "320 x 201; only 320 x 200 plays"},
        // The default extension is added for opening but not shown in the message.
        MessageCase{"WithoutExtension", "big", "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "320 x 201; only 320 x 200 plays"},
        // Frame 2's magic is wrong: the frame list stops at it.
        MessageCase{"DamagedFrame", "cut.fli", "Flic Opened\n\nBad Frame in %\n",
                    "frame 2 is damaged"},
        // Frame 1 holds a chunk of an unknown type: decoding stops at it.
        MessageCase{"UnknownChunk", "chunk.fli", "Flic Opened\n\nbad frame in %\n",
                    "frame 1 is damaged"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, WithoutADisplayTheLineOnStandardErrorSaysSo) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"anim.flc"}, kNoDisplay), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: anim.flc: no display to play on (SDL video did not start)\n");
}

TEST_F(DriverTest, ABadDelayShowsTheUsageScreenAndNamesTheOption) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--delay=fast", Path("anim")}, kVesa), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: --delay=fast: the delay is file or 0 to 3000 milliseconds\n");
  EXPECT_TRUE(output_.starts_with("           ** QUELMO **")) << output_;
}

// A name echoed in a message shows its control characters rather than handing them to the
// terminal.
TEST_F(DriverTest, ControlCharactersInTheEchoedNameAreShown) {
  dir_.Write("big\x1b[2J.flc", FlicHeaderBytes(0xAF12, 1, 640, 480));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("big\x1b[2J.flc")}, kVesa), 0);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: " + Path("big") + "\\x1b[2J.flc: 640 x 480; only 320 x 200 plays\n");
  EXPECT_EQ(output_, "Flic Opened\n\nUnsupported FLC resolution   In" + Upper(Path("big")) +
                         "\\x1b[2J.FLC\n");
}

// A long path keeps its end on the loading screen and in the frame messages.
TEST_F(DriverTest, ALongPathShowsTheFileNameBehindACutMark) {
  const std::string longDir(120, 'd');
  dir_.Write(longDir + "/cut.fli", BadSecondFrameFli());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path(longDir + "/cut.fli")}, kVesa), 0);
  ::testing::internal::GetCapturedStderr();
  const std::string shown = "..." + std::string(56, 'D') + "/CUT.FLI";
  ASSERT_EQ(shown.size(), kFlicNameLength);
  EXPECT_EQ(output_, "Flic Opened\n\nBad Frame in " + shown + "\n");
}

TEST_F(DriverTest, OutOfMemoryForTheImage) {
  SetMemoryLimit(kScratchBufferBytes + kFrameImageBytes);
  EXPECT_EQ(Run({Path("anim")}, kVesa), 0);
  EXPECT_EQ(output_, "Not enough memory\n");
}

TEST_F(DriverTest, OutOfMemoryForTheScratchBufferStopsBeforeTheCommandLine) {
  SetMemoryLimit(kScratchBufferBytes - 1);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({}, kVesa), 203);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 203\n");
  EXPECT_EQ(output_, "");
}

// Any allocation may fail, not only the counted ones: the run still ends as a run-time error,
// through the same way out that restores the display and the terminal.
class BiosWithoutMemory : public FixedVideoBios {
 public:
  BiosWithoutMemory() : FixedVideoBios(0x08, true) {}
  DisplayCombination ReadDisplayCombination() const override { throw std::bad_alloc(); }
};

TEST_F(DriverTest, MemoryRunningOutAnywhereIsRuntimeError203) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("anim"), "floater"}, BiosWithoutMemory()), 203);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Runtime error 203\n");
}

TEST_F(DriverTest, PlaysUntilEscapeAndEndsWithZero) {
  KeyboardPushChar(27);
  EXPECT_EQ(Run({Path("anim"), "intv"}, kVesa), 0);
  EXPECT_EQ(output_, "Flic Opened\n\n");
  EXPECT_EQ(TheFlic.name, Upper(Path("anim.fli")).substr(0, kFlicNameLength));
  EXPECT_EQ(ThePlayer.effects, EffectSet{Effect::Intv});
  EXPECT_EQ(CurrentBackdropPainter, &PaintTvBackdrop);
}

TEST_F(DriverTest, ResetModulesLeavesNothingOfARunForTheNext) {
  KeyboardPushChar(27);
  ASSERT_EQ(Run({Path("anim"), "intv", "ghostly", "floater"}, kVesa), 0);
  ASSERT_TRUE(TheFlic.file.IsOpen());
  KeyboardPushChar('x');
  SetMemoryLimit(1);

  ResetModules();

  EXPECT_FALSE(TheFlic.file.IsOpen()) << "the animation's file is closed";
  EXPECT_TRUE(TheFlic.name.empty());
  EXPECT_TRUE(FileName.empty());
  EXPECT_EQ(RandomBelow(100), 0) << "the generator starts again from seed 0";
  EXPECT_EQ(AdapterClass, kAdapterNone);
  EXPECT_TRUE(ProtectedColours.none());
  EXPECT_EQ(Palette, PaletteTable{});
  EXPECT_EQ(CurrentBackdropPainter, &PaintPlainBackdrop);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(FreeMemory(), SIZE_MAX);
}

TEST_F(DriverTest, PlainVgaForcesFullScreenWithoutFloaterOrTelevision) {
  KeyboardPushChar(27);
  EXPECT_EQ(Run({Path("anim"), "INTV", "FLOATER"}, kVgaOnly), 0);
  EXPECT_EQ(ThePlayer.effects, EffectSet{Effect::FullScreen});
  EXPECT_EQ(CurrentBackdropPainter, &PaintPlainBackdrop);
}

}  // namespace
}  // namespace quelmo

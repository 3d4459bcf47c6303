#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <new>

#include "backdrop/backdrop.h"
#include "display/keyboard.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"
#include "testing/flic_bytes.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using testing::FlicHeaderBytes;

std::string Upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return std::toupper(c); });
  return text;
}

const FixedVideoBios kVesa(0x08, true);
const FixedVideoBios kVgaOnly(0x08, false);
const FixedVideoBios kNoDisplay(0x00, false);

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("empty.fli", {});
    dir_.Write("short.fli", std::vector<std::uint8_t>(100, 0));
    dir_.Write("other.fli", FlicHeaderBytes(0x1234, 1));
    dir_.Write("big.flc", FlicHeaderBytes(0xAF12, 1, 640, 480));
    dir_.Write("big.fli", FlicHeaderBytes(0xAF11, 1, 320, 201));
    dir_.Write("anim.fli", testing::BlackFli(2));
    KeyboardClear();
  }
  void TearDown() override {
    SetMemoryLimit(std::nullopt);
    KeyboardClear();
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
};

class DriverMessageTest : public DriverTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DriverMessageTest, PrintsTheMessageAndEndsWithZero) {
  const MessageCase& c = GetParam();
  std::string expected = c.expected;
  if (auto at = expected.find('%'); at != std::string::npos)
    expected.replace(at, 1, Upper(Path(c.file)));
  EXPECT_EQ(Run({Path(c.file)}, kVesa), 0);
  EXPECT_EQ(output_, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DriverMessageTest,
    ::testing::Values(
        MessageCase{"Missing", "missing.fli", "Error opening FLI file.\n"},
        MessageCase{"MissingWithoutExtension", "missing", "Error opening FLI file.\n"},
        MessageCase{"Empty", "empty.fli", "Not a FLIC file\n"},
        MessageCase{"Short", "short.fli", "Not a FLIC file\n"},
        MessageCase{"OtherMagic", "other.fli", "Not a FLIC file\n"},
        // Three blanks before "In", and the name as parsed right after it.
        MessageCase{"Flc640x480", "big.flc", "Flic Opened\n\nUnsupported FLC resolution   In%\n"},
        MessageCase{"Fli320x201", "big.fli", "Flic Opened\n\nUnsupported FLC resolution   In%\n"},
        // The default extension is added for opening but not shown in the message.
        MessageCase{"WithoutExtension", "big",
                    "Flic Opened\n\nUnsupported FLC resolution   In%\n"}),
    [](const auto& info) { return std::string(info.param.name); });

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
  EXPECT_EQ(TheFlic.effects, EffectSet{Effect::Intv});
  EXPECT_EQ(CurrentBackdropPainter, &PaintTvBackdrop);
}

TEST_F(DriverTest, PlainVgaForcesFullScreenWithoutFloaterOrTelevision) {
  KeyboardPushChar(27);
  EXPECT_EQ(Run({Path("anim"), "INTV", "FLOATER"}, kVgaOnly), 0);
  EXPECT_EQ(TheFlic.effects, EffectSet{Effect::FullScreen});
  EXPECT_EQ(CurrentBackdropPainter, &PaintPlainBackdrop);
}

}  // namespace
}  // namespace quelmo

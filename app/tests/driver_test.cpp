#include "app/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "app/command_line.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"
#include "flic/flic_bytes.h"
#include "flic/flic_encoder.h"
#include "flic/palette.h"
#include "play/play.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"
#include "testing/console_capture.h"
#include "testing/fake_host.h"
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

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_.Write("empty.fli", {});
    dir_.Write("short.fli", std::vector<std::uint8_t>(100, 0));
    dir_.Write("other.fli", FlicHeaderBytes(0x1234, 1));
    dir_.Write("big.flc", FlicHeaderBytes(0xAF12, 1, 4097, 4096));
    dir_.Write("big.fli", FlicHeaderBytes(0xAF11, 1, 0, 200));
    // Files of 15, 16 and 24-bit colour play; a depth the format lacks is refused by name.
    std::vector<std::uint8_t> deep = FlicHeaderBytes(0xAF44, 1, 64, 64);
    deep[12] = 12;
    dir_.Write("deep.flc", deep);
    std::vector<std::uint8_t> af43 = FlicHeaderBytes(0xAF43, 1, 320, 200);
    af43[12] = 16;
    dir_.Write("af43.flc", af43);
    dir_.Write("noframes.flc", FlicHeaderBytes(0xAF12, 1, 64, 64));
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

  // Constructed before, and destroyed after, everything else the fixture holds.
  StartedModules modules_;
  testing::TempDir dir_;
  std::string output_;
};

TEST_F(DriverTest, NoArgumentsShowsOnlyTheUsageScreen) {
  EXPECT_EQ(Run({}, kVesa), kExitUsage);
  EXPECT_TRUE(output_.starts_with("           ** QUELMO ** Ver 1A")) << output_;
}

TEST_F(DriverTest, KeywordsAreCheckedBeforeTheAdapter) {
  EXPECT_EQ(Run({Path("missing"), "BOGUS"}, kNoDisplay), kExitUsage);
  EXPECT_TRUE(output_.starts_with("           ** QUELMO **")) << output_;
}

TEST_F(DriverTest, TheAdapterIsCheckedBeforeTheFile) {
  EXPECT_EQ(Run({Path("missing"), "floater"}, kNoDisplay), kExitDisplay);
  EXPECT_EQ(output_, "Need a VGA CARD TO RUN QUELMO, SORRY.\n");
}

struct MessageCase {
  const char* name;
  const char* file;
  const char* expected;  // "%" stands for the upper-cased path as given
  const char* cause;     // of the line on standard error, which names the path as given
  ExitCode exitCode;
};

class DriverMessageTest : public DriverTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(DriverMessageTest, PrintsTheMessageAndEndsWithItsCode) {
  const MessageCase& c = GetParam();
  std::string expected = c.expected;
  if (auto at = expected.find('%'); at != std::string::npos)
    expected.replace(at, 1, Upper(Path(c.file)));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path(c.file)}, kVesa), c.exitCode);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: " + Path(c.file) + ": " + c.cause + "\n");
  EXPECT_EQ(output_, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DriverMessageTest,
    ::testing::Values(
        MessageCase{"Missing", "missing.fli", "Error opening FLI file.\n",
                    "No such file or directory", kExitCannotOpen},
        MessageCase{"MissingWithoutExtension", "missing", "Error opening FLI file.\n",
                    "No such file or directory", kExitCannotOpen},
        MessageCase{"Folder", "folder.fli", "Error opening FLI file.\n", "Is a directory",
                    kExitCannotOpen},
        MessageCase{"Empty", "empty.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)", kExitNotPlayable},
        MessageCase{"Short", "short.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)", kExitNotPlayable},
        MessageCase{"OtherMagic", "other.fli", "Not a FLIC file\n",
                    "not a FLIC file (no FLI or FLC header)", kExitNotPlayable},
        // Three blanks before "In", and the name as parsed right after it: sizes beyond the
        // bound, or 0, and colours of more than 8 bits.
        MessageCase{"FlcBeyondTheBound", "big.flc",
                    "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "picture size 4097 x 4096 is outside 1 x 1 to 4096 x 4096", kExitNotPlayable},
        MessageCase{"FliWidth0", "big.fli", "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "picture size 0 x 200 is outside 1 x 1 to 4096 x 4096", kExitNotPlayable},
        MessageCase{"DeepColourOfADepthTheFormatLacks", "deep.flc",
                    "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "a deep-colour FLIC (magic 0xAF44, depth 12); only depths 15, 16 and 24 are "
                    "defined for "
                    "it",
                    kExitNotPlayable},
        // One game family's 16-bit variant is a FLIC, refused by name (even at 320 x 200).
        MessageCase{
            "DeepColourVariantAf43", "af43.flc",
            "Flic Opened\n\nUnsupported FLC resolution   In%\n",
            "a 16-bit colour FLIC (magic 0xAF43, depth 16); that variant of one game family "
            "is not decoded",
            kExitNotPlayable},
        // The default extension is added for opening but not shown in the message.
        MessageCase{"WithoutExtension", "big", "Flic Opened\n\nUnsupported FLC resolution   In%\n",
                    "picture size 0 x 200 is outside 1 x 1 to 4096 x 4096", kExitNotPlayable},
        // Another size with no frame to decode: the frame list stops at its first frame.
        MessageCase{"OtherSizeWithoutFrames", "noframes.flc", "Flic Opened\n\nBad Frame in %\n",
                    "frame 1 is damaged", kExitNotPlayable},
        // Frame 2's magic is wrong: the frame list stops at it.
        MessageCase{"DamagedFrame", "cut.fli", "Flic Opened\n\nBad Frame in %\n",
                    "frame 2 is damaged", kExitNotPlayable},
        // Frame 1 holds a chunk of an unknown type: decoding stops at it.
        MessageCase{"UnknownChunk", "chunk.fli", "Flic Opened\n\nbad frame in %\n",
                    "frame 1 is damaged", kExitNotPlayable}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DriverTest, WithoutADisplayTheLineOnStandardErrorSaysSo) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"anim.flc"}, kNoDisplay), kExitDisplay);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: anim.flc: no display to play on (SDL video did not start)\n");
}

TEST_F(DriverTest, ABadDelayShowsTheUsageScreenAndNamesTheOption) {
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({"--delay=fast", Path("anim")}, kVesa), kExitUsage);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: --delay=fast: the delay is file or 0 to 3000 milliseconds\n");
  EXPECT_TRUE(output_.starts_with("           ** QUELMO **")) << output_;
}

// A name echoed in a message shows its control characters rather than handing them to the
// terminal.
TEST_F(DriverTest, ControlCharactersInTheEchoedNameAreShown) {
  dir_.Write("big\x1b[2J.flc", FlicHeaderBytes(0xAF12, 1, 5000, 480));
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("big\x1b[2J.flc")}, kVesa), kExitNotPlayable);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "quelmo: " + Path("big") +
                "\\x1b[2J.flc: picture size 5000 x 480 is outside 1 x 1 to 4096 x 4096\n");
  EXPECT_EQ(output_, "Flic Opened\n\nUnsupported FLC resolution   In" + Upper(Path("big")) +
                         "\\x1b[2J.FLC\n");
}

// A long path keeps its end on the loading screen and in the frame messages.
TEST_F(DriverTest, ALongPathShowsTheFileNameBehindACutMark) {
  const std::string longDir(120, 'd');
  dir_.Write(longDir + "/cut.fli", BadSecondFrameFli());
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path(longDir + "/cut.fli")}, kVesa), kExitNotPlayable);
  ::testing::internal::GetCapturedStderr();
  const std::string shown = "..." + std::string(56, 'D') + "/CUT.FLI";
  ASSERT_EQ(shown.size(), kFlicNameLength);
  EXPECT_EQ(output_, "Flic Opened\n\nBad Frame in " + shown + "\n");
}

TEST_F(DriverTest, OutOfMemoryForTheImage) {
  SetMemoryLimit(kScratchBufferBytes + kFrameImageBytes);
  EXPECT_EQ(Run({Path("anim")}, kVesa), kExitHeapOverflow);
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
  // The television backdrop placed the picture on its screen.
  EXPECT_EQ(ThePlayer.windowX, 104);
  EXPECT_EQ(ThePlayer.windowY, 146);
}

// The window's title keeps the name as given; the graphics screen shows it upper-cased.
TEST_F(DriverTest, TheWindowTitleNamesTheFileAsGiven) {
  testing::FakeHost host;
  const std::string name =
      "\xC3\x9Cn\xC3\xAF"
      "code N\xC3\xA4me.flc";  // ÜnïCODE Näme.flc
  dir_.Write(name, BlackFli(2));
  KeyboardPushChar(27);
  int code = -1;
  {
    HostInUse hostInUse(host);
    code = Run({Path(name)}, kVesa);
  }
  EXPECT_EQ(code, kExitSuccess);
  ASSERT_FALSE(host.titles.empty());
  EXPECT_EQ(host.titles.front(), name + " - Quelmo");
  EXPECT_TRUE(
      TheFlic.name.ends_with("/\xC3\x9CN\xC3\xAF"
                             "CODE N\xC3\xA4ME.FLC"))
      << TheFlic.name;
}

// A name that is a regular file exactly is that file, whatever sits beside it (as a file
// manager names it); only a name that is none is upper-cased, given ".FLI" and looked for without
// regard to letter case. The file that must not be taken is not a FLIC.
TEST_F(DriverTest, ANameThatIsAFileIsThatFileElseItIsLookedForAsBefore) {
  const std::vector<std::uint8_t> anim = BlackFli(2);
  const std::vector<std::uint8_t> notFlic(200, 'x');
  struct Case {
    const char* given;
    std::vector<std::pair<const char*, const std::vector<std::uint8_t>*>> files;
    const char* shown;  // the name on the loading screen, after the folder
  };
  const Case cases[] = {
      {"clip.flc", {{"clip.flc", &anim}, {"CLIP.FLC", &notFlic}}, "CLIP.FLC"},
      {"movie", {{"movie", &anim}, {"movie.fli", &notFlic}}, "MOVIE"},
      {"alone", {{"alone", &anim}}, "ALONE"},
      // No file of the name: the program's own search.
      {"upper", {{"UPPER.FLI", &anim}}, "UPPER.FLI"},
      {"Mixed.flc", {{"mixed.FLC", &anim}}, "MIXED.FLC"},
      {"v1.0/quelmo", {{"V1.0/QUELMO.FLI", &anim}}, "V1.0/QUELMO.FLI"},
      // A folder is no file: looked for as FOLDER.FLI.
      {"folder", {{"folder/inside", &notFlic}, {"FOLDER.FLI", &anim}}, "FOLDER.FLI"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    const testing::TempDir dir;
    for (const auto& [name, bytes] : c.files) dir.Write(name, *bytes);
    const std::string folder = dir.path().string() + "/";
    KeyboardPushChar(27);
    EXPECT_EQ(Run({folder + c.given}, kVesa), kExitSuccess) << output_;
    EXPECT_EQ(TheFlic.name, KeepTextEnd(Upper(folder) + c.shown, kFlicNameLength));
  }
}

// A failure's cause goes to the host too, which shows it where standard error is not seen;
// play that ends well shows nothing.
TEST_F(DriverTest, TheHostIsToldTheCauseOfAFailure) {
  testing::FakeHost host;
  const HostInUse hostInUse(host);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(Run({Path("missing.flc")}, kVesa), kExitCannotOpen);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(host.failures,
            std::vector<std::string>{Path("missing.flc") + ": No such file or directory"});

  host.failures.clear();
  KeyboardPushChar(27);
  EXPECT_EQ(Run({Path("anim")}, kVesa), kExitSuccess);
  EXPECT_TRUE(host.failures.empty());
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
  EXPECT_EQ(ThePlayer.effects, EffectSet{});
  EXPECT_EQ(ThePlayer.windowX, 0);
  EXPECT_EQ(ThePlayer.windowY, 0);
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(FreeMemory(), SIZE_MAX);
}

// Full screen shows the loading screen at 320 x 200, where its text is readable, and then the
// picture at its own size.
TEST_F(DriverTest, FullScreenLoadsAt320x200AndPlaysAtThePicturesSize) {
  dir_.Write("wide.flc", PlainColourFlc(4096, 3, 2));
  testing::FakeHost host;
  std::vector<std::pair<int, int>> sizes;
  host.onDelay = [&](std::uint16_t) {
    sizes.emplace_back(GfxScreen().width, GfxScreen().height);
    if (sizes.size() == 2) KeyboardPushChar(27);
  };
  {
    HostInUse hostInUse(host);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(Run({Path("wide.flc"), "fullscreen"}, kVesa), kExitSuccess);
    ::testing::internal::GetCapturedStderr();
  }
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_EQ(sizes[0], std::make_pair(320, 200)) << "the loading screen";
  EXPECT_EQ(sizes[1], std::make_pair(4096, 3)) << "the first picture";
}

TEST(FileSpeedHint, OnlyBeyondTwiceOrHalfTheDelayInForce) {
  struct Case {
    std::uint64_t asked;
    std::int32_t played;
    bool hint;
  };
  for (const Case& c :
       {Case{50, 25, false}, Case{51, 25, true}, Case{13, 25, false}, Case{12, 25, true},
        Case{71, 0, true}, Case{0, 25, false}, Case{0, 0, false}, Case{100000, 3000, true}}) {
    const std::string hint = FileSpeedHint(c.asked, c.played);
    EXPECT_EQ(!hint.empty(), c.hint) << c.asked << " ms against " << c.played << ": " << hint;
    if (c.hint) {
      EXPECT_EQ(hint, "the file asks for " + std::to_string(c.asked) + " ms a frame and plays at " +
                          std::to_string(c.played) + " ms; --delay=file plays it at its own speed");
    }
  }
}

// The desktop program takes its default delay from the configuration file; the tools that run
// the player inside read none, and say nothing of the file's speed.
TEST_F(DriverTest, TheDesktopProgramReadsTheConfigurationFile) {
  Bytes slow = BlackFli(2);
  SetWord(slow, 16, 5);  // 71 ms
  dir_.Write("slow.fli", slow);
  dir_.Write("config/quelmo/quelmo.conf",
             {'-', '-', 'd', 'e', 'l', 'a', 'y', '=', 'f', 'i', 'l', 'e', '\n'});
  const char* previous = std::getenv("XDG_CONFIG_HOME");
  const std::string kept = previous != nullptr ? previous : "";
  setenv("XDG_CONFIG_HOME", Path("config").c_str(), 1);
  struct RunCase {
    PlayerFront front;
    std::vector<std::string> args;
    std::int32_t delay;
    std::string err;
  };
  const std::string hint = "quelmo: " + Path("slow.fli") +
                           ": the file asks for 71 ms a frame and plays at 0 ms; --delay=file "
                           "plays it at its own speed\n";
  for (const RunCase& c :
       {RunCase{PlayerFront::Desktop, {Path("slow.fli")}, 71, ""},
        RunCase{PlayerFront::Desktop,
                {"--delay=7", Path("slow.fli")},
                7,
                "quelmo: " + Path("slow.fli") +
                    ": the file asks for 71 ms a frame and plays at 7 ms; "
                    "--delay=file plays it at its own speed\n"},
        RunCase{PlayerFront::Desktop, {"--no-config", Path("slow.fli"), "floater"}, 0, hint},
        RunCase{PlayerFront::Embedded, {Path("slow.fli")}, 25, ""}}) {
    KeyboardPushChar(27);
    ::testing::internal::CaptureStderr();
    testing::ConsoleCapture console;
    EXPECT_EQ(RunQuelmo(c.args, kVesa, c.front), kExitSuccess);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.args.front();
    EXPECT_EQ(ThePlayer.frameDelay, c.delay) << c.args.front();
  }
  if (previous != nullptr) {
    setenv("XDG_CONFIG_HOME", kept.c_str(), 1);
  } else {
    unsetenv("XDG_CONFIG_HOME");
  }
}

TEST_F(DriverTest, PlainVgaForcesFullScreenWithoutFloaterOrTelevision) {
  KeyboardPushChar(27);
  EXPECT_EQ(Run({Path("anim"), "INTV", "FLOATER"}, kVgaOnly), 0);
  EXPECT_EQ(ThePlayer.effects, EffectSet{Effect::FullScreen});
  // No backdrop: the picture stands at the screen's corner.
  EXPECT_EQ(ThePlayer.windowX, 0);
  EXPECT_EQ(ThePlayer.windowY, 0);
}

}  // namespace
}  // namespace quelmo

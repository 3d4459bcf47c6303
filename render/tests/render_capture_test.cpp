// Scripted runs of the whole program through the capture host: what each wait shows, which
// keys do what, and the pictures of the effects.
#include "render/render_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "display/adapter.h"
#include "flic/flic_encoder.h"
#include "render/png_image.h"
#include "render/render_tool.h"
#include "testing/console_capture.h"
#include "testing/floater_model.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

// Where the window display is expected to put the image's top left corner inside the 640 by 480
// screen; the floater and full-screen runs place it elsewhere.
constexpr int kImageX = 170;
constexpr int kImageY = 150;
// The fixture file holds this many records. PictureOfPass wraps with it, so pass 4 shows picture 0
// again.
constexpr int kPictures = 3;
// The file's colour 255 is red: the backdrop must keep its own dark grey there.
constexpr Rgb kFileColour255{63, 0, 0};
// Six-bit register values, as the captures hold them. The tool's PNG widens 4 to 16, which is why
// the PNG test expects 16, 16, 16.
constexpr Rgb kBackdropGrey{4, 4, 4};

// Builds the six-bit palette shared by every picture of the fixture. Each component is reduced
// modulo 64 so it stays within 0 to 63.
PictureColours FixtureColours() {
  PictureColours colours{};
  for (int i = 0; i < 256; ++i) {
    // Worked value: i = 1 gives {1, 3, 254 % 64 = 62}, which is what the tests compare register 1
    // against.
    colours[i] = {static_cast<std::uint8_t>(i % 64), static_cast<std::uint8_t>((i * 3) % 64),
                  static_cast<std::uint8_t>((255 - i) % 64)};
  }
  // Overwritten last, so index 255 is the only entry that breaks the formula; a red here makes any
  // leak of the file's colour into the backdrop visible.
  colours[255] = kFileColour255;
  return colours;
}

// Every index appears, in runs of four across (so that a frame fits the player's buffer), and
// the pictures differ.
std::uint8_t FixturePixel(int picture, int x, int y) {
  // The cast keeps the low eight bits, so large rows wrap around. Worked values for picture 0, row
  // 0: x = 0 to 3 all give 0 and x = 4 gives 1. Picture 1 at 0,0 gives 37.
  return static_cast<std::uint8_t>(x / 4 + 3 * y + 37 * picture);
}

// One record per picture (the ring frame is not one): pass p shows this picture.
int PictureOfPass(int pass) {
  // Pass numbers start at 1 because capture 1 is the loading screen. Pass 1 gives picture 0, pass
  // 3 gives picture 2, and pass 4 wraps back to picture 0.
  return (pass - 1) % kPictures;
}

// Encodes kPictures full pictures, each with the fixture palette and every pixel filled from
// FixturePixel. Callers that test the file's speed field pass their own encoder options.
std::vector<std::uint8_t> FixtureFile(const FlicEncodeOptions& options = {}) {
  std::vector<FlicPicture> pictures(kPictures);
  for (int k = 0; k < kPictures; ++k) {
    pictures[k].palette = FixtureColours();
    pictures[k].pixels.resize(kFramePixelCount);
    for (int y = 0; y < kFlicHeight; ++y) {
      for (int x = 0; x < kFlicWidth; ++x) {
        // Row-major, with the offset computed in std::size_t. At and the pixellate checks read
        // back with the same layout.
        pictures[k].pixels[static_cast<std::size_t>(y) * kFlicWidth + x] = FixturePixel(k, x, y);
      }
    }
  }
  return EncodeFlic(pictures, options);
}

class RenderTest : public ::testing::Test {
 protected:
  // Each test gets the fixture written afresh into its own temporary directory; file_ keeps the
  // path and becomes the first word of every Setup.
  void SetUp() override { file_ = dir_.Write("anim.flc", FixtureFile()); }

  // The file is always the first word and the keywords follow it. A null limit leaves the run to
  // its own end. The adapter class defaults to 0, the same value as kVesa below.
  RenderSetup Setup(std::vector<std::string> keywords, std::optional<int> limit = std::nullopt,
                    std::string_view keys = "", std::uint8_t adapterClass = 0) const {
    RenderSetup setup;
    setup.words = {file_};
    setup.words.insert(setup.words.end(), keywords.begin(), keywords.end());
    setup.captureLimit = limit;
    auto script = ParseKeyScript(keys);
    // EXPECT rather than ASSERT, since gtest's fatal assertions cannot be used in a function that
    // returns a value. A bad script is reported, and the run then goes ahead with no keys.
    EXPECT_TRUE(script.has_value()) << keys;
    if (script) setup.keys = *script;
    setup.adapterClass = adapterClass;
    return setup;
  }

  // Runs the program while the console is captured, so its printed text lands in console_ instead
  // of the test log. The outcome is written to outcome_ for the caller to check.
  std::vector<Capture> Collect(const RenderSetup& setup) {
    testing::ConsoleCapture console;
    auto captures = RenderRunCollect(setup, &outcome_);
    // Read while the capture object still lives; the text is gone once it leaves scope at the end
    // of the method.
    console_ = console.Text();
    return captures;
  }

  testing::TempDir dir_;
  std::string file_;
  RenderOutcome outcome_;
  std::string console_;
};

// ---------------------------------------------------------------------------------------------
// Key scripts.

struct KeyScriptCase {
  const char* name;
  const char* text;
  bool valid;
  // The keys expected when the text parses; ignored for invalid cases.
  std::vector<ScriptedKey> keys;
};
// Lets gtest name a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const KeyScriptCase& c, std::ostream* os) {
  *os << c.name;
}

class KeyScriptTest : public ::testing::TestWithParam<KeyScriptCase> {};

TEST_P(KeyScriptTest, Parses) {
  const KeyScriptCase& c = GetParam();
  auto keys = ParseKeyScript(c.text);
  // Validity is checked first, and the key list is compared only for texts that parse.
  ASSERT_EQ(keys.has_value(), c.valid) << c.text;
  if (c.valid) {
    EXPECT_EQ(*keys, c.keys);
  }
}

// Worked value: "UP@3" becomes key {0, 72} at pass 3, an extended key given as a zero followed by
// its code. "@@2" and ",@3" show that the single character in front of the final '@' is taken as
// the key, even when it is a separator.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyScriptTest,
    ::testing::Values(
        KeyScriptCase{"Empty", "", true, {}},
        KeyScriptCase{"Names",
                      "ESC@1,SPACE@2,UP@3,DOWN@4,PLUS@5",
                      true,
                      {{{27}, 1}, {{' '}, 2}, {{0, 72}, 3}, {{0, 80}, 4}, {{'+'}, 5}}},
        KeyScriptCase{"NamesInAnyCase", "esc@1,Up@2", true, {{{27}, 1}, {{0, 72}, 2}}},
        KeyScriptCase{"CharactersAsTyped",
                      "P@1,p@1,m@12,=@3",
                      true,
                      {{{'P'}, 1}, {{'p'}, 1}, {{'m'}, 12}, {{'='}, 3}}},
        KeyScriptCase{"SeparatorsAsKeys", "@@2,,@3", true, {{{'@'}, 2}, {{','}, 3}}},
        KeyScriptCase{"NoPass", "ESC", false, {}}, KeyScriptCase{"EmptyPass", "ESC@", false, {}},
        KeyScriptCase{"PassZero", "ESC@0", false, {}},
        KeyScriptCase{"PassNotANumber", "P@x", false, {}},
        KeyScriptCase{"TwoCharacters", "PP@1", false, {}},
        KeyScriptCase{"TrailingComma", "P@1,", false, {}},
        KeyScriptCase{"OtherSeparator", "P@1;M@2", false, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// Scripted runs: the line of every capture (number, mode, delay, window x and y).

struct ScriptedRunCase {
  const char* name;
  std::vector<std::string> keywords;
  std::optional<int> limit;
  const char* keys;
  std::uint8_t adapterClass;
  // Expected CaptureLine text for each capture, in order; a trailing "blank" marks a FLASHING
  // blank picture.
  std::vector<std::string> lines;
};
void PrintTo(const ScriptedRunCase& c, std::ostream* os) {
  *os << c.name;
}

class ScriptedRunTest : public RenderTest, public ::testing::WithParamInterface<ScriptedRunCase> {};

// The consumer accepts every capture, so only the limit, ESC or the end of the script stops the
// run. The outcome's capture count must match the lines collected.
TEST_P(ScriptedRunTest, CapturesFollowTheScript) {
  const ScriptedRunCase& c = GetParam();
  std::vector<std::string> lines;
  {
    testing::ConsoleCapture console;
    outcome_ = RenderRun(Setup(c.keywords, c.limit, c.keys, c.adapterClass),
                         [&lines](const Capture& capture) {
                           lines.push_back(CaptureLine(capture));
                           return true;
                         });
  }
  EXPECT_EQ(lines, c.lines);
  EXPECT_EQ(outcome_.exitCode, 0);
  EXPECT_EQ(outcome_.captures, static_cast<int>(c.lines.size()));
}

constexpr std::uint8_t kVesa = 0;
// The adapter class values the cases pass through Setup; kVga forces the 320 by 200 mode in the
// last case.
constexpr std::uint8_t kVga = 4;

// Reading FasterSlowerMaximum: a key at pass p first changes the delay shown at pass p + 1, which
// is capture p + 2. So UP@1 gives 24 at capture 3, and the two DOWN keys at pass 3 raise it over
// the next two passes (24, then 25). M, = and PLUS each set it to 0, and DOWN then gives 1. In
// FasterStopsAtZero the floater's start of 0 does not drop below 0, while its window steps by -2,
// -1 per pass. In PlainVga the delay stays 25 and the window stays at 0,0, so FLOATER has no
// effect there.
INSTANTIATE_TEST_SUITE_P(
    Runs, ScriptedRunTest,
    ::testing::Values(
        // Three records: the loading screen and three passes.
        ScriptedRunCase{"DefaultLimitIsOnePassPerRecord",
                        {},
                        std::nullopt,
                        "",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150", "4 2 25 170 150"}},
        ScriptedRunCase{"FasterSlowerMaximum",
                        {},
                        11,
                        "UP@1,UP@2,DOWN@3,DOWN@3,M@5,DOWN@6,=@7,DOWN@8,PLUS@9",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 24 170 150", "4 2 23 170 150",
                         "5 2 24 170 150", "6 2 25 170 150", "7 2 0 170 150", "8 2 1 170 150",
                         "9 2 0 170 150", "10 2 1 170 150", "11 2 0 170 150"}},
        ScriptedRunCase{"FasterStopsAtZero",
                        {"floater"},
                        4,
                        "UP@1",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 0 170 150", "3 2 0 168 149", "4 2 0 166 148"}},
        ScriptedRunCase{"PauseDropsOtherKeys",
                        {},
                        5,
                        "P@2,SPACE@2,UP@2,M@2,DOWN@2,P@2",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150", "4 2 25 170 150",
                         "5 2 25 170 150"}},
        ScriptedRunCase{"EscInThePauseEndsPlay",
                        {},
                        10,
                        "P@2,SPACE@2,ESC@2",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150"}},
        ScriptedRunCase{"PauseWithoutKeysLeftEndsPlay",
                        {},
                        10,
                        "P@2",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150"}},
        // The pause holds the pass count still: later scripted keys arrive while it waits.
        ScriptedRunCase{"PauseTakesTheNextScriptedKeys",
                        {},
                        7,
                        "P@2,P@4,UP@5",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150", "4 2 25 170 150",
                         "5 2 25 170 150", "6 2 25 170 150", "7 2 24 170 150"}},
        ScriptedRunCase{"EscEndsPlay",
                        {},
                        10,
                        "ESC@2",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150"}},
        ScriptedRunCase{
            "SpaceGoesFullScreenAndBack",
            {},
            5,
            "SPACE@2,SPACE@3",
            kVesa,
            {"1 2 1000 0 0", "2 2 25 170 150", "3 2 25 170 150", "4 0 25 0 0", "5 2 25 170 150"}},
        ScriptedRunCase{"FullScreenLocksTheDisplay",
                        {"FULLSCREEN"},
                        4,
                        "SPACE@1,SPACE@2",
                        kVesa,
                        {"1 0 1000 0 0", "2 0 25 0 0", "3 0 25 0 0", "4 0 25 0 0"}},
        ScriptedRunCase{"FloaterResumesAfterFullScreen",
                        {"FLOATER"},
                        7,
                        "SPACE@2,SPACE@4",
                        kVesa,
                        // The floater step of the pass that returns to the window moves it at once.
                        {"1 2 1000 0 0", "2 2 0 170 150", "3 2 0 168 149", "4 0 0 0 0", "5 0 0 0 0",
                         "6 2 0 168 149", "7 2 0 166 148"}},
        // FLASHING's blank is a picture of its own, held one refresh; the limit counts waits.
        ScriptedRunCase{"FlashingBlankFollowsEachFrame",
                        {"flashing"},
                        std::nullopt,
                        "",
                        kVesa,
                        {"1 2 1000 0 0", "2 2 25 170 150", "3 2 17 170 150 blank", "4 2 25 170 150",
                         "5 2 17 170 150 blank", "6 2 25 170 150", "7 2 17 170 150 blank"}},
        ScriptedRunCase{
            "FlashingKeysFollowPassesNotPictures",
            {"flashing", "fullscreen"},
            3,
            "DOWN@1,ESC@2",
            kVesa,
            {"1 0 1000 0 0", "2 0 25 0 0", "3 0 17 0 0 blank", "4 0 26 0 0", "5 0 17 0 0 blank"}},
        ScriptedRunCase{"PlainVgaForcesFullScreenWithoutFloaterOrIntv",
                        {"FLOATER", "INTV"},
                        4,
                        "SPACE@1",
                        kVga,
                        {"1 0 1000 0 0", "2 0 25 0 0", "3 0 25 0 0", "4 0 25 0 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// The starting delay: 25 ms, 0 under FLOATER, or what --delay in front of FILE chooses.

struct StartDelayCase {
  const char* name;
  std::vector<std::string> options;  // in front of FILE
  std::vector<std::string> keywords;
  FlicEncodeOptions file;
  std::uint32_t fliSpeedHighWord;  // written into bytes 18 and 19 of an FLI header
  // DOWN@2 raises the third pass by one millisecond unless the delay is already at 3000.
  std::vector<int> delays;         // of the first three passes; DOWN is pressed after pass 2
};
void PrintTo(const StartDelayCase& c, std::ostream* os) {
  *os << c.name;
}

class StartDelayTest : public RenderTest, public ::testing::WithParamInterface<StartDelayCase> {};

// The file is re-encoded with the case's speed settings and written under its own name, so the
// fixture in file_ is left alone.
TEST_P(StartDelayTest, PlayStartsAtTheChosenDelayAndTheKeysStillChangeIt) {
  const StartDelayCase& c = GetParam();
  std::vector<std::uint8_t> bytes = FixtureFile(c.file);
  // Zero leaves the encoder's bytes as they are. Otherwise the value goes in little-endian, low
  // byte first, so FliSpeedIgnoresTheNextWord can check that it never reaches the delay.
  if (c.fliSpeedHighWord != 0) {
    bytes[18] = static_cast<std::uint8_t>(c.fliSpeedHighWord);
    bytes[19] = static_cast<std::uint8_t>(c.fliSpeedHighWord >> 8);
  }
  const std::string file = dir_.Write("speed.flc", bytes);
  // Setup is used only for the limit and the keys. The words are rebuilt below so that the options
  // come in front of FILE and the keywords after it, as the program expects.
  RenderSetup setup = Setup(c.keywords, 4, "DOWN@2");
  setup.words = c.options;
  setup.words.push_back(file);
  setup.words.insert(setup.words.end(), c.keywords.begin(), c.keywords.end());
  std::vector<int> delays;
  {
    testing::ConsoleCapture console;
    // Capture 1 is the loading screen with its own delay of 1000, so the check skips it. A limit
    // of 4 then leaves exactly three passes.
    RenderRun(setup, [&delays](const Capture& capture) {
      if (capture.number > 1) delays.push_back(capture.delayMs);
      return true;
    });
  }
  EXPECT_EQ(delays, c.delays);
}

// Flc takes the speed in milliseconds and Fli in seventieths of a second, the units the file
// formats count in.
constexpr FlicEncodeOptions Flc(std::uint32_t ms) {
  return {FlicFormat::Flc, ms, true};
}
constexpr FlicEncodeOptions Fli(std::uint32_t seventieths) {
  return {FlicFormat::Fli, seventieths, true};
}

// Worked values: Fli(5) is 5 × 1000 / 70 = 71.4, shown as 71, and Fli(7) gives exactly 100 even
// with 1 written into the next word. Flc(70000) is held to the 3000 limit, which --delay=3000 also
// reaches.
INSTANTIATE_TEST_SUITE_P(
    Delays, StartDelayTest,
    ::testing::Values(
        StartDelayCase{"Default", {}, {}, Flc(90), 0, {25, 25, 26}},
        StartDelayCase{"FloaterDefault", {}, {"floater"}, Flc(90), 0, {0, 0, 1}},
        StartDelayCase{"Milliseconds", {"--delay=90"}, {}, Flc(40), 0, {90, 90, 91}},
        StartDelayCase{"Zero", {"--delay=0"}, {}, Flc(40), 0, {0, 0, 1}},
        StartDelayCase{"Largest", {"--delay=3000"}, {}, Flc(40), 0, {3000, 3000, 3000}},
        StartDelayCase{"TheLastCounts", {"--delay=7", "--delay=8"}, {}, Flc(40), 0, {8, 8, 9}},
        // FLOATER's start at 0 gives way to a chosen delay.
        StartDelayCase{"FloaterChosen", {"--delay=40"}, {"floater"}, Flc(90), 0, {40, 40, 41}},
        // FLC files count milliseconds, FLI files 1/70 s in a 16-bit word.
        StartDelayCase{"FlcSpeed", {"--delay=file"}, {}, Flc(90), 0, {90, 90, 91}},
        StartDelayCase{
            "FlcSpeedAboveTheRange", {"--delay=file"}, {}, Flc(70000), 0, {3000, 3000, 3000}},
        StartDelayCase{"FliSpeed", {"--delay=file"}, {}, Fli(5), 0, {71, 71, 72}},
        StartDelayCase{
            "FliSpeedIgnoresTheNextWord", {"--delay=file"}, {}, Fli(7), 1, {100, 100, 101}},
        StartDelayCase{"FliSpeedZero", {"--delay=file"}, {"floater"}, Fli(0), 0, {0, 0, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no VGA adapter, no picture is ever captured; only the message and the display exit code
// come out.
TEST_F(RenderTest, WithoutVgaTheProgramOnlyReportsIt) {
  auto captures = Collect(Setup({}, 5, "", kAdapterNone));
  EXPECT_TRUE(captures.empty());
  EXPECT_EQ(console_, "Need a VGA CARD TO RUN QUELMO, SORRY.\n");
  EXPECT_EQ(outcome_.exitCode, kExitDisplay);
}

TEST_F(RenderTest, AConsumerCanStopTheRun) {
  int seen = 0;
  testing::ConsoleCapture console;
  // The counter reaches 2 on the second capture, 2 < 2 is false, and the run stops there with both
  // captures counted.
  RenderOutcome outcome = RenderRun(Setup({}), [&seen](const Capture&) { return ++seen < 2; });
  EXPECT_EQ(seen, 2);
  EXPECT_TRUE(outcome.consumerStopped);
  EXPECT_EQ(outcome.captures, 2);
}

// ---------------------------------------------------------------------------------------------
// Pictures.

// Only the three loading texts are drawn, in colour 255 (white), starting at x = 5.
TEST_F(RenderTest, LoadingScreenInBothModes) {
  struct ModeCase {
    std::vector<std::string> keywords;
    // The screen size the loading capture must have in each mode.
    int width, height;
    // Each text line is eight pixels tall. Both modes start the title 71 rows above the bottom
    // (480 − 409, 200 − 129).
    std::array<int, 3> textRows;  // title, "Loading", name
  };
  std::vector<int> titleInk;
  for (const ModeCase& c : {ModeCase{{}, 640, 480, {409, 429, 439}},
                            ModeCase{{"FULLSCREEN"}, 320, 200, {129, 149, 159}}}) {
    auto captures = Collect(Setup(c.keywords, 1));
    ASSERT_EQ(captures.size(), 1u);
    const Capture& loading = captures[0];
    ASSERT_EQ(loading.width, c.width);
    ASSERT_EQ(loading.height, c.height);
    EXPECT_EQ(loading.delayMs, 1000);
    // 63 is the six-bit maximum, so colour 255 is white while the loading screen shows.
    EXPECT_EQ(loading.registers[255], (Rgb{63, 63, 63}));
    std::array<int, 3> inked{};
    for (int y = 0; y < loading.height; ++y) {
      for (int x = 0; x < loading.width; ++x) {
        const std::uint8_t pixel = loading.pixels[static_cast<std::size_t>(y) * loading.width + x];
        // Index 0 is the empty background. Any other pixel must be text ink in colour 255, at x ≥
        // 5, inside one of the three row bands.
        if (pixel == 0) continue;
        ASSERT_EQ(pixel, 255) << x << "," << y;
        ASSERT_GE(x, 5) << y;
        bool inRow = false;
        for (std::size_t row = 0; row < 3; ++row) {
          if (y >= c.textRows[row] && y < c.textRows[row] + 8) {
            inRow = true;
            ++inked[row];
          }
        }
        ASSERT_TRUE(inRow) << "ink outside the text rows at " << x << "," << y;
      }
    }
    // More than 50 inked pixels per line shows that text was actually drawn in every band, not
    // just a stray dot.
    for (int count : inked) EXPECT_GT(count, 50);
    titleInk.push_back(inked[0]);
  }
  // The title fits the 320-pixel screen whole: none of its letters runs off.
  EXPECT_EQ(titleInk[0], titleInk[1]);
}

// Reads a capture's pixel with the same row-major layout the fixture writes.
std::uint8_t At(const Capture& capture, int x, int y) {
  return capture.pixels[static_cast<std::size_t>(y) * capture.width + x];
}

// Half-open box of the image's size with its top left at left, top.
bool InImage(int x, int y, int left, int top) {
  return x >= left && x < left + kFlicWidth && y >= top && y < top + kFlicHeight;
}

// The plain backdrop fills everything around the image in colour 255, kept dark grey although the
// file's palette says red; the image stands at 170, 150 as the file has it, and the host is told
// so (a picture at factor 1).
void ExpectWindowDisplay(const Capture& capture, int picture) {
  // Mode 2 is the 640-pixel window display, the only mode in which the backdrop is expected.
  ASSERT_EQ(capture.mode, 2);
  ASSERT_EQ(capture.width, 640);
  EXPECT_EQ(capture.scaled, (ScaledPicture{kImageX, kImageY, kFlicWidth, kFlicHeight, 1}));
  EXPECT_EQ(capture.registers[255], kBackdropGrey);
  // Register 1 still carries the file's colour, so only 255 is replaced by the backdrop grey.
  EXPECT_EQ(capture.registers[1], FixtureColours()[1]);
  for (int y = 0; y < capture.height; ++y) {
    for (int x = 0; x < capture.width; ++x) {
      // Pixels inside the box come from the picture shifted by the image position; everything
      // outside must be backdrop index 255.
      const std::uint8_t expected =
          InImage(x, y, kImageX, kImageY) ? FixturePixel(picture, x - kImageX, y - kImageY) : 255;
      ASSERT_EQ(At(capture, x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(RenderTest, PlainBackdropAroundTheImage) {
  // A limit of 3 gives the loading screen and two passes; the passes show pictures 0 and 1.
  auto captures = Collect(Setup({}, 3));
  ASSERT_EQ(captures.size(), 3u);
  ExpectWindowDisplay(captures[1], PictureOfPass(1));
  ExpectWindowDisplay(captures[2], PictureOfPass(2));
}

// Full-screen drops the backdrop's protection: the file's own colour 255 shows there. Back in the
// window, the backdrop is painted afresh.
TEST_F(RenderTest, SpaceSwitchesPictureAndColours) {
  // SPACE@2 first shows at pass 3, which is capture index 3, in full screen. SPACE@3 brings pass 4
  // back into the window, and pass 4 shows picture 0.
  auto captures = Collect(Setup({}, 5, "SPACE@2,SPACE@3"));
  ASSERT_EQ(captures.size(), 5u);
  const Capture& full = captures[3];
  ASSERT_EQ(full.width, 320);
  ASSERT_EQ(full.height, 200);
  EXPECT_EQ(full.scaled, (ScaledPicture{0, 0, kFlicWidth, kFlicHeight, 1}));
  // The whole file palette, red 255 included, since full screen has no backdrop to protect.
  EXPECT_EQ(full.registers, FixtureColours());
  for (int y = 0; y < 200; ++y) {
    // In full screen the picture fills the 320 by 200 screen from 0,0 with no offset.
    for (int x = 0; x < 320; ++x) ASSERT_EQ(At(full, x, y), FixturePixel(PictureOfPass(3), x, y));
  }
  ExpectWindowDisplay(captures[4], PictureOfPass(4));
}

TEST_F(RenderTest, NegativeInvertsTheImageOnly) {
  // Only pass 1 is captured, so the expected values come from picture 0.
  auto captures = Collect(Setup({"NEGATIVE"}, 2));
  ASSERT_EQ(captures.size(), 2u);
  const Capture& shown = captures[1];
  EXPECT_EQ(shown.registers[255], kBackdropGrey);
  for (int y = 0; y < shown.height; ++y) {
    for (int x = 0; x < shown.width; ++x) {
      // Inside the image each index is mirrored as 255 minus the file's index; picture 0 at 0,0
      // becomes 255. Outside the image the backdrop keeps index 255 and its grey register.
      const std::uint8_t expected =
          InImage(x, y, kImageX, kImageY)
              ? static_cast<std::uint8_t>(255 - FixturePixel(0, x - kImageX, y - kImageY))
              : 255;
      ASSERT_EQ(At(shown, x, y), expected) << x << "," << y;
    }
  }
}

// Rows 3k show the source row in blocks of three (the last block five wide), the two rows below
// repeat source row 3k unchanged, and rows 196 to 199 repeat source row 195.
TEST_F(RenderTest, PixellateShowsEveryThirdRowInBlocks) {
  auto captures = Collect(Setup({"PIXELLATE"}, 3));
  ASSERT_EQ(captures.size(), 3u);
  for (int pass : {1, 2}) {
    const Capture& shown = captures[pass];
    const int picture = PictureOfPass(pass);
    for (int y = 0; y < kFlicHeight; ++y) {
      // Worked values: y = 4 reads source row 3 unchanged, and y = 197 reads row 195. y = 198 is a
      // multiple of three but past 195, so it is not made blocky.
      const int sourceRow = y >= 195 ? 195 : y - y % 3;
      const bool blocky = y % 3 == 0 && y <= 195;
      for (int x = 0; x < kFlicWidth; ++x) {
        // On a blocky row x = 7 reads column 6. Columns 315 to 319 all read 315, because a block
        // starting at 318 would run past the 320-pixel width.
        const int sourceColumn = !blocky ? x : x >= 318 ? 315 : x - x % 3;
        ASSERT_EQ(At(shown, kImageX + x, kImageY + y),
                  FixturePixel(picture, sourceColumn, sourceRow))
            << "pass " << pass << " at " << x << "," << y;
      }
    }
    // The pixel just left of the image is still backdrop, so the effect stays inside the image.
    EXPECT_EQ(At(shown, kImageX - 1, kImageY), 255);
  }
}

// Greys from the accepted levels in 1 to 245, black at 246, and the registers outside the write
// set (0, 248 to 255) as they were; a new grey palette every frame.
TEST_F(RenderTest, GhostlyShowsRandomGreys) {
  // The only grey levels accepted for registers 1 to 245.
  constexpr std::array<int, 8> kLevels = {0, 3, 6, 8, 10, 15, 20, 30};
  auto captures = Collect(Setup({"GHOSTLY"}, 4));
  ASSERT_EQ(captures.size(), 4u);
  // The registers the effect must leave at their defaults are compared against
  // GfxDefaultRegisters.
  const auto& defaults = GfxDefaultRegisters();
  // Index 0 is the loading screen and is skipped; each pass's palette is checked on its own.
  for (std::size_t i = 1; i < captures.size(); ++i) {
    const Capture& shown = captures[i];
    for (int index = 1; index <= 245; ++index) {
      const Rgb grey = shown.registers[index];
      EXPECT_TRUE(grey.red == grey.green && grey.green == grey.blue) << index;
      EXPECT_NE(std::find(kLevels.begin(), kLevels.end(), grey.red), kLevels.end()) << index;
    }
    EXPECT_EQ(shown.registers[246], (Rgb{0, 0, 0}));
    EXPECT_EQ(shown.registers[0], defaults[0]);
    for (int index = 248; index <= 254; ++index) EXPECT_EQ(shown.registers[index], defaults[index]);
    EXPECT_EQ(shown.registers[255], kBackdropGrey);
    // The pixels are the frame's own indices.
    EXPECT_EQ(At(shown, kImageX + 10, kImageY + 20), FixturePixel(PictureOfPass(i), 10, 20));
  }
  // Neighbouring frames must carry different palettes, which shows the greys are drawn anew for
  // each frame.
  EXPECT_NE(captures[1].registers, captures[2].registers);
  EXPECT_NE(captures[2].registers, captures[3].registers);
}

// ---------------------------------------------------------------------------------------------
// FLOATER over many passes, against the drift rules worked out on their own.

TEST_F(RenderTest, FloaterDriftsAndBouncesOnItsExactPath) {
  // The limit is one more than the pass count because the loading screen also takes a capture.
  constexpr int kPasses = 600;
  // Steps the expected position separately, starting where the program starts. The run is checked
  // against it pass by pass.
  testing::FloaterModel model;
  // Each counter grows on every pass the model sits on that edge; all four must be reached for the
  // bounce paths to be covered.
  std::array<int, 4> bounces{};  // at x 0, x 319, y 0, y 279
  int checked = 0;
  testing::ConsoleCapture console;
  RenderOutcome outcome = RenderRun(Setup({"FLOATER"}, kPasses + 1), [&](const Capture& capture) {
    if (capture.number == 1) return true;
    const int pass = capture.number - 1;
    EXPECT_EQ(capture.delayMs, 0);
    // A wrong position stops the run by returning false; the model would be off the program's path
    // for every pass after it.
    if (capture.windowX != model.x || capture.windowY != model.y) {
      ADD_FAILURE() << "pass " << pass << ": at " << capture.windowX << "," << capture.windowY
                    << ", expected " << model.x << "," << model.y;
      return false;
    }
    bounces[0] += model.x == 0;
    bounces[1] += model.x == 319;
    bounces[2] += model.y == 0;
    bounces[3] += model.y == 279;
    // The image is drawn where the line says; the trail of the last move is at most four
    // pixels wide, and everything further out is backdrop.
    EXPECT_EQ(At(capture, model.x, model.y), FixturePixel(PictureOfPass(pass), 0, 0));
    EXPECT_EQ(At(capture, model.x + 319, model.y + 199),
              FixturePixel(PictureOfPass(pass), 319, 199));
    // The strips drawn over the picture's edges are behind it: the host is told where it stands.
    EXPECT_EQ(capture.scaled, (ScaledPicture{model.x, model.y, kFlicWidth, kFlicHeight, 1}));
    for (int y = 0; y < capture.height; ++y) {
      for (int x = 0; x < capture.width; ++x) {
        // Skips the picture plus a four-pixel margin on every side, from model.x − 4 to model.x +
        // 323 across and likewise down.
        if (x >= model.x - 4 && x <= model.x + 323 && y >= model.y - 4 && y <= model.y + 203) {
          continue;
        }
        if (At(capture, x, y) != 255) {
          ADD_FAILURE() << "pass " << pass << ": trail at " << x << "," << y;
          return false;
        }
      }
    }
    ++checked;
    // Stepped only after the checks, so the model's position predicts the next pass.
    model.Step();
    return true;
  });
  // The consumer never stopped early, so all 600 passes were checked against the model.
  EXPECT_FALSE(outcome.consumerStopped);
  EXPECT_EQ(checked, kPasses);
  for (int count : bounces) EXPECT_GT(count, 0);
}

// ---------------------------------------------------------------------------------------------
// The tool's command line and output.

struct ToolArgumentsCase {
  const char* name;
  std::vector<std::string> args;
  // Matched as a substring so that the tests do not depend on the message's exact wording.
  const char* error;  // a part of the message, or null when the arguments are good
};
void PrintTo(const ToolArgumentsCase& c, std::ostream* os) {
  *os << c.name;
}

class ToolArgumentsTest : public ::testing::TestWithParam<ToolArgumentsCase> {};

TEST_P(ToolArgumentsTest, RejectsWithAMessage) {
  const ToolArgumentsCase& c = GetParam();
  auto parsed = ParseRenderToolArguments(c.args);
  // A null error means the arguments must parse into options; otherwise the message must contain
  // the expected text.
  if (c.error == nullptr) {
    EXPECT_TRUE(std::holds_alternative<RenderToolOptions>(parsed));
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

// {"F", "--out"} is rejected for its order before the missing value is noticed, while "--out" on
// its own reports the missing value. Without FILE the arguments are still accepted, and the
// program then shows its usage screen.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolArgumentsTest,
    ::testing::Values(
        ToolArgumentsCase{"Good", {"--out", "d", "--frames", "3", "F"}, nullptr},
        ToolArgumentsCase{"NoFileShowsTheUsageScreen", {"--out", "d"}, nullptr},
        ToolArgumentsCase{"NoOut", {"--frames", "3", "F"}, "--out DIR is required"},
        ToolArgumentsCase{"FramesZero", {"--out", "d", "--frames", "0", "F"}, "--frames"},
        ToolArgumentsCase{"FramesNotANumber", {"--out", "d", "--frames", "3x", "F"}, "--frames"},
        ToolArgumentsCase{"BadKeys", {"--out", "d", "--keys", "ESC", "F"}, "--keys"},
        ToolArgumentsCase{"BadAdapter", {"--out", "d", "--adapter", "ega", "F"}, "--adapter"},
        ToolArgumentsCase{"UnknownOption", {"--out", "d", "--fast", "1", "F"}, "unknown option"},
        ToolArgumentsCase{"MissingValue", {"F", "--out"}, "--out must come before FILE"},
        ToolArgumentsCase{"OptionWithoutValue", {"--out"}, "needs a value"},
        ToolArgumentsCase{"DelayNotANumber", {"--out", "d", "--delay=fast", "F"}, "--delay=fast"},
        ToolArgumentsCase{"DelayAboveTheRange", {"--out", "d", "--delay=3001", "F"}, "--delay"},
        ToolArgumentsCase{
            "DelayWordNotANumber", {"--out", "d", "--delay", "fast", "F"}, "--delay fast"},
        ToolArgumentsCase{"DelayWithoutValue", {"--out", "d", "--delay"}, "--delay needs a value"},
        // The tool's own options after FILE are named, not passed on as keywords.
        ToolArgumentsCase{"FramesAfterTheFile",
                          {"--out", "d", "F", "--frames", "5"},
                          "--frames must come before FILE"},
        ToolArgumentsCase{"GifAfterTheFile",
                          {"--out", "d", "F", "intv", "--gif=a.gif"},
                          "--gif=a.gif must come before FILE"},
        ToolArgumentsCase{"DelayAfterTheFile",
                          {"--out", "d", "F", "--delay=90"},
                          "--delay=90 must come before FILE"},
        ToolArgumentsCase{
            "HelpAfterTheFile", {"--out", "d", "F", "--help"}, "--help must come before FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderToolArguments, EverythingFromTheFileOnBelongsToTheProgram) {
  // The empty word is dropped from the program's words, while "-floater" and "--outside" are kept.
  // Without --frames the capture limit stays unset, and "UP@2" becomes extended key {0, 72} at
  // pass 2.
  auto parsed = ParseRenderToolArguments({"--out", "d", "--adapter", "vga", "--keys", "UP@2",
                                          "--delay=file", "anim", "-floater", "", "--outside"});
  ASSERT_TRUE(std::holds_alternative<RenderToolOptions>(parsed));
  const auto& options = std::get<RenderToolOptions>(parsed);
  EXPECT_EQ(options.outDir, "d");
  EXPECT_EQ(options.setup.adapterClass, kAdapterVga);
  // The program's own --delay goes in front of FILE; words that are no option of this tool
  // stay the program's (which shows its usage screen for them).
  EXPECT_EQ(options.setup.words,
            (std::vector<std::string>{"--delay=file", "anim", "-floater", "--outside"}));
  EXPECT_EQ(options.setup.keys, (std::vector<ScriptedKey>{{{0, 72}, 2}}));
  EXPECT_FALSE(options.setup.captureLimit.has_value());

  // --delay MS in two words, as the program takes it.
  auto twoWords = ParseRenderToolArguments({"--out", "d", "--delay", "90", "anim"});
  ASSERT_TRUE(std::holds_alternative<RenderToolOptions>(twoWords));
  EXPECT_EQ(std::get<RenderToolOptions>(twoWords).setup.words,
            (std::vector<std::string>{"--delay=90", "anim"}));
}

// The tool's pictures: one PNG per capture, 8-bit indexed, with the registers widened to 8 bits.
TEST_F(RenderTest, ToolWritesAPictureAndALinePerCapture) {
  // A subfolder of the temporary directory that the tool must create itself.
  const std::string out = (dir_.path() / "out").string();
  std::ostringstream lines;
  std::ostringstream errors;
  testing::ConsoleCapture console;
  const int code =
      RunRenderTool({"--out", out, "--frames", "3", "--keys", "SPACE@2", file_}, lines, errors);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(errors.str(), "");
  // With three frames SPACE@2 would first show at capture 4, so every line here is still in the
  // window mode 2.
  EXPECT_EQ(lines.str(), "1 2 1000 0 0\n2 2 25 170 150\n3 2 25 170 150\n");
  // The console holds only what the program itself prints, separate from the tool's line and error
  // streams.
  EXPECT_EQ(console.Text(), "Flic Opened\n\n");

  auto loading = ReadIndexedPng(CapturePngPath(out, 1));
  auto window = ReadIndexedPng(CapturePngPath(out, 2));
  ASSERT_TRUE(loading && window);
  // With --frames 3 there is no fourth capture, so no fourth PNG is written.
  EXPECT_FALSE(ReadIndexedPng(CapturePngPath(out, 4)));
  EXPECT_EQ(window->width, 640);
  EXPECT_EQ(window->height, 480);
  ASSERT_EQ(window->palette.size(), 256u);
  // The backdrop's six-bit 4 widened to eight bits gives 16; the loading screen's white 63 gives
  // 255.
  EXPECT_EQ(window->palette[255], (Rgb8{16, 16, 16}));
  EXPECT_EQ(window->palette[1], ExpandSixBit(FixtureColours()[1]));
  EXPECT_EQ(loading->palette[255], (Rgb8{255, 255, 255}));
  // The top left pixel of the window lies outside the image, so it holds the backdrop index.
  EXPECT_EQ(window->pixels[0], 255);
  EXPECT_EQ(window->pixels[kImageY * 640 + kImageX], FixturePixel(0, 0, 0));
}

TEST_F(RenderTest, ToolReportsAFolderItCannotWrite) {
  // A plain file stands where the output folder should be created, so creating the folder fails.
  const std::string blocker = dir_.Write("file", {1});
  std::ostringstream lines;
  std::ostringstream errors;
  // Fails with the write-failure exit code and names the problem on the error stream.
  EXPECT_EQ(RunRenderTool({"--out", blocker, file_}, lines, errors), kRenderExitWriteFailed);
  EXPECT_NE(errors.str().find("cannot create"), std::string::npos) << errors.str();
}

}  // namespace
}  // namespace quelmo

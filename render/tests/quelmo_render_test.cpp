// quelmo-render --decoded, run as a program: its files, its messages and its exit codes.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/command_line.h"
#include "display/graphics.h"
#include "flic/decode.h"
#include "flic/flic_encoder.h"
#include "render/png_image.h"
#include "render/tests/strict_json.h"
#include "runtime/exit_code.h"
#include "testing/shell_run.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

using RunResult = testing::ShellRun;

// Standard output alone, or with standard error after it when `withErrors`.
RunResult RunRender(const std::string& arguments, bool withErrors = false) {
  // Arguments reach the shell unescaped, so callers pass paths through Quoted; `exitCode` and
  // `output` come from testing::RunInShell.
  return testing::RunInShell(std::string(QUELMO_RENDER_BINARY) + " " + arguments +
                             (withErrors ? " 2>&1" : " 2>/dev/null"));
}

std::string Quoted(const fs::path& path) {
  // Single quotes keep spaces and other shell characters in temporary paths literal.
  return "'" + path.string() + "'";
}

class QuelmoRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process's own: test runs of other build trees may run the same test at the same time.
    dir_ = fs::temp_directory_path() /
           (std::string("quelmo_render_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
            std::to_string(getpid()));
    // Removing first clears anything left by an earlier run with the same test name and process
    // id.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Three pictures: a colour bar that moves, and colours that change in the third.
  static std::vector<FlicPicture> Pictures() {
    std::vector<FlicPicture> pictures(3);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      FlicPicture& picture = pictures[k];
      // Colour 1 fills the picture; a 40 x 30 bar of colour 2 covers rows 50 to 79 from column 100
      // * k, so the bar starts at columns 0, 100 and 200 in the three pictures.
      picture.pixels.assign(kFramePixelCount, 1);
      for (int y = 50; y < 80; ++y) {
        for (int x = 0; x < 40; ++x) picture.pixels[y * kFlicWidth + x + 100 * k] = 2;
      }
      picture.palette[1] = {0, 0, 20};
      // Palette values are six-bit; the bar's green channel is 0, 20 and 40 in the three pictures.
      picture.palette[2] = {63, static_cast<std::uint8_t>(20 * k), 0};
    }
    return pictures;
  }

  fs::path dir_;
};

TEST_F(QuelmoRenderTest, WritesEachPictureWithItsColoursAndWrapsToTheFirst) {
  const auto pictures = Pictures();
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ANIM.FLC").string(), EncodeFlic(pictures)));

  // Upper-casing and the case-tolerant lookup find ANIM.FLC from a lower-case argument.
  const RunResult run = RunRender("--decoded --frames 4 --out " + Quoted(dir_ / "out") + " " +
                                  Quoted(dir_ / "anim.flc"));
  EXPECT_EQ(run.exitCode, 0);
  // Standard error is discarded here, so empty output means nothing at all was printed on standard
  // output.
  EXPECT_EQ(run.output, "");

  // The ring frame is left out: the fourth picture is the first again.
  for (std::size_t k = 0; k < 4; ++k) {
    char name[32];
    // Frame files are numbered from 1 with four digits: k = 0 gives frame-0001.png.
    std::snprintf(name, sizeof name, "frame-%04zu.png", k + 1);
    const auto image = ReadIndexedPng((dir_ / "out" / name).string());
    ASSERT_TRUE(image.has_value()) << name;
    // k % 3 makes the fourth file, k = 3, the first picture again.
    const FlicPicture& expected = pictures[k % 3];
    EXPECT_EQ(image->width, kFlicWidth);
    EXPECT_EQ(image->height, kFlicHeight);
    EXPECT_EQ(image->pixels, expected.pixels) << name;
    ASSERT_EQ(image->palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(image->palette[i], ExpandSixBit(expected.palette[i])) << name << " entry " << i;
    }
  }
  // --frames 4 stops after four files.
  EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-0005.png"));
}

// As independent decoders take them: black, not the display's default registers.
TEST_F(QuelmoRenderTest, ColoursTheFileNeverSetsAreBlack) {
  RawFrame frame;
  // One palette packet that skips seven entries and sets one, so only entry 7 becomes {10, 20,
  // 30}; the black chunk then sets every pixel to index 0.
  frame.chunks.push_back({kChunkColor64, {1, 0, 7, 1, 10, 20, 30, 0}, std::nullopt});
  frame.chunks.push_back({kChunkBlack, {}, std::nullopt});
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ONE.FLC").string(),
                               BuildRawFlic({}, std::vector<RawFrame>{frame})));

  const RunResult run =
      RunRender("--decoded --out " + Quoted(dir_) + " " + Quoted(dir_ / "one.flc"));
  EXPECT_EQ(run.exitCode, 0);
  const auto image = ReadIndexedPng((dir_ / "frame-0001.png").string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->pixels, Bytes(kFramePixelCount, 0));
  ASSERT_EQ(image->palette.size(), 256u);
  for (int i = 0; i < 256; ++i) {
    // Every other entry is black after expansion.
    const Rgb8 expected = i == 7 ? ExpandSixBit(Rgb{10, 20, 30}) : Rgb8{};
    EXPECT_EQ(image->palette[i], expected) << "entry " << i;
  }
}

TEST_F(QuelmoRenderTest, DefaultsToOnePassAndReportsTheSpeed) {
  // A speed of 4 is read as seventieths of a second: 4 / 70 s is 57.1 ms, printed as 57 ms.
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ANIM.FLI").string(),
                               EncodeFlic(Pictures(), {FlicFormat::Fli, 4, true})));
  // Without --out or --frames the three pictures are decoded once, and only the timing line is
  // printed.
  const RunResult run = RunRender("--decoded " + Quoted(dir_ / "anim.fli"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(std::regex_match(
      run.output, std::regex("3 frames decoded in [0-9.]+ s, [0-9.]+ frames per second; "
                             "file speed 4/70 s \\(57 ms\\)\n")))
      << run.output;

  // A missing, nested --out folder is created; one pass writes frames 1 to 3 and no fourth.
  const RunResult toFolder = RunRender("--decoded --out " + Quoted(dir_ / "new" / "deep") + " " +
                                       Quoted(dir_ / "anim.fli"));
  EXPECT_EQ(toFolder.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "new" / "deep" / "frame-0003.png"));
  EXPECT_FALSE(fs::exists(dir_ / "new" / "deep" / "frame-0004.png"));

  // --keep-ring keeps the ring frame as a fourth picture, the first one's again.
  const RunResult withRing = RunRender("--decoded --keep-ring --out " + Quoted(dir_ / "ring") +
                                       " " + Quoted(dir_ / "anim.fli"));
  EXPECT_EQ(withRing.exitCode, 0);
  const auto ring = ReadIndexedPng((dir_ / "ring" / "frame-0004.png").string());
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(ring->pixels, Pictures()[0].pixels);
}

TEST_F(QuelmoRenderTest, OtherSizesDecodeAtTheirOwnSize) {
  RawFlicHeader header;
  header.width = 3;
  header.height = 2;
  RawFrame frame;
  // Byte-run data for a 3 x 2 picture. Row 1 is one packet of 3 copies of 5. Row 2 is two packets:
  // 2 copies of 6, then count 0xFF, which is a single literal byte 7. Together they give {5, 5, 5,
  // 6, 6, 7}.
  frame.chunks.push_back({kChunkByteRun, {1, 3, 5, 2, 2, 6, 0xFF, 7}, std::nullopt});
  ASSERT_TRUE(WriteBytesToFile((dir_ / "small.flc").string(),
                               BuildRawFlic(header, std::vector<RawFrame>{frame})));
  const RunResult run =
      RunRender("--decoded --out " + Quoted(dir_ / "out") + " " + Quoted(dir_ / "small.flc"));
  EXPECT_EQ(run.exitCode, 0);
  const auto image = ReadIndexedPng((dir_ / "out" / "frame-0001.png").string());
  ASSERT_TRUE(image.has_value());
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  EXPECT_EQ(image->pixels, Bytes({5, 5, 5, 6, 6, 7}));
}

// A true-colour picture read back with libpng: 3 bytes a pixel, or nothing when it is not one.
std::optional<Bytes> ReadRgbPng(const fs::path& path, int& width, int& height) {
  // On failure, width and height are left as they were and nullopt is returned.
  const std::optional<RgbImage> image = quelmo::ReadRgbPng(path.string());
  if (!image) return std::nullopt;
  width = image->width;
  height = image->height;
  return image->rgb;
}

// A 16-bit file of 5 x 3 (rows of its copy padded to 6 pixels): white, red, green, blue and
// black pixels in turn, then a delta that turns the first pixel of each row red.
TEST_F(QuelmoRenderTest, DeeperFilesGiveTrueColourPicturesAndNamedRefusals) {
  const std::uint16_t kinds[] = {0xFFFF, 0xF800, 0x07E0, 0x001F, 0x0000};
  Bytes copy;
  for (int i = 0; i < 18; ++i) {
    // 18 words are 3 rows of 6. Column 5 is black padding, and elsewhere (row + column) % 5 picks
    // the colour, so each row starts one colour later: i = 6 (row 1, column 0) is red.
    const std::uint16_t pixel = kinds[i % 6 == 5 ? 4 : (i / 6 + i % 6) % 5];
    copy.insert(copy.end(),
                {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8)});
  }
  RawFlicHeader header;
  header.magic = kDeepColourFlcMagic;
  header.width = 5;
  header.height = 3;
  RawFrame first;
  first.chunks.push_back({kChunkDeepCopy, copy, std::nullopt});
  RawFrame second;
  // Writes one red 0xF800 pixel at column 0 of each of the three lines.
  second.chunks.push_back(
      {kChunkDeepDelta,
       {3, 0, 1, 0, 0, 1, 0x00, 0xF8, 1, 0, 0, 1, 0x00, 0xF8, 1, 0, 0, 1, 0x00, 0xF8},
       std::nullopt});
  Bytes file = BuildRawFlic(header, std::vector<RawFrame>{first, second});
  // Byte 12 is the low byte of the header's depth word; setting it to 16 marks 16-bit pixels, as
  // the info output below confirms.
  file[12] = 16;
  ASSERT_TRUE(WriteBytesToFile((dir_ / "deep.flc").string(), file));
  const std::string deep = Quoted(dir_ / "deep.flc");

  // Standard error is merged in so that the GIF message can be checked.
  const RunResult run =
      RunRender("--decoded --out " + Quoted(dir_ / "out") + " --sheet " +
                    Quoted(dir_ / "sheet.png") + " --gif " + Quoted(dir_ / "deep.gif") + " " + deep,
                true);
  EXPECT_EQ(run.exitCode, 0) << run.output;
  // Five colours fit within 256, so quantising loses nothing and the mean error is 0.00.
  EXPECT_NE(run.output.find("deep.gif: each frame quantised to 256 colours with libimagequant; "
                            "mean error 0.00 a channel (of 255) against the true-colour frames"),
            std::string::npos)
      << run.output;
  const Bytes white = {255, 255, 255}, red = {255, 0, 0}, green = {0, 255, 0}, blue = {0, 0, 255},
              black = {0, 0, 0};
  const Bytes rows[] = {white, red,   green, blue, black, red,   green, blue,
                        black, white, green, blue, black, white, red};
  Bytes expected;
  for (const Bytes& pixel : rows) expected.insert(expected.end(), pixel.begin(), pixel.end());
  int width = 0;
  int height = 0;
  EXPECT_EQ(ReadRgbPng(dir_ / "out" / "frame-0001.png", width, height), expected);
  EXPECT_EQ(width, 5);
  EXPECT_EQ(height, 3);
  // Each row is 5 pixels of 3 bytes, so row r starts at byte 15 * r, the pixel the delta turned
  // red.
  for (int row = 0; row < 3; ++row) std::copy(red.begin(), red.end(), expected.begin() + 15 * row);
  EXPECT_EQ(ReadRgbPng(dir_ / "out" / "frame-0002.png", width, height), expected);
  ASSERT_TRUE(ReadRgbPng(dir_ / "sheet.png", width, height).has_value());
  // The sheet is twice the frame width, one frame width for each of the two frames, at the frame
  // height.
  EXPECT_EQ(width, 10);
  EXPECT_EQ(height, 3);
  EXPECT_TRUE(fs::exists(dir_ / "deep.gif"));

  // What only palette indices mean is refused by name.
  RunResult refused =
      RunRender("--decoded --transparent 0 --out " + Quoted(dir_ / "t") + " " + deep, true);
  // A conflicting option is a usage error, while a file that lacks what an option needs gives
  // kExitNotPlayable below.
  EXPECT_EQ(refused.exitCode, kExitUsage);
  EXPECT_NE(refused.output.find("--transparent takes palette indices, and a 16-bit colour FLIC has "
                                "none"),
            std::string::npos)
      << refused.output;
  refused = RunRender("--decoded --palette-out " + Quoted(dir_ / "p.gpl") + " " + deep, true);
  EXPECT_EQ(refused.exitCode, kExitNotPlayable);
  EXPECT_NE(refused.output.find("the pictures are true colour, with no palette to write"),
            std::string::npos)
      << refused.output;

  const RunResult info = RunRender("--info " + deep);
  EXPECT_NE(info.output.find("  size            5 x 3, depth 16 (RGB 5-6-5 pixels)\n"),
            std::string::npos)
      << info.output;
  EXPECT_NE(info.output.find("  chunks          DTA_COPY 1, DTA_LC 1\n"), std::string::npos)
      << info.output;
  const RunResult json = RunRender("--info --json " + deep);
  EXPECT_NE(json.output.find("\"depth\": 16, \"depth_stored\": 16, \"pixels\": \"rgb565\""),
            std::string::npos)
      << json.output;
  EXPECT_TRUE(testing::StrictJson::Valid(json.output)) << json.output;
}

// 5 for a file that cannot be opened, 6 for one that cannot be decoded.
TEST_F(QuelmoRenderTest, FilesThatCannotBeDecodedAreNamedWithTheirExitCode) {
  std::ofstream(dir_ / "text.flc") << std::string(200, 'x');
  RawFlicHeader large;
  // 4097 is one past the 4096 limit named in the message.
  large.width = 4097;
  large.height = 2;
  ASSERT_TRUE(WriteBytesToFile((dir_ / "big.flc").string(), BuildRawFlic(large, {})));
  RawFlicHeader deep;
  deep.magic = kDeepColourMagicAf43;
  Bytes deepFile = BuildRawFlic(deep, {});
  // Depth word 16 at offset 12, together with the 0xAF43 magic, is the deep-colour variant refused
  // by name.
  SetWord(deepFile, 12, 16);
  ASSERT_TRUE(WriteBytesToFile((dir_ / "deep.flc").string(), deepFile));

  struct Case {
    const char* file;
    const char* expected;
    int code;
  };
  const Case cases[] = {
      {"missing.flc", "No such file or directory", kExitCannotOpen},
      {"text.flc", "not a FLIC file (no FLI or FLC header)", kExitNotPlayable},
      {"big.flc", "picture size 4097 x 2 is outside 1 x 1 to 4096 x 4096", kExitNotPlayable},
      {"deep.flc",
       "a 16-bit colour FLIC (magic 0xAF43, depth 16); that variant of one game family is not "
       "decoded",
       kExitNotPlayable},
  };
  for (const Case& c : cases) {
    const std::string path = (dir_ / c.file).string();
    const RunResult run =
        RunRender("--decoded --out " + Quoted(dir_ / "out") + " " + Quoted(path), true);
    EXPECT_EQ(run.exitCode, c.code) << c.file;
    // The whole output, with standard error merged, is one line: program name, path, then reason.
    EXPECT_EQ(run.output, "quelmo-render: " + path + ": " + c.expected + "\n") << c.file;
    // -q: the failure is still told by the exit code and on standard error, nothing else.
    const RunResult quiet = RunRender("--decoded -q " + Quoted(path));
    EXPECT_EQ(quiet.exitCode, c.code) << c.file;
    EXPECT_EQ(quiet.output, "") << c.file;
  }
  // No case, not even the missing file, creates the --out folder.
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "nothing is written for a file that does not decode";
}

TEST_F(QuelmoRenderTest, InfoReportsEachFileAndFailsForOneThatIsNotAFlic) {
  ASSERT_TRUE(WriteBytesToFile((dir_ / "anim.flc").string(), EncodeFlic(Pictures())));
  std::ofstream(dir_ / "text.flc") << std::string(200, 'x');
  const RunResult one = RunRender("--info " + Quoted(dir_ / "anim.flc"));
  EXPECT_EQ(one.exitCode, 0);
  // The header counts 3 frames while the file holds 4 frame chunks, the last one being the ring
  // frame.
  EXPECT_NE(one.output.find("  frames          3 in the header, 4 frame chunks (one more than "
                            "counted: the ring frame)\n"),
            std::string::npos)
      << one.output;
  EXPECT_NE(one.output.find("  plays           yes\n"), std::string::npos) << one.output;

  const RunResult both =
      RunRender("--info --json " + Quoted(dir_ / "anim.flc") + " " + Quoted(dir_ / "text.flc"));
  // One unreadable file makes the whole run fail with kExitNotPlayable even though anim.flc reads;
  // a missing file gives kExitCannotOpen.
  EXPECT_EQ(both.exitCode, kExitNotPlayable);
  EXPECT_EQ(RunRender("--info " + Quoted(dir_ / "missing.flc")).exitCode, kExitCannotOpen);
  // --json prints one array with an object per file, in the order the files were given.
  EXPECT_TRUE(both.output.starts_with("[\n  {\"file\": \"" + (dir_ / "anim.flc").string() +
                                      "\", \"readable\": true, \"format\": \"FLC\""))
      << both.output;
  EXPECT_NE(both.output.find("\"ring_frame\": 4, \"pass_frames\": 3"), std::string::npos);
  EXPECT_TRUE(testing::StrictJson::Valid(both.output)) << both.output;
  // The failed file is the last object, carrying its reason as "problem", and the array closes
  // after it.
  EXPECT_NE(both.output.find("\"readable\": false, \"problem\": \"not a FLIC file (no FLI or "
                             "FLC header)\"}\n]\n"),
            std::string::npos)
      << both.output;
}

TEST_F(QuelmoRenderTest, HelpIsPlainTextOnStandardOutput) {
  // --help or -h still prints usage and exits 0 when it follows other options.
  for (const char* arguments :
       {"--help", "-h", "--out d --help", "--decoded --help", "--decoded -h"}) {
    const RunResult run = RunRender(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments;
    EXPECT_TRUE(run.output.starts_with("Usage: quelmo-render")) << arguments << ": " << run.output;
    for (const char* part : {"--delay=MS|file", "--loading", "--quiet", "--decoded", "Exit status",
                             "man quelmo-render"}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << arguments << ": no " << part;
    }
    // No escape byte, so the text holds no terminal colour codes.
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << arguments;
    for (const ExitCodeMeaning& exit : kExitCodeMeanings) {
      // Each exit code must start an indented line, as in "\n  2 ", and its meaning must appear
      // somewhere in the text.
      EXPECT_NE(run.output.find("\n  " + std::to_string(exit.code) + " "), std::string::npos)
          << arguments << ": no exit code " << exit.code;
      EXPECT_NE(run.output.find(exit.meaning), std::string::npos) << arguments << ": " << exit.code;
    }
  }
  const RunResult version = RunRender("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "quelmo-render " + std::string(QuelmoVersion()) + "\n");
}

// An option of the tool after FILE is named and nothing is written: no folder, no GIF.
TEST_F(QuelmoRenderTest, OptionsAfterTheFileAreRefusedWithNothingLeftBehind) {
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ANIM.FLC").string(), EncodeFlic(Pictures())));
  // The GIF and the output folder are named before FILE, so refusing --frames after FILE must
  // still leave neither behind.
  const std::string command = std::string(QUELMO_RENDER_BINARY) + " --out " + Quoted(dir_ / "out") +
                              " --gif " + Quoted(dir_ / "a.gif") + " " + Quoted(dir_ / "anim.flc") +
                              " --frames 5 2>&1";
  const RunResult run = testing::RunInShell(command);
  // 2 is the exit code that every malformed command line gets in these tests.
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(run.output.starts_with("quelmo-render: --frames must come before FILE\n"))
      << run.output;
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "a.gif"));
}

TEST_F(QuelmoRenderTest, RefusesMalformedCommandLines) {
  for (const char* arguments :
       {"", "--decoded", "--decoded --frames 0 x.flc", "--decoded --frames many x.flc",
        "--decoded --out", "--decoded --colour x.flc", "--info", "--info --colour x.flc", "-q"}) {
    const RunResult run = RunRender(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    // Standard error is discarded, so refusals print nothing on standard output.
    EXPECT_EQ(run.output, "") << arguments;
  }
}

}  // namespace
}  // namespace quelmo

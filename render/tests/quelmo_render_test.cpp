// quelmo-render --decoded, run as a program: its files, its messages and its exit codes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>

#include "app/command_line.h"
#include "display/graphics.h"
#include "flic/decode.h"
#include "flic/flic_encoder.h"
#include "render/png_image.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

struct RunResult {
  int exitCode = -1;
  std::string output;
};

RunResult RunRender(const std::string& arguments) {
  const std::string command = std::string(QUELMO_RENDER_BINARY) + " " + arguments + " 2>/dev/null";
  RunResult result;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return result;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.output.append(buffer, got);
  const int status = pclose(pipe);
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return result;
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

class QuelmoRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           (std::string("quelmo_render_") +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Three pictures: a colour bar that moves, and colours that change in the third.
  static std::vector<FlicPicture> Pictures() {
    std::vector<FlicPicture> pictures(3);
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      FlicPicture& picture = pictures[k];
      picture.pixels.assign(kFramePixelCount, 1);
      for (int y = 50; y < 80; ++y) {
        for (int x = 0; x < 40; ++x) picture.pixels[y * kFlicWidth + x + 100 * k] = 2;
      }
      picture.palette[1] = {0, 0, 20};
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
  EXPECT_EQ(run.output, "Flic Opened\n\n");

  for (std::size_t k = 0; k < 4; ++k) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%04zu.png", k + 1);
    const auto image = ReadIndexedPng((dir_ / "out" / name).string());
    ASSERT_TRUE(image.has_value()) << name;
    const FlicPicture& expected = pictures[k % 3];
    EXPECT_EQ(image->width, kFlicWidth);
    EXPECT_EQ(image->height, kFlicHeight);
    EXPECT_EQ(image->pixels, expected.pixels) << name;
    ASSERT_EQ(image->palette.size(), 256u);
    for (int i = 0; i < 256; ++i) {
      ASSERT_EQ(image->palette[i], ExpandSixBit(expected.palette[i])) << name << " entry " << i;
    }
  }
  EXPECT_FALSE(fs::exists(dir_ / "out" / "frame-0005.png"));
}

TEST_F(QuelmoRenderTest, ColoursTheFileNeverSetsKeepTheDisplayDefaults) {
  RawFrame frame;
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
    const Rgb8 expected =
        i == 7 ? ExpandSixBit(Rgb{10, 20, 30}) : ExpandSixBit(GfxDefaultRegisters()[i]);
    EXPECT_EQ(image->palette[i], expected) << "entry " << i;
  }
  EXPECT_EQ(image->palette[255], (Rgb8{255, 255, 255}));
}

TEST_F(QuelmoRenderTest, DefaultsToOneFramePerRecordAndReportsTheSpeed) {
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ANIM.FLI").string(),
                               EncodeFlic(Pictures(), {FlicFormat::Fli, 4, true})));
  // No extension: ".FLI" is added as the player does.
  const RunResult run = RunRender("--decoded " + Quoted(dir_ / "anim"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(std::regex_match(
      run.output,
      std::regex("Flic Opened\n\n3 frames decoded in [0-9.]+ s, [0-9.]+ frames per second; "
                 "file speed 4/70 s \\(57 ms\\)\n")))
      << run.output;

  const RunResult toFolder =
      RunRender("--decoded --out " + Quoted(dir_ / "new" / "deep") + " " + Quoted(dir_ / "anim"));
  EXPECT_EQ(toFolder.exitCode, 0);
  EXPECT_TRUE(fs::exists(dir_ / "new" / "deep" / "frame-0003.png"));
  EXPECT_FALSE(fs::exists(dir_ / "new" / "deep" / "frame-0004.png"));
}

TEST_F(QuelmoRenderTest, FilesThePlayerRefusesGiveItsMessagesAndFail) {
  std::ofstream(dir_ / "TEXT.FLC") << std::string(200, 'x');
  RawFlicHeader large;
  large.width = 640;
  large.height = 480;
  ASSERT_TRUE(WriteBytesToFile((dir_ / "BIG.FLC").string(), BuildRawFlic(large, {})));

  struct Case {
    const char* argument;
    std::string expected;
  };
  const Case cases[] = {
      {"missing.flc", "Error opening FLI file.\n"},
      {"text.flc", "Not a FLIC file\n"},
      {"big.flc",
       "Flic Opened\n\nUnsupported FLC resolution   In" + UpperCase(dir_.string()) + "/BIG.FLC\n"},
  };
  for (const Case& c : cases) {
    const RunResult run =
        RunRender("--decoded --out " + Quoted(dir_ / "out") + " " + Quoted(dir_ / c.argument));
    EXPECT_NE(run.exitCode, 0) << c.argument;
    EXPECT_EQ(run.output, c.expected) << c.argument;
    // -q: the failure is still told by the exit code, and nothing goes to standard output.
    const RunResult quiet = RunRender("--decoded -q " + Quoted(dir_ / c.argument));
    EXPECT_EQ(quiet.exitCode, run.exitCode) << c.argument;
    EXPECT_EQ(quiet.output, "") << c.argument;
  }
  EXPECT_FALSE(fs::exists(dir_ / "out")) << "nothing is written for a file that does not play";
}

TEST_F(QuelmoRenderTest, HelpIsPlainTextOnStandardOutput) {
  for (const char* arguments :
       {"--help", "-h", "--out d --help", "--decoded --help", "--decoded -h"}) {
    const RunResult run = RunRender(arguments);
    EXPECT_EQ(run.exitCode, 0) << arguments;
    EXPECT_TRUE(run.output.starts_with("Usage: quelmo-render")) << arguments << ": " << run.output;
    for (const char* part : {"--delay=MS|file", "--loading", "--quiet", "--decoded", "Exit status",
                             "man quelmo-render"}) {
      EXPECT_NE(run.output.find(part), std::string::npos) << arguments << ": no " << part;
    }
    EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << arguments;
  }
  const RunResult version = RunRender("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.output, "quelmo-render " + std::string(QuelmoVersion()) + "\n");
}

// An option of the tool after FILE is named and nothing is written: no folder, no GIF.
TEST_F(QuelmoRenderTest, OptionsAfterTheFileAreRefusedWithNothingLeftBehind) {
  ASSERT_TRUE(WriteBytesToFile((dir_ / "ANIM.FLC").string(), EncodeFlic(Pictures())));
  const std::string command = std::string(QUELMO_RENDER_BINARY) + " --out " + Quoted(dir_ / "out") +
                              " --gif " + Quoted(dir_ / "a.gif") + " " + Quoted(dir_ / "anim.flc") +
                              " --frames 5 2>&1";
  RunResult run;
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    run.output.append(buffer, got);
  const int status = pclose(pipe);
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_TRUE(run.output.starts_with("quelmo-render: --frames must come before FILE\n"))
      << run.output;
  EXPECT_FALSE(fs::exists(dir_ / "out"));
  EXPECT_FALSE(fs::exists(dir_ / "a.gif"));
}

TEST_F(QuelmoRenderTest, RefusesMalformedCommandLines) {
  for (const char* arguments :
       {"", "--decoded", "--decoded --frames 0 x.flc", "--decoded --frames many x.flc",
        "--decoded --out", "--decoded a b", "--decoded --colour x.flc", "-q"}) {
    const RunResult run = RunRender(arguments);
    EXPECT_EQ(run.exitCode, 2) << arguments;
    EXPECT_EQ(run.output, "") << arguments;
  }
}

}  // namespace
}  // namespace quelmo

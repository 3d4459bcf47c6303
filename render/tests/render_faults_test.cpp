// quelmo-render, run as a program, against what attacks and mistakes bring: names that lead out of
// the output folder or drive the terminal, outputs that are inputs, names that are no UTF-8,
// absurd speeds, palette-only frames, refusals that leave nothing behind, a tight address space.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "flic/flic_encoder.h"
#include "render/tests/strict_json.h"
#include "runtime/exit_code.h"
#include "testing/gif_reader.h"
#include "testing/shell_run.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int code = -1;
  std::string out;
  std::string err;
};

// Runs `command` in the shell in `dir` with quelmo-render as $Q.
ToolRun RunIn(const fs::path& dir, const std::string& command) {
  const fs::path errors = dir / ".stderr";
  const std::string line = "cd '" + dir.string() + "' && Q='" + QUELMO_RENDER_BINARY + "'; " +
                           command + " 2>'" + errors.string() + "'";
  const testing::ShellRun shell = testing::RunInShell(line);
  ToolRun run{shell.exitCode, shell.output, {}};
  std::ifstream read(errors, std::ios::binary);
  run.err.assign(std::istreambuf_iterator<char>(read), {});
  fs::remove(errors);
  return run;
}

std::string Contents(const fs::path& path) {
  std::ifstream read(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(read), {}};
}

// Three pictures of 8 x 4 with the same indices, the colours changing in each.
std::vector<FlicPicture> ColourChanges() {
  std::vector<FlicPicture> pictures(3);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    pictures[k].pixels.resize(32);
    for (std::size_t i = 0; i < 32; ++i) pictures[k].pixels[i] = static_cast<std::uint8_t>(i % 3);
    pictures[k].palette[0] = {static_cast<std::uint8_t>(10 * k), 0, 0};
    pictures[k].palette[1] = {0, 63, 0};
    pictures[k].palette[2] = {0, 0, static_cast<std::uint8_t>(20 + 10 * k)};
  }
  return pictures;
}

class RenderFaultsTest : public ::testing::Test {
 protected:
  // A small FLC of ColourChanges at `speed`.
  void WriteFlic(const std::string& name, std::uint32_t speed = 70) {
    FlicEncodeOptions options;
    options.width = 8;
    options.height = 4;
    options.speed = speed;
    ASSERT_TRUE(
        WriteBytesToFile((dir_.path() / name).string(), EncodeFlic(ColourChanges(), options)));
  }
  fs::path Path(const std::string& name) const { return dir_.path() / name; }

  testing::TempDir dir_;
};

// A name whose stem is empty, "." or ".." gets one of its own, said on standard error, and every
// output stays in --out DIR.
TEST_F(RenderFaultsTest, OutputsStayInsideTheirFolderWhateverTheName) {
  struct Case {
    const char* file;
    const char* options;
    const char* output;  // in home/renders
  };
  for (const Case& c : {Case{"...flc", "--out home/renders", "unnamed-1/frame-0001.png"},
                        Case{"..flc", "--out home/renders", "unnamed-1/frame-0001.png"},
                        Case{"...flc", "--gif --out home/renders", "unnamed-1.gif"},
                        Case{"..FLC", "--gif --out home/renders", "unnamed-1.gif"}}) {
    fs::remove_all(Path("home"));
    fs::create_directories(Path("home"));
    WriteFlic(c.file);
    WriteFlic("other.flc");
    const ToolRun run = RunIn(
        dir_.path(), "$Q --decoded " + std::string(c.options) + " -q '" + c.file + "' other.flc");
    EXPECT_EQ(run.code, 0) << c.file << " " << c.options << "\n" << run.err;
    EXPECT_TRUE(fs::exists(Path("home/renders") / c.output)) << c.file << " " << c.options;
    EXPECT_NE(run.err.find(std::string(c.file) + ": its outputs are named unnamed-1"),
              std::string::npos)
        << run.err;
    // Nothing beside the folder.
    std::vector<std::string> inHome;
    for (const auto& entry : fs::directory_iterator(Path("home")))
      inHome.push_back(entry.path().filename().string());
    EXPECT_EQ(inHome, std::vector<std::string>{"renders"}) << c.file << " " << c.options;
    fs::remove(Path(c.file));
  }
}

// An output that is the input itself, by any name or link, is refused before anything is written.
TEST_F(RenderFaultsTest, AnOutputThatIsAnInputIsRefused) {
  struct Case {
    const char* name;
    const char* setup;  // shell commands making the inputs from a.flc and b.flc
    const char* arguments;
    const char* input;  // the input that stays as it was
  };
  const Case cases[] = {
      {"GifOverItself", "mv a.flc anim.gif", "--decoded --gif anim.gif anim.gif", "anim.gif"},
      {"GifsOverTheInputs", "mv a.flc b.gif; mv b.flc c.gif", "--decoded --gif --out . b.gif c.gif",
       "b.gif"},
      {"ThroughASymbolicLink", "ln -s a.flc link.gif", "--decoded --gif link.gif a.flc", "a.flc"},
      {"ThroughAHardLink", "ln a.flc hard.gif", "--decoded --gif hard.gif a.flc", "a.flc"},
      {"PngFrameOverTheInput", "mkdir out; mv a.flc out/frame-0002.png",
       "--decoded --out out out/frame-0002.png", "out/frame-0002.png"},
      {"CaptureGifOverItself", "mv a.flc anim.gif", "--gif anim.gif anim.gif", "anim.gif"},
  };
  for (const Case& c : cases) {
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    WriteFlic("a.flc");
    WriteFlic("b.flc");
    const std::string before = Contents(Path("a.flc"));
    ASSERT_EQ(RunIn(dir_.path(), c.setup).code, 0) << c.name;
    const ToolRun run = RunIn(dir_.path(), std::string("$Q ") + c.arguments);
    EXPECT_EQ(run.code, kExitUsage) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find("would replace the input"), std::string::npos) << c.name << run.err;
    EXPECT_EQ(Contents(Path(c.input)), before) << c.name;
  }
}

// Names reach the terminal escaped in --decoded's per-file lines, and as valid UTF-8 in JSON
// (the bytes of one that is no UTF-8 in file_bytes), for every name.
TEST_F(RenderFaultsTest, NamesNeitherDriveTheTerminalNorBreakTheJson) {
  struct Case {
    std::string file;
    const char* shown;      // in the lines, or null
    const char* json;       // the "file" field's end
    const char* jsonBytes;  // the file_bytes field's end, or null
  };
  const Case cases[] = {
      {"clear\x1b[2J.flc", "clear\\x1b[2J.flc: ", "clear\\u001b[2J.flc\"", nullptr},
      {"new\nline.flc", "new\\x0aline.flc: ", "new\\u000aline.flc\"", nullptr},
      {"bad\xff.flc", nullptr, "bad\xEF\xBF\xBD.flc\"", "bad\\\\xff.flc\""},
      {"cut\xC3.flc", nullptr, "cut\xEF\xBF\xBD.flc\"", "cut\\\\xc3.flc\""},
      {"caf\xC3\xA9.flc", nullptr, "caf\xC3\xA9.flc\"", nullptr},
  };
  for (const Case& c : cases) WriteFlic(c.file);
  const ToolRun lines = RunIn(dir_.path(), "$Q --decoded -j 2 .");
  EXPECT_EQ(lines.code, 0) << lines.err;
  EXPECT_EQ(lines.out.find('\x1b'), std::string::npos) << lines.out;
  EXPECT_EQ(std::count(lines.out.begin(), lines.out.end(), '\n'), std::ssize(cases)) << lines.out;
  const ToolRun json = RunIn(dir_.path(), "$Q --info --json .");
  EXPECT_EQ(json.code, 0) << json.err;
  EXPECT_TRUE(testing::StrictJson::Valid(json.out)) << json.out;
  for (const Case& c : cases) {
    if (c.shown != nullptr) {
      EXPECT_NE(lines.out.find(c.shown), std::string::npos) << lines.out;
    }
    EXPECT_NE(json.out.find(c.json), std::string::npos) << c.json << "\n" << json.out;
    const std::size_t record = json.out.find(c.json);
    const std::size_t bytes = json.out.find("\"file_bytes\": ", record);
    const std::size_t next = json.out.find("{\"file\"", record);
    if (c.jsonBytes == nullptr) {
      EXPECT_TRUE(bytes == std::string::npos || bytes > next) << c.json;
    } else {
      EXPECT_NE(json.out.find(c.jsonBytes, record), std::string::npos) << json.out;
    }
  }
  // The checker itself refuses what the old output was.
  EXPECT_FALSE(testing::StrictJson::Valid("[{\"file\": \"bad\xff\"}]"));
  EXPECT_FALSE(testing::StrictJson::Valid("[{\"file\": \"a\"},]"));
}

// A speed no GIF can say is the longest one a GIF can, one image a picture, with a note; --info
// calls it suspicious.
TEST_F(RenderFaultsTest, AbsurdSpeedsGiveOneImageAPictureAtTheLongestDelay) {
  for (const std::uint32_t speed : {0xFFFFFFFFu, 0x7FFFFFFFu}) {
    WriteFlic("slow.flc", speed);
    const ToolRun run = RunIn(dir_.path(), "$Q --decoded --gif slow.gif slow.flc");
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(run.err.find("is longer than a GIF can show: each stays 655.35 s"), std::string::npos)
        << run.err;
    const auto gif = testing::ReadGif(Path("slow.gif").string());
    ASSERT_TRUE(gif.has_value());
    ASSERT_EQ(gif->images.size(), 3u);
    for (const auto& image : gif->images) EXPECT_EQ(image.delayHundredths, 65535);

    const ToolRun info = RunIn(dir_.path(), "$Q --info slow.flc; $Q --info --json slow.flc");
    EXPECT_NE(info.out.find("ms; suspicious: longer than a GIF can show a frame (655.35 s)\n"),
              std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("\"suspicious\": true}"), std::string::npos) << info.out;
  }
  WriteFlic("normal.flc", 70);
  EXPECT_NE(RunIn(dir_.path(), "$Q --info --json normal.flc").out.find("\"suspicious\": false}"),
            std::string::npos);
}

// A change of colours alone is one image a picture, whole, with a table of its own.
TEST_F(RenderFaultsTest, ColourChangesAloneAreOneImageEachWithItsOwnTable) {
  WriteFlic("colours.flc");
  ASSERT_EQ(RunIn(dir_.path(), "$Q --decoded --gif colours.gif colours.flc").code, 0);
  const auto gif = testing::ReadGif(Path("colours.gif").string());
  ASSERT_TRUE(gif.has_value());
  ASSERT_EQ(gif->images.size(), 3u);
  for (std::size_t k = 1; k < 3; ++k) {
    const auto& image = gif->images[k];
    EXPECT_TRUE(image.ownColours) << k;
    EXPECT_EQ(image.width, 8);
    EXPECT_EQ(image.height, 4);
    EXPECT_EQ(image.indices, gif->images[0].indices) << k;
    EXPECT_EQ(image.colours[0], ExpandSixBit(ColourChanges()[k].palette[0])) << k;
  }
}

// Refusals before any picture leave no folder behind; --info's report is what -q never quiets.
TEST_F(RenderFaultsTest, RefusalsLeaveNothingAndQuietKeepsTheReport) {
  FlicEncodeOptions options;
  options.width = 2048;
  options.height = 16;
  std::vector<FlicPicture> wide(1);
  wide[0].pixels.assign(2048 * 16, 1);
  ASSERT_TRUE(WriteBytesToFile(Path("wide.flc").string(), EncodeFlic(wide, options)));
  const ToolRun scale = RunIn(dir_.path(), "$Q --decoded --scale 16 --out new wide.flc");
  EXPECT_EQ(scale.code, kExitNotPlayable) << scale.err;
  EXPECT_NE(scale.err.find("is larger than --scale may make"), std::string::npos) << scale.err;
  EXPECT_FALSE(fs::exists(Path("new")));
  const ToolRun gifs = RunIn(dir_.path(), "$Q --decoded --scale 16 --gif --out new/gifs wide.flc");
  EXPECT_EQ(gifs.code, kExitNotPlayable) << gifs.err;
  EXPECT_FALSE(fs::exists(Path("new")));

  WriteFlic("a.flc");
  const ToolRun quiet = RunIn(dir_.path(), "$Q --info --json -q a.flc");
  EXPECT_EQ(quiet.code, 0);
  EXPECT_TRUE(quiet.out.starts_with("[\n  {\"file\": \"a.flc\"")) << quiet.out;
  EXPECT_TRUE(testing::StrictJson::Valid(quiet.out)) << quiet.out;
  EXPECT_EQ(quiet.err, "");
  // "--" lets a name start with "-".
  WriteFlic("-x.flc");
  EXPECT_EQ(RunIn(dir_.path(), "$Q --info -q -- -x.flc").code, 0);
  EXPECT_EQ(RunIn(dir_.path(), "$Q --decoded -q -- -x.flc").code, 0);
}

// Near an address-space limit the run ends with the out-of-memory code, never an abort.
TEST_F(RenderFaultsTest, ATightAddressSpaceEndsWith203) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer needs more address space than any limit here";
#endif
  WriteFlic("a.flc");
  // Below some limit the program's libraries cannot be loaded or started (the loader's 127, a
  // library's own message), before the program runs; the limits from the first at which it runs,
  // where it has little room, are the test.
  int runs = 4000;
  while (
      runs < 64000 &&
      RunIn(dir_.path(), "ulimit -v " + std::to_string(runs) + "; $Q --version >/dev/null").code !=
          0) {
    runs += 10;
  }
  ASSERT_LT(runs, 64000);
  for (int kilobytes = runs; kilobytes <= runs + 300; kilobytes += 10) {
    for (const char* arguments : {"--help", "--info a.flc", "--decoded --gif a.gif a.flc"}) {
      const ToolRun run = RunIn(dir_.path(), "ulimit -v " + std::to_string(kilobytes) + "; $Q " +
                                                 arguments + " >/dev/null");
      EXPECT_TRUE(run.code == 0 || run.code == kExitHeapOverflow)
          << kilobytes << " KB, " << arguments << ": " << run.code << " " << run.err;
    }
  }
}

}  // namespace
}  // namespace quelmo

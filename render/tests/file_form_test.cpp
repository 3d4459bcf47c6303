// quelmo-render --decoded and --info on files of their own: the file's pictures as an animated
// GIF and PNG frames (scaled, with a transparent index, at the file's speed), and many files and
// folders in one run.
#include "render/file_form.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "flic/flic_encoder.h"
#include "render/png_image.h"
#include "render/render_tool.h"
#include "render/tests/strict_json.h"
#include "testing/gif_reader.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

struct FormRun {
  int code = -1;
  std::string out;
  std::string err;
};

FormRun RunDecoded(const std::vector<std::string>& args, bool info = false) {
  std::ostringstream out, err;
  FormRun run;
  run.code = RunFileForm(info, args, out, err);
  run.out = out.str();
  run.err = err.str();
  return run;
}

// Three pictures of 5 x 3: a pixel moves, index 1 (the key colour below) comes and goes, and
// the colours change in the third.
std::vector<FlicPicture> SmallPictures() {
  std::vector<FlicPicture> pictures(3);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    FlicPicture& picture = pictures[k];
    picture.pixels = {2, 2, 2, 2, 2, 1, 1, 2, 2, 2, 3, 3, 3, 3, 3};
    picture.pixels[k] = 4;
    picture.pixels[5 + 2 * k] = k == 1 ? 1 : 5;
    picture.palette[2] = {10, 20, 30};
    picture.palette[3] = {static_cast<std::uint8_t>(k == 2 ? 63 : 0), 0, 0};
    picture.palette[4] = {0, 63, 0};
    picture.palette[5] = {0, 0, 63};
  }
  return pictures;
}

class FileFormTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<FlicPicture>& pictures,
                    const FlicEncodeOptions& options) {
    const std::string path = (dir_.path() / name).string();
    EXPECT_TRUE(WriteBytesToFile(path, EncodeFlic(pictures, options)));
    return path;
  }
  std::string Path(const std::string& name) const { return (dir_.path() / name).string(); }

  testing::TempDir dir_;
};

// Every picture once (the ring frame left out), scaled by nearest neighbour, in its colours, for
// the time the file's speed gives it; the key colour's pixels show nothing.
TEST_F(FileFormTest, GifHoldsEveryPictureAtTheFilesOwnSpeed) {
  const auto pictures = SmallPictures();
  const std::string file = Write("anim.fli", pictures, {FlicFormat::Fli, 3, true, 5, 3});
  struct Case {
    int scale;
    int key;
  };
  for (const Case c : {Case{1, -1}, Case{3, 1}}) {
    std::vector<std::string> args = {"--gif", Path("a.gif"), "--scale", std::to_string(c.scale)};
    if (c.key >= 0) args.insert(args.end(), {"--transparent", std::to_string(c.key)});
    args.push_back(file);
    const FormRun run = RunDecoded(args);
    ASSERT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, "");
    const auto gif = testing::ReadGif(Path("a.gif"));
    ASSERT_TRUE(gif.has_value());
    EXPECT_EQ(gif->width, 5 * c.scale);
    EXPECT_EQ(gif->height, 3 * c.scale);
    ASSERT_EQ(gif->images.size(), 3u) << "scale " << c.scale;
    // 3/70 s a frame: 4.29 hundredths, the rounding carried on (4, 5, 4).
    const int delays[] = {4, 5, 4};
    testing::PlayGif(*gif, [&](std::size_t i, const testing::GifCanvas& canvas) {
      EXPECT_EQ(gif->images[i].delayHundredths, delays[i]) << "image " << i;
      const FlicPicture& picture = pictures[i];
      int wrong = 0;
      for (int y = 0; y < gif->height; ++y)
        for (int x = 0; x < gif->width; ++x) {
          const std::uint8_t index = picture.pixels[(y / c.scale) * 5 + x / c.scale];
          const bool hidden = index == c.key;
          if (hidden ? canvas.IndexAt(x, y) != -1
                     : canvas.IndexAt(x, y) != index ||
                           canvas.ColourAt(x, y) != ExpandSixBit(picture.palette[index]))
            ++wrong;
        }
      EXPECT_EQ(wrong, 0) << "scale " << c.scale << " image " << i;
    });
  }

  // --keep-ring: the ring frame (the first picture again) is a fourth image.
  ASSERT_EQ(RunDecoded({"--keep-ring", "--gif", Path("ring.gif"), file}).code, 0);
  const auto ring = testing::ReadGif(Path("ring.gif"));
  ASSERT_TRUE(ring.has_value());
  EXPECT_EQ(ring->images.size(), 4u);
}

TEST_F(FileFormTest, PngFramesAreScaledWithTheTransparentEntryMarked) {
  const auto pictures = SmallPictures();
  const std::string file = Write("anim.flc", pictures, {FlicFormat::Flc, 70, true, 5, 3});
  ASSERT_EQ(RunDecoded({"--out", Path("frames"), "--scale", "2", "--transparent", "1", file}).code,
            0);
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    const auto image = ReadIndexedPng(Path("frames/frame-000" + std::to_string(k + 1) + ".png"));
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width, 10);
    ASSERT_EQ(image->height, 6);
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 10; ++x)
        ASSERT_EQ(image->pixels[y * 10 + x], pictures[k].pixels[(y / 2) * 5 + x / 2]);
    EXPECT_EQ(image->transparent, std::vector<int>{1});
  }
  EXPECT_FALSE(fs::exists(Path("frames/frame-0004.png")));
}

// Several transparent indices, or the border's: each marked in the PNG frames, all shown as the
// GIF's one transparent index.
TEST_F(FileFormTest, TransparentIndicesAreListedOrTakenFromTheBorder) {
  const auto pictures = SmallPictures();
  const std::string file = Write("keys.flc", pictures, {FlicFormat::Flc, 70, true, 5, 3});
  struct Case {
    const char* value;
    std::vector<int> marked;  // in the PNG frames, in index order
    const char* said;         // on standard error, or null
  };
  const std::vector<Case> cases = {
      {"1,4", {1, 4}, nullptr},
      {"4,1,4", {1, 4}, nullptr},
      // The first picture's border: five pixels of 2, five of 3, one of 4 and 5: the lower.
      {"auto", {2}, "keys.flc: --transparent auto: index 2, the colour of the border"},
      {"auto,1", {1, 2}, "index 2"},
  };
  for (const Case& c : cases) {
    const std::string frames = Path(std::string("frames-") + c.value);
    const std::string gif = frames + ".gif";
    const FormRun run = RunDecoded({"--out", frames, "--gif", gif, "--transparent", c.value, file});
    ASSERT_EQ(run.code, 0) << c.value << ": " << run.err;
    if (c.said != nullptr) {
      EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    }
    const auto image = ReadIndexedPng(frames + "/frame-0002.png");
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->transparent, c.marked) << c.value;
    // The GIF shows nothing where any of them is, and the picture elsewhere.
    const auto animation = testing::ReadGif(gif);
    ASSERT_TRUE(animation.has_value());
    testing::PlayGif(*animation, [&](std::size_t i, const testing::GifCanvas& canvas) {
      if (i != 1) return;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
          const int index = pictures[1].pixels[static_cast<std::size_t>(y * 5 + x)];
          const bool hidden = std::find(c.marked.begin(), c.marked.end(), index) != c.marked.end();
          EXPECT_EQ(canvas.IndexAt(x, y) < 0, hidden) << c.value << " at " << x << ", " << y;
        }
    });
  }
  EXPECT_NE(RunDecoded({"--out", Path("x"), "--transparent", "1,256", file})
                .err.find("--transparent needs palette indices (or auto) from 0 to 255: 1,256"),
            std::string::npos);
}

// A sheet holds every picture in a grid of the largest one's cells, in the first picture's
// colours; the palette files hold those colours.
TEST_F(FileFormTest, SheetAndPaletteFilesHoldThePictures) {
  const auto pictures = SmallPictures();
  const std::string file = Write("sheet.flc", pictures, {FlicFormat::Flc, 70, true, 5, 3});
  struct Case {
    std::vector<std::string> columns;
    int width, height;
  };
  for (const Case& c : {Case{{}, 10, 6}, Case{{"--columns", "3"}, 15, 3},
                        Case{{"--columns", "1"}, 5, 9}, Case{{"--columns", "9"}, 15, 3}}) {
    std::vector<std::string> args = {"--sheet", Path("sheet.png"), "--transparent", "1"};
    args.insert(args.end(), c.columns.begin(), c.columns.end());
    args.push_back(file);
    ASSERT_EQ(RunDecoded(args).code, 0);
    const auto sheet = ReadIndexedPng(Path("sheet.png"));
    ASSERT_TRUE(sheet.has_value());
    ASSERT_EQ(sheet->width, c.width);
    ASSERT_EQ(sheet->height, c.height);
    EXPECT_EQ(sheet->transparent, std::vector<int>{1});
    const int columns = c.width / 5;
    for (std::size_t k = 0; k < pictures.size(); ++k) {
      const int left = static_cast<int>(k) % columns * 5, top = static_cast<int>(k) / columns * 3;
      for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
          ASSERT_EQ(sheet->pixels[static_cast<std::size_t>((top + y) * c.width + left + x)],
                    pictures[k].pixels[static_cast<std::size_t>(y * 5 + x)])
              << "picture " << k << " at " << x << ", " << y;
    }
    // A cell no picture covers is the transparent index.
    if (c.width == 10) {
      EXPECT_EQ(sheet->pixels.back(), 1);
    }
  }

  ASSERT_EQ(RunDecoded({"--palette-out", Path("colours.gpl"), file}).code, 0);
  ASSERT_EQ(RunDecoded({"--palette-out", Path("colours.PAL"), file}).code, 0);
  auto text = [&](const char* name) {
    std::ifstream in(Path(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string gimp = text("colours.gpl");
  EXPECT_TRUE(
      gimp.starts_with("GIMP Palette\nName: colours\nColumns: 16\n#\n  0   0   0\tIndex 0\n"))
      << gimp;
  // Index 2 is (10, 20, 30) in six bits: 40 81 121 as the display shows them.
  EXPECT_NE(gimp.find("\n 40  81 121\tIndex 2\n"), std::string::npos) << gimp;
  EXPECT_EQ(std::count(gimp.begin(), gimp.end(), '\n'), 4 + 256);
  const std::string jasc = text("colours.PAL");
  EXPECT_TRUE(jasc.starts_with("JASC-PAL\r\n0100\r\n256\r\n0 0 0\r\n0 0 0\r\n40 81 121\r\n"))
      << jasc;
  EXPECT_EQ(std::count(jasc.begin(), jasc.end(), '\n'), 3 + 256);
  EXPECT_NE(RunDecoded({"--palette-out", Path("colours.txt"), file})
                .err.find("--palette-out needs FILE.gpl (GIMP) or FILE.pal (JASC): "),
            std::string::npos);
}

// Bytes in the header's reserved area are told with their values, in the text and in JSON.
TEST_F(FileFormTest, InfoTellsTheReservedBytesValues) {
  const std::string file = Write("marked.flc", SmallPictures(), {FlicFormat::Flc, 70, true, 5, 3});
  {
    std::fstream patch(file, std::ios::in | std::ios::out | std::ios::binary);
    patch.seekp(90);
    patch.put(static_cast<char>(200));
    patch.seekp(100);
    patch.put(7);
  }
  const FormRun text = RunDecoded({file}, true);
  EXPECT_NE(text.out.find("  reserved bytes  2 not 0, at offset = value: 90 = 200, 100 = 7 "
                          "(ignored)\n"),
            std::string::npos)
      << text.out;
  const FormRun json = RunDecoded({"--json", file}, true);
  EXPECT_NE(json.out.find("\"reserved_nonzero_offsets\": [90, 100], "
                          "\"reserved_nonzero_values\": [200, 7]"),
            std::string::npos)
      << json.out;
  EXPECT_TRUE(testing::StrictJson::Valid(json.out));
}

// An FLC's COLOR_256 colours as stored, low bits too, and a later COLOR_64 chunk's expanded as
// the display shows them: PNG frames and GIF images hold the file's colours exactly.
TEST_F(FileFormTest, PngAndGifShowTheFilesExactColours) {
  RawFrame first;
  first.chunks.push_back({kChunkColor256, {1, 0, 1, 2, 1, 2, 203, 255, 254, 129}, std::nullopt});
  first.chunks.push_back({kChunkFliCopy, {1, 2, 1, 2}, std::nullopt});
  RawFrame second;
  second.chunks.push_back({kChunkColor64, {1, 0, 2, 1, 1, 63, 33}, std::nullopt});
  RawFlicHeader header;
  header.width = 2;
  header.height = 2;
  const std::string file = Path("exact.flc");
  ASSERT_TRUE(WriteBytesToFile(file, BuildRawFlic(header, std::vector<RawFrame>{first, second})));

  const std::vector<std::array<Rgb8, 2>> expected = {
      {Rgb8{1, 2, 203}, Rgb8{255, 254, 129}},
      {Rgb8{1, 2, 203}, Rgb8{4, 255, 134}},
  };
  ASSERT_EQ(RunDecoded({"--out", Path("frames"), file}).code, 0);
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const auto image = ReadIndexedPng(Path("frames/frame-000" + std::to_string(k + 1) + ".png"));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->palette[1], expected[k][0]) << "frame " << k + 1;
    EXPECT_EQ(image->palette[2], expected[k][1]) << "frame " << k + 1;
  }
  ASSERT_EQ(RunDecoded({"--gif", Path("exact.gif"), file}).code, 0);
  const auto gif = testing::ReadGif(Path("exact.gif"));
  ASSERT_TRUE(gif.has_value());
  ASSERT_EQ(gif->images.size(), expected.size());
  testing::PlayGif(*gif, [&](std::size_t i, const testing::GifCanvas& canvas) {
    EXPECT_EQ(canvas.ColourAt(0, 0), expected[i][0]) << "image " << i;
    EXPECT_EQ(canvas.ColourAt(1, 0), expected[i][1]) << "image " << i;
  });
}

TEST(FrameClockTest, DelaysFollowTheFilesUnitWithoutDrift) {
  struct Case {
    FlicKind kind;
    std::uint32_t speed;
    std::vector<std::int64_t> delays;
  };
  const Case cases[] = {
      {FlicKind::Fli, 5, {71, 72, 71, 72, 71, 72, 71}},  // 7 x 5/70 s = 500 ms
      {FlicKind::Fli, 0, {71, 72, 71}},                  // 0 counts as 5/70 s
      {FlicKind::Flc, 90, {90, 90}},
      {FlicKind::Flc, 0, {5, 5}},  // 0 counts as 5 ms
  };
  for (const Case& c : cases) {
    FlicHeaderFacts facts;
    facts.kind = c.kind;
    facts.speedField = c.speed;
    FrameClock clock(facts);
    for (std::size_t k = 0; k < c.delays.size(); ++k)
      EXPECT_EQ(clock.NextDelayMs(), c.delays[k]) << c.speed << " frame " << k + 1;
  }
}

// Several files and folders: each its own output, in parallel; a file that fails is named and
// the others go on; the output comes in the order given; a summary ends the run.
TEST_F(FileFormTest, ManyFilesAndFoldersConvertEachToItsOwnOutput) {
  fs::create_directories(Path("units"));
  const auto pictures = SmallPictures();
  Write("units/b.flc", pictures, {FlicFormat::Flc, 70, true, 5, 3});
  Write("units/a.FLI", pictures, {FlicFormat::Fli, 5, true, 5, 3});
  std::ofstream(Path("units/broken.flc")) << std::string(300, 'x');
  std::ofstream(Path("units/notes.txt")) << "not a FLIC";
  const std::string single = Write("single.flc", pictures, {FlicFormat::Flc, 70, false, 5, 3});

  const FormRun gifs =
      RunDecoded({"--gif", "--out", Path("gifs"), "-j", "2", Path("units"), single});
  EXPECT_EQ(gifs.code, kExitNotPlayable);
  for (const char* name : {"a.gif", "b.gif", "single.gif"})
    EXPECT_TRUE(fs::exists(Path("gifs") + "/" + name)) << name;
  EXPECT_FALSE(fs::exists(Path("gifs/broken.gif")));
  EXPECT_FALSE(fs::exists(Path("gifs/notes.gif")));
  EXPECT_EQ(gifs.err, "quelmo-render: " + Path("units/broken.flc") +
                          ": not a FLIC file (no FLI or FLC header)\n"
                          "quelmo-render: 3 of 4 files done, 1 failed\n");

  // PNG frames go to DIR/NAME/; -q leaves the summary out when all went well.
  const FormRun frames = RunDecoded({"-q", "--out", Path("frames"), Path("units/a.FLI"), single});
  EXPECT_EQ(frames.code, 0) << frames.err;
  EXPECT_EQ(frames.out + frames.err, "");
  EXPECT_TRUE(fs::exists(Path("frames/a/frame-0003.png")));
  EXPECT_TRUE(fs::exists(Path("frames/single/frame-0003.png")));

  // Without outputs, the decoding speed of each, named.
  const FormRun speeds = RunDecoded({Path("units/a.FLI"), single});
  EXPECT_EQ(speeds.code, 0) << speeds.err;
  EXPECT_TRUE(speeds.out.starts_with(Path("units/a.FLI") + ": 3 frames decoded in ")) << speeds.out;
  EXPECT_NE(speeds.out.find("\n" + single + ": 3 frames decoded in "), std::string::npos)
      << speeds.out;

  // Reports, in the order given: one JSON array.
  const FormRun info = RunDecoded({"--json", Path("units"), single}, true);
  EXPECT_EQ(info.code, kExitNotPlayable);
  const std::vector<std::string> order = {"units/a.FLI", "units/b.flc", "units/broken.flc",
                                          "single.flc"};
  EXPECT_TRUE(info.out.starts_with("[\n  {\"file\": \"" + Path(order[0]) + "\""));
  EXPECT_TRUE(info.out.ends_with("}\n]\n"));
  EXPECT_TRUE(testing::StrictJson::Valid(info.out)) << info.out;
  std::size_t at = 0;
  for (const std::string& name : order) {
    const std::size_t found = info.out.find("{\"file\": \"" + Path(name) + "\"", at);
    EXPECT_NE(found, std::string::npos) << name;
    at = found;
  }
}

TEST_F(FileFormTest, OutputsThatWouldMeetAndFoldersWithoutFlicsAreFailures) {
  const auto pictures = SmallPictures();
  Write("x.flc", pictures, {FlicFormat::Flc, 70, true, 5, 3});
  Write("x.fli", pictures, {FlicFormat::Fli, 5, true, 5, 3});
  fs::create_directories(Path("empty"));
  const FormRun run =
      RunDecoded({"--gif", "--out", Path("gifs"), Path("x.flc"), Path("x.fli"), Path("empty")});
  EXPECT_EQ(run.code, kExitNotPlayable);  // the folder without FLICs, named first
  EXPECT_TRUE(fs::exists(Path("gifs/x.gif")));
  EXPECT_NE(run.err.find(Path("x.fli") + ": its output " + Path("gifs/x.gif") +
                         " is also that of " + Path("x.flc")),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find(Path("empty") + ": no FLIC files"), std::string::npos) << run.err;
}

// With several files the exit code is the first failure's as named on standard error.
TEST_F(FileFormTest, SeveralFilesEndWithTheFirstFailuresCode) {
  const std::string good = Write("good.flc", SmallPictures(), {FlicFormat::Flc, 70, true, 5, 3});
  std::ofstream(Path("text.flc")) << std::string(300, 'x');
  const std::string missing = Path("missing.flc");
  const std::string text = Path("text.flc");
  for (const char* folder : {"x", "y"}) fs::create_directories(Path(folder));
  Write("x/good.flc", SmallPictures(), {FlicFormat::Flc, 70, true, 5, 3});
  Write("y/other.flc", SmallPictures(), {FlicFormat::Flc, 70, true, 5, 3});
  struct Case {
    std::vector<std::string> files;
    int code;
  };
  for (const Case& c :
       {Case{{good, missing, text}, kExitCannotOpen}, Case{{text, good, missing}, kExitNotPlayable},
        Case{{good, Path("y")}, 0}, Case{{missing, good, Path("x/good.flc")}, kRenderExitUsage}}) {
    for (const bool info : {false, true}) {
      std::vector<std::string> args = {"-q", "--out", Path("out")};
      if (info) args = {"-q"};
      args.insert(args.end(), c.files.begin(), c.files.end());
      const FormRun run = RunDecoded(args, info);
      // --info writes no outputs, so files of one name do not meet.
      const int expected = info && c.code == kRenderExitUsage ? kExitCannotOpen : c.code;
      EXPECT_EQ(run.code, expected)
          << (info ? "--info " : "--decoded ") << c.files[0] << " " << c.files[1] << "\n"
          << run.err;
    }
  }
}

TEST(FileFormArguments, RefusesWhatCannotWork) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--scale", "0", "a.flc"},
           {"--scale", "17", "a.flc"},
           {"--transparent", "256", "a.flc"},
           {"--transparent", "x", "a.flc"},
           {"--gif", "a.flc"},
           {"-j", "0", "a.flc"},
           {"--colour", "a.flc"},
           {"--gif", "a.gif", "a.flc", "b.flc"},
           {"--gif", "a.gif"},
       }) {
    const FormRun run = RunDecoded(args);
    EXPECT_EQ(run.code, kRenderExitUsage) << args[0] << " " << args[1];
    EXPECT_TRUE(run.err.starts_with("quelmo-render: ")) << run.err;
  }
}

}  // namespace
}  // namespace quelmo

// quelmo-render --encode as a user runs it: pictures in, a FLIC out that the reading library and
// an independent decoder (ffmpeg, when installed) show as the pictures; bad inputs refused with
// their exit codes and nothing left behind.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "encode/encode_form.h"
#include "flic/flic_reader.h"
#include "render/gif_writer.h"
#include "render/png_image.h"
#include "runtime/exit_code.h"
#include "testing/shell_run.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

namespace fs = std::filesystem;

using RunResult = testing::ShellRun;

// Standard output, then standard error.
RunResult RunCommand(const std::string& command) {
  // Redirecting standard error into standard output lets every test search one string, run.output,
  // for a message from either stream.
  return testing::RunInShell(command + " 2>&1");
}

RunResult Encode(const std::string& arguments) {
  // The arguments are pasted into a shell command line, so each path a test passes goes through
  // Quoted first.
  return RunCommand(std::string(QUELMO_RENDER_BINARY) + " --encode " + arguments);
}

std::string Quoted(const fs::path& path) {
  // Single quotes keep a path with spaces as one shell word and stop the shell expanding anything
  // in it.
  return "'" + path.string() + "'";
}

// An 8-bit RGBA picture.
struct Rgba {
  // The pixels are row-major, four bytes per pixel in R, G, B, A order, so the vector holds width
  // * height * 4 bytes.
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;
};

// Writes an 8-bit, non-interlaced RGBA PNG one row per png_write_row call. If the file cannot be
// opened, the fatal assertion returns from this helper only, and the calling test carries on.
void WriteRgbaPng(const fs::path& path, const Rgba& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.pixels.data() + static_cast<std::size_t>(y) * picture.width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  std::fclose(file);
}

// A picture of few colours (a frame of a sprite): a disc of colour `seed` moving on a gradient,
// transparent in one corner.
Rgba Sprite(int width, int height, int seed) {
  // The disc's centre is at x = 10 + 3 * seed and y = height / 2. A pixel is inside when its
  // squared distance is under 64, so the radius is under 8 and seed 2 centres the disc at x = 16.
  // Outside the disc, red steps every 8 columns and green every 8 rows. A 64 x 40 picture
  // therefore has 8 * 5 gradient colours plus the disc colour, few enough for one palette.
  Rgba picture{width, height,
               std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4)};
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const int dx = x - (10 + 3 * seed);
      const int dy = y - height / 2;
      const bool disc = dx * dx + dy * dy < 64;
      p[0] = disc ? static_cast<std::uint8_t>(200 + seed) : static_cast<std::uint8_t>(4 * (x / 8));
      p[1] = disc ? 40 : static_cast<std::uint8_t>(8 * (y / 8));
      p[2] = disc ? 40 : 100;
      // The 6 x 6 block at the top left is fully transparent; every other pixel is opaque.
      p[3] = x < 6 && y < 6 ? 0 : 255;
    }
  }
  return picture;
}

// Every frame chunk of a FLIC file decoded: the pictures as RGB (transparent pixels left as
// their index's colour), with the header's count.
struct FlicPictures {
  // indices holds each frame's palette indices, width * height bytes per frame. rgb holds the same
  // frames expanded to three bytes per pixel through the palette in force at that frame.
  std::vector<std::vector<std::uint8_t>> indices;
  std::vector<std::vector<std::uint8_t>> rgb;
  std::uint16_t headerFrames = 0;
  std::uint32_t speed = 0;
  // ok stays false if the file cannot be opened or its header is refused, and also if decoding
  // stops on a failure.
  bool ok = false;
};

// ReadFlic reads the 128-byte header and then decodes frame chunks until DecodeNext returns false.
// Each picture is copied as it is decoded, so the result includes the ring frame after the counted
// frames.
FlicPictures ReadFlic(const fs::path& path) {
  FlicPictures result;
  FileFlicSource source;
  if (!source.Open(path.string())) return result;
  std::vector<std::uint8_t> header(128);
  source.ReadAt(0, header);
  const FlicHeaderFacts facts = ExamineFlicHeader(header);
  if (!facts.refusal.empty()) return result;
  result.headerFrames = facts.header.frameCount;
  result.speed = facts.speedField;
  // Frames are decoded from the first frame chunk onward. Each frame is converted through
  // decoder.Colours() at that moment, so a palette change in a later chunk shows only in later
  // pictures.
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  while (decoder.DecodeNext()) {
    result.indices.emplace_back(decoder.Pixels().begin(), decoder.Pixels().end());
    std::vector<std::uint8_t> rgb;
    for (std::uint8_t index : decoder.Pixels()) {
      const Rgb8& c = decoder.Colours()[index];
      rgb.insert(rgb.end(), {c.red, c.green, c.blue});
    }
    result.rgb.push_back(std::move(rgb));
  }
  // This is read only after the loop, so it tells a clean end apart from decoding that stopped on
  // damage.
  result.ok = !decoder.Failed();
  return result;
}

// Alpha is dropped. A pixel whose alpha is exactly 0 becomes `transparent`; any other alpha keeps
// the pixel's own RGB. The result has three bytes per pixel.
std::vector<std::uint8_t> RgbOf(const Rgba& picture, const Rgb8& transparent = {}) {
  std::vector<std::uint8_t> rgb;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
    if (picture.pixels[i + 3] == 0) {
      rgb.insert(rgb.end(), {transparent.red, transparent.green, transparent.blue});
    } else {
      rgb.insert(rgb.end(), picture.pixels.begin() + static_cast<std::ptrdiff_t>(i),
                 picture.pixels.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    }
  }
  return rgb;
}

// The frames are named 1, 2 and 10, so a plain text sort would put frame-10 second; the test
// expects number order. --transparent 5 reserves index 5 for transparent pixels, and --delay 90
// must come back as the header's speed field.
TEST(EncodeProgram, PngFramesInNaturalOrderWithATransparentKey) {
  testing::TempDir dir;
  fs::create_directories(dir.path() / "frames");
  // frame-10 is the third picture, not the second.
  const int seeds[] = {0, 1, 2};
  const char* names[] = {"frame-1.png", "frame-2.png", "frame-10.png"};
  for (int i = 0; i < 3; ++i)
    WriteRgbaPng(dir.path() / "frames" / names[i], Sprite(64, 40, seeds[i]));
  const fs::path out = dir.path() / "unit.flc";
  const RunResult run =
      Encode("--transparent 5 --delay 90 " + Quoted(out) + " " + Quoted(dir.path() / "frames"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const FlicPictures flic = ReadFlic(out);
  ASSERT_TRUE(flic.ok);
  EXPECT_EQ(flic.headerFrames, 3);
  EXPECT_EQ(flic.speed, 90u);
  // Three pictures decode to four frame chunks, because the ring frame after them returns to the
  // first picture, as the next checks confirm.
  ASSERT_EQ(flic.rgb.size(), 4u) << "three frames and the ring frame";
  // RgbOf is called with its default transparent colour. This comparison therefore also requires
  // palette entry 5, the key, to equal a default Rgb8.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(flic.rgb[i], RgbOf(Sprite(64, 40, seeds[i]))) << names[i];
  EXPECT_EQ(flic.rgb[3], flic.rgb[0]);
  // Pixel 0 is (0, 0), inside the transparent corner. Pixel 64 * 39 is (0, 39), the first pixel of
  // the last row, which is opaque and must not use the key.
  EXPECT_EQ(flic.indices[0][0], 5) << "the transparent corner";
  EXPECT_NE(flic.indices[0][64 * 39], 5);
  // The tools read it back, and the player plays it.
  const RunResult info = RunCommand(std::string(QUELMO_RENDER_BINARY) + " --info " + Quoted(out));
  EXPECT_EQ(info.exitCode, 0);
  // The labels are matched with their exact padding, so a change in the --info layout fails here.
  EXPECT_NE(info.output.find("plays           yes"), std::string::npos) << info.output;
  EXPECT_NE(info.output.find("ring frame      frame chunk 4"), std::string::npos) << info.output;
  // Nothing but OUT is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 2);
}

// Both pictures share the same indices, i * 7 mod 256, and their palettes differ only at entry 9.
// Index 9 first appears at pixel 111, since 111 * 7 = 777 = 3 * 256 + 9. The second frame must
// therefore carry entry 9's new colour.
TEST(EncodeProgram, IndexedPicturesKeepTheirIndicesAndPalettes) {
  testing::TempDir dir;
  Rgb8Table first{};
  Rgb8Table second{};
  for (int i = 0; i < 256; ++i) {
    first[i] = {static_cast<std::uint8_t>(i), 7, static_cast<std::uint8_t>(255 - i)};
    second[i] = first[i];
  }
  second[9] = {1, 2, 3};
  std::vector<std::uint8_t> pixels(33 * 9);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  ASSERT_TRUE(WriteIndexedPng((dir.path() / "a.png").string(), 33, 9, pixels, first));
  ASSERT_TRUE(WriteIndexedPng((dir.path() / "b.png").string(), 33, 9, pixels, second));
  const fs::path out = dir.path() / "odd.flc";
  const RunResult run =
      Encode(Quoted(out) + " " + Quoted(dir.path() / "a.png") + " " + Quoted(dir.path() / "b.png"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const FlicPictures flic = ReadFlic(out);
  // Two pictures plus the ring frame give three frames.
  ASSERT_EQ(flic.indices.size(), 3u);
  EXPECT_EQ(flic.indices[0], pixels);
  EXPECT_EQ(flic.indices[1], pixels);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The second frame's red and blue channels are checked against the second palette. A frame
    // that kept the first palette would fail at pixel 111, where entry 9 is {1, 2, 3} and not {9,
    // 7, 246}.
    const Rgb8& c = (i == 0 ? first : second)[pixels[i]];
    ASSERT_EQ(flic.rgb[1][3 * i], c.red);
    ASSERT_EQ(flic.rgb[1][3 * i + 2], c.blue);
  }
}

TEST(EncodeProgram, GifDelaysAreHeldWithEmptyFrames) {
  testing::TempDir dir;
  const fs::path gif = dir.path() / "anim.gif";
  {
    // The braces end the writer's lifetime before the encoder reads the file.
    AnimatedGifWriter writer;
    ASSERT_TRUE(writer.Open(gif.string()));
    Rgb8Table palette{};
    for (int i = 0; i < 256; ++i) palette[i] = {static_cast<std::uint8_t>(i), 0, 0};
    // Every pixel uses index 1; the second picture differs only at pixel 5, which becomes index 2.
    std::vector<std::uint8_t> pixels(20 * 10, 1);
    ASSERT_TRUE(writer.AddFrame(20, 10, pixels, palette, 100));
    pixels[5] = 2;
    ASSERT_TRUE(writer.AddFrame(20, 10, pixels, palette, 200));
    ASSERT_TRUE(writer.Finish());
  }
  const fs::path out = dir.path() / "anim.flc";
  const RunResult run = Encode(Quoted(out) + " " + Quoted(gif));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const FlicPictures flic = ReadFlic(out);
  EXPECT_EQ(flic.speed, 100u);
  // The first delay, 100, becomes the speed. The second picture's delay of 200, twice that, is
  // held by repeating its frame, so the header counts 3 frames and 4 chunks decode, the ring frame
  // included.
  EXPECT_EQ(flic.headerFrames, 3) << "the second picture held for two frames";
  ASSERT_EQ(flic.indices.size(), 4u);
  EXPECT_EQ(flic.indices[1][5], 2);
  // The held frame decodes to the same indices as the frame it repeats.
  EXPECT_EQ(flic.indices[2], flic.indices[1]);
}

TEST(EncodeProgram, MoreThan256ColoursAreQuantisedUnlessExact) {
  testing::TempDir dir;
  Rgba picture{64, 64, std::vector<std::uint8_t>(64 * 64 * 4)};
  for (int i = 0; i < 64 * 64; ++i) {
    // Red follows the column and green the row, each in steps of 4, with blue fixed. That gives 64
    // * 64 = 4096 distinct colours, far more than one palette of 256 holds.
    picture.pixels[4 * i] = static_cast<std::uint8_t>(4 * (i % 64));
    picture.pixels[4 * i + 1] = static_cast<std::uint8_t>(4 * (i / 64));
    picture.pixels[4 * i + 2] = 128;
    picture.pixels[4 * i + 3] = 255;
  }
  WriteRgbaPng(dir.path() / "gradient.png", picture);
  const fs::path out = dir.path() / "gradient.flc";
  RunResult run = Encode(Quoted(out) + " " + Quoted(dir.path() / "gradient.png"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("quantised"), std::string::npos) << run.output;
  const FlicPictures flic = ReadFlic(out);
  ASSERT_EQ(flic.rgb.size(), 1u);
  const std::vector<std::uint8_t> wanted = RgbOf(picture);
  int worst = 0;
  for (std::size_t i = 0; i < wanted.size(); ++i)
    worst = std::max(worst, std::abs(wanted[i] - flic.rgb[0][i]));
  EXPECT_LE(worst, 24) << "nearest colours of a smooth gradient";

  // The first run's output is removed so that the exists check below shows whether the --exact run
  // left a file.
  fs::remove(out);
  run = Encode("--exact " + Quoted(out) + " " + Quoted(dir.path() / "gradient.png"));
  EXPECT_EQ(run.exitCode, kExitNotPlayable);
  EXPECT_NE(run.output.find("too many colours"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(out));
}

TEST(EncodeProgram, ALinkAtOutIsReplacedNotFollowed) {
  testing::TempDir dir;
  WriteRgbaPng(dir.path() / "a.png", Sprite(32, 20, 0));
  // kept.flc holds 3 bytes, and link.flc is made a symlink to it.
  const std::string kept = dir.Write("kept.flc", {1, 2, 3});
  fs::create_symlink(kept, dir.path() / "link.flc");
  const RunResult run =
      Encode(Quoted(dir.path() / "link.flc") + " " + Quoted(dir.path() / "a.png"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_FALSE(fs::is_symlink(dir.path() / "link.flc"));
  // The link's target still holds its 3 bytes, so the FLIC was written in the link's place and not
  // through it.
  EXPECT_EQ(fs::file_size(kept), 3u);
  EXPECT_TRUE(ReadFlic(dir.path() / "link.flc").ok);
}

struct BadCase {
  const char* name;
  // {dir} is replaced by the temporary folder's path before the arguments are run.
  std::string arguments;  // OUT is {out}, the folder {dir}
  int exitCode;
  // says is a piece of text that must appear somewhere in the merged output.
  const char* says;
};

class BadInputs : public ::testing::TestWithParam<BadCase> {};

// Every case runs in a fresh folder holding the same inputs. Any case may name any of these
// inputs; each case then checks that no output and no temporary file is left behind.
TEST_P(BadInputs, AreRefusedAndLeaveNothing) {
  const BadCase& c = GetParam();
  testing::TempDir dir;
  WriteRgbaPng(dir.path() / "a.png", Sprite(32, 20, 0));
  // small.png is 2 pixels narrower than a.png, which the mismatched_sizes case relies on.
  WriteRgbaPng(dir.path() / "small.png", Sprite(30, 20, 0));
  // At 320 x 200 the sprite's gradient has 40 red steps and 25 green steps, 1000 colours, which is
  // why --exact refuses it as too many colours.
  WriteRgbaPng(dir.path() / "vga.png", Sprite(320, 200, 0));
  dir.Write("broken.png",
            {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R', 1});
  dir.Write("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n', 0, 0});
  // A FLIC of 2 counted frames whose second frame header is not one.
  std::vector<std::uint8_t> flic(128, 0);
  flic[4] = 0x12;
  flic[5] = 0xAF;
  flic[6] = 2;
  flic[8] = 8;
  flic[10] = 8;
  flic[12] = 8;
  flic[80] = 128;
  const std::uint8_t frame[16] = {16, 0, 0, 0, 0xFA, 0xF1};
  flic.insert(flic.end(), frame, frame + 16);
  flic.insert(flic.end(), 16, 0x77);
  dir.Write("cut.flc", flic);
  dir.Write("anim.gif", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0, 0x2C, 0});
  // A folder named like an output file, so the output path exists but is not a file.
  fs::create_directories(dir.path() / "taken.flc");
  fs::create_directories(dir.path() / "empty");
  // A named pipe with a .png name, which the encoder must refuse as not a regular file.
  ASSERT_EQ(mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  std::string arguments = c.arguments;
  // Every occurrence of each key is replaced, because most cases name the folder more than once.
  for (std::string key : {"{dir}"}) {
    for (std::size_t at; (at = arguments.find(key)) != std::string::npos;)
      arguments.replace(at, key.size(), dir.path().string());
  }
  const RunResult run = Encode(arguments);
  EXPECT_EQ(run.exitCode, c.exitCode) << run.output;
  EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(dir.path() / "out.flc"));
  EXPECT_FALSE(fs::exists(dir.path() / "out.fli"));
  // No entry starting with .quelmo may remain in the folder after a refused run.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_FALSE(entry.path().filename().string().starts_with(".quelmo")) << entry.path();
}

// Each case's name field becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Encode, BadInputs,
    ::testing::Values(
        BadCase{"missing_input", "{dir}/out.flc {dir}/nosuch.png", kExitCannotOpen,
                "nosuch.png: No such file or directory"},
        BadCase{"fifo_input", "{dir}/out.flc {dir}/pipe.png", kExitCannotOpen,
                "pipe.png: not a regular file"},
        BadCase{"folder_without_pngs", "{dir}/out.flc {dir}/empty", kExitNotPlayable,
                "no PNG files in this folder"},
        BadCase{"damaged_png", "{dir}/out.flc {dir}/a.png {dir}/broken.png", kExitNotPlayable,
                "broken.png: damaged PNG"},
        BadCase{"mismatched_sizes", "{dir}/out.flc {dir}/a.png {dir}/small.png", kExitNotPlayable,
                "small.png: 30 x 20, not 32 x 20 as"},
        BadCase{"not_a_picture", "{dir}/out.flc {dir}/notes.txt", kExitNotPlayable,
                "not a PNG, GIF or FLIC file"},
        BadCase{"damaged_flic", "{dir}/out.flc {dir}/cut.flc", kExitNotPlayable,
                "frame 2 is damaged"},
        BadCase{"damaged_gif", "{dir}/out.flc {dir}/anim.gif", kExitNotPlayable,
                "anim.gif: damaged GIF"},
        BadCase{"fli_of_another_size", "{dir}/out.fli {dir}/a.png", kExitUsage, "write a .flc"},
        BadCase{"too_many_colours", "--exact {dir}/out.flc {dir}/vga.png", kExitNotPlayable,
                "too many colours"},
        BadCase{"gif_with_pictures", "{dir}/out.flc {dir}/a.png {dir}/anim.gif", kExitUsage,
                "encoded alone"},
        BadCase{"out_without_extension", "{dir}/out {dir}/a.png", kExitUsage,
                "must end in .flc or .fli"},
        BadCase{"out_is_a_folder", "{dir}/taken.flc {dir}/a.png", kExitUsage, "taken.flc"},
        BadCase{"unknown_option", "--fast {dir}/out.flc {dir}/a.png", kExitUsage,
                "unknown option --fast"},
        BadCase{"no_input", "{dir}/out.flc", kExitUsage, "needs INPUT"},
        BadCase{"depth_of_8", "--depth 8 {dir}/out.flc {dir}/a.png", kExitUsage,
                "--depth needs 15, 16 or 24: 8"},
        BadCase{"deep_fli", "--depth 16 {dir}/out.fli {dir}/vga.png", kExitUsage,
                "--depth writes an FLC"},
        BadCase{"depth_with_a_palette", "--depth 24 --exact {dir}/out.flc {dir}/a.png", kExitUsage,
                "are for 8-bit pictures"},
        BadCase{"depth_of_a_flic", "--depth 15 {dir}/out.flc {dir}/cut.flc", kExitUsage,
                "--depth is for pictures"}),
    [](const auto& info) { return std::string(info.param.name); });

// ffmpeg decodes what was written to the intended pictures, in RGB.
bool HaveFfmpeg() {
  // If ffmpeg is not installed, the shell exits non-zero, and the ffmpeg tests skip instead of
  // failing.
  return RunCommand("ffmpeg -version").exitCode == 0;
}

// ffmpeg writes every decoded frame as packed rgb24 to FILE.rgb, replacing any earlier copy
// because of -y. If decoding fails and no file is written, the vector comes back empty.
std::vector<std::uint8_t> FfmpegRgb(const fs::path& file) {
  const fs::path raw = file.string() + ".rgb";
  RunCommand("ffmpeg -v error -y -i " + Quoted(file) + " -f rawvideo -pix_fmt rgb24 " +
             Quoted(raw));
  std::ifstream in(raw, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

struct FfmpegCase {
  const char* name;
  const char* out;
  int width;
  int height;
};

class ThroughFfmpeg : public ::testing::TestWithParam<FfmpegCase> {};

// Four pictures are encoded. ffmpeg's decoding of each must match its source byte for byte, which
// checks the file against a decoder outside this program.
TEST_P(ThroughFfmpeg, ShowsThePictures) {
  if (!HaveFfmpeg()) GTEST_SKIP() << "no ffmpeg";
  const FfmpegCase& c = GetParam();
  testing::TempDir dir;
  std::vector<std::vector<std::uint8_t>> wanted;
  for (int i = 0; i < 4; ++i) {
    // 200 colours of 6 bits (an FLI's), in blocks that move from picture to picture; the third
    // picture black (a cleared frame).
    Rgba picture{c.width, c.height,
                 std::vector<std::uint8_t>(static_cast<std::size_t>(c.width) * c.height * 4)};
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* p = picture.pixels.data() + (static_cast<std::size_t>(y) * c.width + x) * 4;
        // The colour number changes every 16 pixels and shifts by 5 per picture. At x = 20, y = 40
        // in picture 1 it is 1 + 2 * 3 + 5 = 12. Every number stays under 200, so each picture
        // fits one palette.
        const int colour = i == 2 ? 0 : (x / 16 + (y / 16) * 3 + 5 * i) % 200;
        const std::uint8_t six[3] = {static_cast<std::uint8_t>(colour % 64),
                                     static_cast<std::uint8_t>(colour / 4),
                                     static_cast<std::uint8_t>((colour * 7) % 64)};
        for (int k = 0; k < 3; ++k)
          p[k] = i == 2 ? 0 : static_cast<std::uint8_t>(six[k] << 2 | six[k] >> 4);
        p[3] = 255;
      }
    }
    WriteRgbaPng(dir.path() / ("f" + std::to_string(i) + ".png"), picture);
    wanted.push_back(RgbOf(picture));
  }
  const fs::path out = dir.path() / c.out;
  const RunResult run = Encode(Quoted(out) + " " + Quoted(dir.path() / "f0.png") + " " +
                               Quoted(dir.path() / "f1.png") + " " + Quoted(dir.path() / "f2.png") +
                               " " + Quoted(dir.path() / "f3.png"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  const std::vector<std::uint8_t> decoded = FfmpegRgb(out);
  const std::size_t frameBytes = static_cast<std::size_t>(c.width) * c.height * 3;
  // Only the first four frames are compared, so any data after them is allowed.
  ASSERT_GE(decoded.size(), 4 * frameBytes);
  for (int i = 0; i < 4; ++i) {
    EXPECT_TRUE(std::equal(wanted[i].begin(), wanted[i].end(),
                           decoded.begin() + static_cast<std::ptrdiff_t>(i * frameBytes)))
        << "frame " << i + 1;
  }
}

// The cases cover an FLI and an FLC at 320 x 200, plus an FLC of odd width 63.
INSTANTIATE_TEST_SUITE_P(Files, ThroughFfmpeg,
                         ::testing::Values(FfmpegCase{"fli", "vga.fli", 320, 200},
                                           FfmpegCase{"flc", "vga.flc", 320, 200},
                                           FfmpegCase{"flc_odd_width", "odd.flc", 63, 17}),
                         [](const auto& info) { return std::string(info.param.name); });

// The synopsis and the help come from one table; the README quotes the synopsis as it stands,
// and the help explains every option the synopsis names.
TEST(EncodeProgram, ReadmeAndHelpShowTheTablesSynopsis) {
  // Copying starts at "quelmo-render" and indents each line by four spaces. After each newline,
  // the loop skips as many characters as "usage: " has, so continuation lines lose that alignment.
  // The result is the synopsis as an indented Markdown block, which README.md must contain
  // unchanged.
  const std::string usage = encode::EncodeUsage();
  const std::string help = encode::EncodeHelpText();
  std::string quoted = "    ";
  for (std::size_t at = usage.find("quelmo-render"); at < usage.size(); ++at) {
    quoted += usage[at];
    if (usage[at] == '\n') {
      quoted += "    ";
      at += std::string_view("usage: ").size();
    }
  }
  std::ifstream readme(std::string(QUELMO_SOURCE_DIR) + "/README.md");
  const std::string text{std::istreambuf_iterator<char>(readme), {}};
  EXPECT_NE(text.find(quoted), std::string::npos) << quoted;
  // Each '[' in the usage opens an option, whose name runs up to the first space, '=' or ']'. For
  // example, "[--delay N]" gives --delay, and the help must then contain it after two spaces.
  for (std::size_t open = 0; (open = usage.find('[', open)) != std::string::npos; ++open) {
    const std::string option = usage.substr(open + 1, usage.find_first_of(" =]", open) - open - 1);
    EXPECT_NE(help.find("  " + option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace quelmo

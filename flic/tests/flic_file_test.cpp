/*
 * Checks OpenFlic, which opens a file by name, checks its 128-byte header for an FLI or FLC magic,
 * records a state, and reserves kFrameImageBytes from the pool set by SetMemoryLimit. The
 * reservation is kept only when the file opens; a missing file, a wrong header or too little
 * memory each leave the pool as it was. Names whose last part has no dot get the default
 * extension, upper-cased names also find lower-case files, and the shown name keeps the end of a
 * long path. The first frame's position follows the header for an FLC and comes right after it for
 * an FLI.
 */
#include "flic/flic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <utility>

#include "flic/flic_bytes.h"
#include "runtime/runtime.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using testing::TempDir;

class OpenFlicTest : public ::testing::Test {
 protected:
  // Clears the pool limit after each test so it does not carry into later tests.
  void TearDown() override { SetMemoryLimit(std::nullopt); }
  TempDir dir;
  FlicFile flic;
};

struct StateCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  std::uint8_t expectedState;
};

class OpenFlicStateTest : public ::testing::TestWithParam<StateCase> {};

TEST_P(OpenFlicStateTest, ReportsTheState) {
  TempDir dir;
  FlicFile flic;
  std::string path = dir.Write("ANIM.FLC", GetParam().bytes);
  constexpr std::size_t kPool = 1'000'000;
  // A pool of a million bytes, so a kept reservation shows as a drop in FreeMemory.
  SetMemoryLimit(kPool);
  bool opened = OpenFlic(flic, path);
  EXPECT_EQ(flic.state, GetParam().expectedState);
  EXPECT_EQ(opened, GetParam().expectedState == FlicStateOpen);
  EXPECT_EQ(flic.file.IsOpen(), opened);
  // The FrameImage's bytes stay reserved from the pool only for a file that opened.
  EXPECT_EQ(FreeMemory(), opened ? kPool - kFrameImageBytes : kPool);
  SetMemoryLimit(std::nullopt);
}

// A header with the given magic and a frame count of 1.
std::vector<std::uint8_t> WithMagic(std::uint16_t magic) {
  return FlicHeaderBytes(magic, 1);
}

// 127 bytes is one short of the header, 0x11AF is the FLI magic with its bytes swapped, and 640 by
// 480 opens just like the default size.
INSTANTIATE_TEST_SUITE_P(
    Files, OpenFlicStateTest,
    ::testing::Values(StateCase{"Empty", {}, FlicStateNotFlic},
                      StateCase{"OneByteShort", std::vector<std::uint8_t>(127, 0),
                                FlicStateNotFlic},
                      StateCase{"OtherMagic", WithMagic(0xAF13), FlicStateNotFlic},
                      StateCase{"BytesSwapped", WithMagic(0x11AF), FlicStateNotFlic},
                      StateCase{"Fli", WithMagic(0xAF11), FlicStateOpen},
                      StateCase{"Flc", WithMagic(0xAF12), FlicStateOpen},
                      StateCase{"Flc640x480", FlicHeaderBytes(0xAF12, 1, 640, 480), FlicStateOpen}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpenFlicTest, MissingFileIsAnOpenError) {
  EXPECT_FALSE(OpenFlic(flic, (dir.path() / "NONE.FLI").string()));
  EXPECT_EQ(flic.state, FlicStateOpenError);
  // Everything reserved was given back.
  SetMemoryLimit(kFrameImageBytes + 1);
  EXPECT_FALSE(OpenFlic(flic, (dir.path() / "NONE.FLI").string()));
  EXPECT_EQ(flic.state, FlicStateOpenError);
  EXPECT_EQ(FreeMemory(), kFrameImageBytes + 1);
}

TEST_F(OpenFlicTest, NeedsMoreFreeMemoryThanTheImage) {
  std::string path = dir.Write("ANIM.FLI", WithMagic(0xAF11));
  // A pool of exactly the image's size is refused; one byte more opens the file and leaves 1 byte
  // free.
  SetMemoryLimit(kFrameImageBytes);
  EXPECT_FALSE(OpenFlic(flic, path));
  EXPECT_EQ(flic.state, FlicStateNoMemory);
  EXPECT_FALSE(flic.file.IsOpen());

  SetMemoryLimit(kFrameImageBytes + 1);
  EXPECT_TRUE(OpenFlic(flic, path));
  EXPECT_EQ(FreeMemory(), 1u);
}

TEST_F(OpenFlicTest, AppendsTheDefaultExtensionWhenTheFileNameHasNoDot) {
  dir.Write("ANIM.FLI", WithMagic(0xAF11));
  std::string base = dir.path().string() + "/ANIM";
  ASSERT_TRUE(OpenFlic(flic, base));
  EXPECT_EQ(flic.name.substr(flic.name.size() - 9), "/ANIM.FLI");

  // A dot in a folder's name does not count.
  dir.Write("V1.0/ANIM.FLI", WithMagic(0xAF11));
  FlicFile other;
  // The dot in V1.0 belongs to a folder, so .FLI is still appended to ANIM.
  EXPECT_TRUE(OpenFlic(other, dir.path().string() + "/V1.0/ANIM"));
}

TEST(DefaultExtension, LooksAtTheLastPathComponentOnly) {
  const std::pair<const char*, const char*> cases[] = {
      {"ANIM", "ANIM.FLI"},
      {"ANIM.FLC", "ANIM.FLC"},
      {"V1.0/QUELMO", "V1.0/QUELMO.FLI"},
      {"A.B/C.D/E", "A.B/C.D/E.FLI"},
      {"V1.0/QUELMO.FLC", "V1.0/QUELMO.FLC"},
      {"FLICS/.HIDDEN", "FLICS/.HIDDEN"},
      {"../ANIM", "../ANIM.FLI"},
  };
  // A leading dot, as in .HIDDEN, counts as an extension, while the dots of .. do not.
  for (const auto& [name, expected] : cases) EXPECT_EQ(WithDefaultExtension(name), expected);
}

// A path to open exactly is opened as it stands; the name given beside it is what is shown.
TEST_F(OpenFlicTest, AnExactPathIsOpenedAsItStands) {
  const std::string movie = dir.Write("movie", WithMagic(0xAF11));
  // MOVIE.FLI has a wrong magic, so the open can succeed only through the exact path movie.
  dir.Write("MOVIE.FLI", WithMagic(0x1234));
  ASSERT_TRUE(OpenFlic(flic, "MOVIE", movie));
  EXPECT_EQ(flic.name, "MOVIE");

  // No search that ignores letter case: a missing path stays missing.
  FlicFile other;
  // No other casing of the given path is tried.
  EXPECT_FALSE(OpenFlic(other, "ANY", dir.path().string() + "/MOVIE"));
  EXPECT_EQ(other.state, FlicStateOpenError);
}

TEST_F(OpenFlicTest, FindsLowerCaseFilesFromTheUpperCasedName) {
  dir.Write("flics/anim.fli", WithMagic(0xAF11));
  std::string upper = dir.path().string() + "/FLICS/ANIM";
  ASSERT_TRUE(OpenFlic(flic, upper));
  // The file exists only in lower case; the shown name is the upper-cased name plus .FLI, cut to
  // kFlicNameLength.
  EXPECT_EQ(flic.name, (upper + ".FLI").substr(0, kFlicNameLength));
}

// The name on screen keeps the end of a long path, so the file's own name is always shown.
TEST_F(OpenFlicTest, KeepsTheWholePathButShowsItsLastSixtySevenCharacters) {
  std::string longDir(100, 'D');
  std::string path = dir.Write(longDir + "/ANIM.FLI", WithMagic(0xAF11));
  ASSERT_GT(path.size(), 79u);
  ASSERT_TRUE(OpenFlic(flic, path));
  // Three dots plus the last 64 characters make up kFlicNameLength, 67 characters.
  EXPECT_EQ(flic.name, "..." + path.substr(path.size() - 64));
  EXPECT_EQ(flic.name.size(), kFlicNameLength);
}

TEST_F(OpenFlicTest, OpensReadOnlyFiles) {
  std::string path = dir.Write("RO.FLI", WithMagic(0xAF11));
  chmod(path.c_str(), 0444);
  EXPECT_TRUE(OpenFlic(flic, path));
}

TEST_F(OpenFlicTest, PositionsAtTheFirstFrame) {
  // FLC: the offset stored in the file.
  std::vector<std::uint8_t> flc = FlicHeaderBytes(0xAF12, 1, 320, 200, 300);
  // Padding to 400 bytes keeps offset 300 inside the file.
  flc.resize(400);
  ASSERT_TRUE(OpenFlic(flic, dir.Write("A.FLC", flc)));
  EXPECT_EQ(flic.file.Position(), 300u);
  EXPECT_EQ(flic.fileHeader.firstFrameOffset, 300u);

  // FLI: just behind the header, whatever bytes 80 to 83 hold.
  std::vector<std::uint8_t> fli = FlicHeaderBytes(0xAF11, 7, 320, 200, 0xDEADBEEF);
  FlicFile second;
  // An FLI ignores the stored offset 0xDEADBEEF and starts right after the 128-byte header.
  ASSERT_TRUE(OpenFlic(second, dir.Write("A.FLI", fli)));
  EXPECT_EQ(second.file.Position(), 128u);
  EXPECT_EQ(second.fileHeader.firstFrameOffset, 128u);
  EXPECT_EQ(second.fileHeader.frameCount, 7u);
  EXPECT_EQ(second.fileHeader.width, 320u);
  EXPECT_EQ(second.fileHeader.height, 200u);
}

}  // namespace
}  // namespace quelmo

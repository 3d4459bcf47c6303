#include "runtime/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using testing::TempDir;

TEST(ResolvePathIgnoringCase, FindsEachComponentWhateverItsCase) {
  TempDir dir;
  dir.Write("Flics/Old.Dir/anim.fli", {1});
  const std::string base = dir.path().string() + "/";

  EXPECT_EQ(ResolvePathIgnoringCase(base + "FLICS/OLD.DIR/ANIM.FLI"),
            base + "Flics/Old.Dir/anim.fli");
  EXPECT_EQ(ResolvePathIgnoringCase(base + "Flics/Old.Dir/anim.fli"),
            base + "Flics/Old.Dir/anim.fli");
  // Nothing matches: the path comes back as given.
  EXPECT_EQ(ResolvePathIgnoringCase(base + "FLICS/MISSING.FLI"), base + "FLICS/MISSING.FLI");
}

TEST(ResolvePathIgnoringCase, TakesTheFirstInSortedOrderWhenSeveralDifferOnlyByCase) {
  TempDir dir;
  dir.Write("anim.fli", {1});
  dir.Write("Anim.fli", {2});
  dir.Write("ANIM.fli", {3});
  const std::string base = dir.path().string() + "/";
  EXPECT_EQ(ResolvePathIgnoringCase(base + "ANIM.FLI"), base + "ANIM.fli");
  // An exact match wins over the sorted order.
  EXPECT_EQ(ResolvePathIgnoringCase(base + "anim.fli"), base + "anim.fli");
}

TEST(ReadOnlyFile, ReadsAFileWithoutWritePermission) {
  TempDir dir;
  std::string path = dir.Write("ro.fli", {1, 2, 3});
  chmod(path.c_str(), 0444);

  ReadOnlyFile file;
  ASSERT_TRUE(file.Open(path));
  std::uint8_t buffer[8];
  auto got = file.Read(buffer);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 3u);
  EXPECT_EQ(file.Size(), 3u);
  EXPECT_EQ(file.Position(), 3u);
}

TEST(ReadOnlyFile, RefusesMissingFilesAndFolders) {
  TempDir dir;
  ReadOnlyFile file;
  EXPECT_FALSE(file.Open((dir.path() / "missing.fli").string()));
  EXPECT_FALSE(file.Open(dir.path().string()));
}

}  // namespace
}  // namespace quelmo

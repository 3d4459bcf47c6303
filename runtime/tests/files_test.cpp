#include "runtime/files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "runtime/runtime.h"
#include "testing/stop_code.h"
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

// What is not a regular file is refused at once, before anything is read from it: a FIFO
// without a writer would block the open, a FIFO whose writer sends nothing would block the
// first read, and a device would be read as an animation.
TEST(ReadOnlyFile, RefusesWhatIsNotARegularFileWithoutWaiting) {
  TempDir dir;
  const std::string fifo = (dir.path() / "fifo.fli").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string path;
    const char* failure;
  };
  const Case cases[] = {
      {"FIFO without a writer", fifo, "Not a regular file"},
      {"character device", "/dev/zero", "Not a regular file"},
      {"folder", dir.path().string(), "Is a directory"},
      {"missing", (dir.path() / "missing.fli").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReadOnlyFile file;
    EXPECT_FALSE(file.Open(c.path));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.OpenFailure(), c.failure);
  }
  // A writer that never writes: still refused, and no read waits for it.
  const int writer = open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  ReadOnlyFile file;
  EXPECT_FALSE(file.Open(fifo));
  close(writer);

  const std::string regular = dir.Write("ok.fli", {1});
  EXPECT_TRUE(file.Open(regular));
  EXPECT_EQ(file.OpenFailure(), "");
}

// Too many open files is no "not found": the lookup stops as the run time does for it.
TEST(ResolvePathIgnoringCase, FolderThatCannotBeListedIsNoMissingFile) {
  TempDir dir;
  dir.Write("Anim.fli", {1});
  const std::string upper = (dir.path() / "ANIM.FLI").string();
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  low.rlim_cur = 64;
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> held;
  for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) held.push_back(fd);
  const int code = testing::StopCodeOf([&] { ResolvePathIgnoringCase(upper); }).value_or(0);
  for (int fd : held) close(fd);
  setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_EQ(code, kExitTooManyOpenFiles);
  // With descriptors to spare, the same lookup finds the file.
  EXPECT_EQ(ResolvePathIgnoringCase(upper), (dir.path() / "Anim.fli").string());
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Only what the folder held before, and the target once committed.
std::vector<std::string> Names(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacingFile, ReplacesTheTargetOnlyWithACompleteFile) {
  TempDir dir;
  const std::string target = dir.Write("out.gif", {'o', 'l', 'd'});
  struct Case {
    const char* name;
    std::function<void(ReplacingFile&)> end;
    const char* contents;
  };
  const Case cases[] = {
      {"committed", [](ReplacingFile& file) { EXPECT_TRUE(file.Commit()); }, "new"},
      {"discarded", [](ReplacingFile& file) { file.Discard(); }, "old"},
      {"dropped unfinished", [](ReplacingFile&) {}, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("out.gif", {'o', 'l', 'd'});
    {
      ReplacingFile file;
      ASSERT_TRUE(file.Create(target)) << file.Error();
      ASSERT_TRUE(WriteAll(file.Descriptor(), "new", 3));
      EXPECT_EQ(Contents(target), "old") << "replaced before it was complete";
      c.end(file);
    }
    EXPECT_EQ(Contents(target), c.contents);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"out.gif"}) << "a temporary file stayed";
  }
}

TEST(ReplacingFile, RefusesTargetsThatAreNoRegularFiles) {
  TempDir dir;
  for (const std::string& target : {std::string("/dev/null"), dir.path().string()}) {
    SCOPED_TRACE(target);
    ReplacingFile file;
    EXPECT_FALSE(file.Create(target));
    EXPECT_NE(file.Error().find("is not a regular file"), std::string::npos) << file.Error();
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Whatever stood at the target's name, a committed file takes its place as mv would put it
// there: a symbolic link is replaced itself and what it points to stays as it was; a regular
// file's permissions stay; a new file gets the usual ones.
TEST(ReplacingFile, TakesTheNameItselfAndKeepsTheTargetsPermissions) {
  TempDir dir;
  TempDir elsewhere;
  const std::string outside = elsewhere.Write("victim", {'o', 'l', 'd'});
  const mode_t mask = umask(022);
  umask(mask);
  struct Case {
    const char* name;
    std::string targetName;
    std::function<void(const std::string& target)> setUp;
    mode_t mode;
  };
  const Case cases[] = {
      {"new file", "new.png", [](const std::string&) {}, 0666 & ~mask},
      {"file of mode 600", "private.png",
       [](const std::string& target) {
         std::ofstream(target) << "old";
         chmod(target.c_str(), 0600);
       },
       0600},
      {"file of mode 640", "shared.png",
       [](const std::string& target) {
         std::ofstream(target) << "old";
         chmod(target.c_str(), 0640);
       },
       0640},
      {"link to a file elsewhere", "link.png",
       [&](const std::string& target) { ASSERT_EQ(symlink(outside.c_str(), target.c_str()), 0); },
       0666 & ~mask},
      {"dangling link", "dangling.png",
       [&](const std::string& target) {
         ASSERT_EQ(symlink((elsewhere.path() / "missing").c_str(), target.c_str()), 0);
       },
       0666 & ~mask},
      {"link to a device", "device.png",
       [](const std::string& target) { ASSERT_EQ(symlink("/dev/null", target.c_str()), 0); },
       0666 & ~mask},
      {"name of 255 bytes", std::string(251, 'n') + ".png", [](const std::string&) {},
       0666 & ~mask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string target = (dir.path() / c.targetName).string();
    c.setUp(target);
    ReplacingFile file;
    ASSERT_TRUE(file.Create(target)) << file.Error();
    ASSERT_TRUE(WriteAll(file.Descriptor(), "new", 3));
    ASSERT_TRUE(file.Commit()) << file.Error();
    struct stat info {};
    ASSERT_EQ(lstat(target.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link was kept";
    EXPECT_EQ(info.st_mode & 07777, c.mode);
    EXPECT_EQ(Contents(target), "new");
    EXPECT_EQ(Contents(outside), "old") << "written through the link";
    EXPECT_EQ(Names(elsewhere.path()), std::vector<std::string>{"victim"});
    std::filesystem::remove(target);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{}) << "a temporary file stayed";
  }
  struct stat devNull {};
  ASSERT_EQ(stat("/dev/null", &devNull), 0);
  EXPECT_TRUE(S_ISCHR(devNull.st_mode));
}

// Run in a child process of its own, since it changes the descriptors of the process.
TEST(OpenClosedStandardDescriptors, ClosedOnesAreOpenedOnDevNull) {
  EXPECT_EXIT(
      {
        close(0);
        close(1);
        OpenClosedStandardDescriptors();
        struct stat devNull {};
        stat("/dev/null", &devNull);
        bool ok = true;
        for (int fd : {0, 1}) {
          struct stat info {};
          ok = ok && fstat(fd, &info) == 0 && info.st_rdev == devNull.st_rdev &&
               S_ISCHR(info.st_mode);
        }
        // Standard error was open and stays what it was; the next file opened is not one of them.
        const int next = open("/dev/null", O_RDONLY);
        _exit(ok && next > 2 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace quelmo

// The player as a file manager starts it: `gio launch` on the project's desktop entry (the call
// GLib's file managers make), inside an Xvfb of the test's own, with no terminal anywhere. The
// file opened is the one the file manager named, and a failure shows in a message box.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "testing/temp_dir.h"
#include "tests/e2e_play/x_session.h"
#include "tests/e2e_play/xvfb_test.h"

namespace quelmo::e2e {
namespace {

using namespace std::chrono_literals;

// Only a bound for a test that has already failed: every wait ends on what it waits for.
constexpr auto kPatience = 30s;

const std::filesystem::path kSamples = QUELMO_PROJECT_SAMPLES;

// The processes this one has become the parent of (started by it, or orphaned below it).
std::vector<pid_t> Children() {
  std::vector<pid_t> children;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream list(task.path() / "children");
    for (pid_t pid = 0; list >> pid;) children.push_back(pid);
  }
  return children;
}

// The file the process has open under `folder`, if any.
std::optional<std::filesystem::path> OpenFileIn(pid_t pid, const std::filesystem::path& folder) {
  std::error_code error;
  const std::filesystem::path fds = "/proc/" + std::to_string(pid) + "/fd";
  for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
    const auto target = std::filesystem::read_symlink(fd.path(), error);
    if (!error && target.parent_path() == folder) return target;
  }
  return std::nullopt;
}

class DesktopEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!InsideXvfb()) {
      outside_ = true;
      if (!ProgramAvailable("gio")) GTEST_SKIP() << "gio is not installed";
      if (!ProgramAvailable("xdotool")) GTEST_SKIP() << "xdotool is not installed";
      RerunThisTestInsideXvfb();
      return;
    }
    ASSERT_TRUE(x_.Connected());
    // As from a desktop session: the window really opens, and `quelmo` is found on the PATH.
    unsetenv("SDL_VIDEODRIVER");
    const std::string bin = std::filesystem::path(QUELMO_BINARY).parent_path().string();
    setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
    // No session bus to start, nor a virtual file system: GLib launches the program directly.
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1);
    setenv("GIO_USE_VFS", "local", 1);
    // GLib lets the program go (its parent ends at once); it comes to this process instead.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
  }

  void TearDown() override {
    if (player_ > 0) {
      kill(player_, SIGKILL);
      waitpid(player_, nullptr, 0);
    }
  }

  // `gio launch` on the desktop entry with `file`; once gio is done, the player is this
  // process's child.
  void Launch(const std::filesystem::path& file) {
    // The player's output goes where gio's does.
    gio_ = std::make_unique<ChildProcess>(std::vector<std::string>{
        "/usr/bin/gio", "launch", QUELMO_SOURCE_DIR "/packaging/quelmo.desktop", file.string()});
    ASSERT_TRUE(gio_->Started());
    ASSERT_EQ(gio_->WaitForExit(kPatience), 0) << gio_->Output();
    const std::vector<pid_t> children = Children();
    ASSERT_EQ(children.size(), 1u) << "gio should leave one program behind";
    player_ = children.front();
    // GLib's child may still be on its way to the program.
    const std::string binary = std::filesystem::canonical(QUELMO_BINARY).string();
    const std::string exe = "/proc/" + std::to_string(player_) + "/exe";
    ASSERT_TRUE(WaitUntil(
        [&] {
          std::error_code error;
          return std::filesystem::read_symlink(exe, error) == binary;
        },
        kPatience))
        << "gio started no quelmo: " << gio_->Output();
  }

  // Waits for the player to end; its exit code.
  int WaitForPlayer() {
    int status = 0;
    const pid_t ended = waitpid(player_, &status, 0);
    player_ = -1;
    return ended > 0 ? ExitCodeOf(status) : -1;
  }

  bool outside_ = false;
  testing::TempDir folder_;
  XSession x_;
  pid_t player_ = -1;
  std::unique_ptr<ChildProcess> gio_;
};

// The file the file manager names plays, whatever sits beside it; the old way of finding a name
// (upper case, letter case ignored, ".FLI" added) would open the other file.
TEST_F(DesktopEntry, PlaysTheFileItIsGiven) {
  if (outside_) return;
  const std::filesystem::path flc = kSamples / "quelmo.flc";
  const std::filesystem::path fli = kSamples / "quelmo.fli";
  struct Case {
    const char* name;
    std::vector<std::pair<std::filesystem::path, std::string>> files;  // the first is launched
  };
  const Case cases[] = {
      {"lower case beside upper case", {{flc, "clip.flc"}, {fli, "CLIP.FLC"}}},
      {"no extension beside the .fli", {{flc, "movie"}, {fli, "movie.fli"}}},
      {"no extension alone", {{flc, "movie"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path folder = folder_.path() / c.name;
    std::filesystem::create_directories(folder);
    for (const auto& [from, name] : c.files) std::filesystem::copy_file(from, folder / name);
    const std::filesystem::path launched = folder / c.files.front().second;
    ASSERT_NO_FATAL_FAILURE(Launch(launched));
    const std::string title = c.files.front().second + " - Quelmo";
    ASSERT_TRUE(x_.WaitForWindow(title, kPatience).has_value())
        << x_.WindowList() << gio_->Output();
    EXPECT_EQ(OpenFileIn(player_, folder), launched);
    kill(player_, SIGTERM);
    EXPECT_EQ(WaitForPlayer(), 128 + SIGTERM);
  }
}

// Started without a terminal, a file that cannot be played is said in a box; the player ends
// with its exit code once the box is dismissed.
TEST_F(DesktopEntry, AFailureShowsInAMessageBox) {
  if (outside_) return;
  const std::filesystem::path notFlic = folder_.path() / "notes.flc";
  std::ofstream(notFlic) << std::string(200, 'x');
  ASSERT_NO_FATAL_FAILURE(Launch(notFlic));
  const auto box = x_.WaitForWindow("Quelmo", kPatience);
  ASSERT_TRUE(box.has_value()) << x_.WindowList() << gio_->Output();
  ASSERT_TRUE(SendKeys(*box, {"Return"}));
  EXPECT_EQ(WaitForPlayer(), 6);
}

}  // namespace
}  // namespace quelmo::e2e

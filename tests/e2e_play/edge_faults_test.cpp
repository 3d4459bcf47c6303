// The real programs at the edges: signals, job control, closed descriptors, files that are no
// regular files or that change while they play, a lost display, and pictures written by
// quelmo-render when the run fails. The player runs on a pseudo-terminal of the test's own (SDL's
// dummy driver, or a real X server where the case needs one).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "runtime/exit_code.h"
#include "testing/temp_dir.h"
#include "tests/e2e_play/on_terminal.h"
#include "tests/e2e_play/x_session.h"
#include "tests/e2e_play/xvfb_test.h"

namespace quelmo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kTimeout = 15s;

std::string SamplePath() {
  return std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc";
}

std::string Contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every signal that ends a process by default ends the player with the terminal as it was.
TEST(EdgeFaults, EndingSignalsRestoreTheTerminal) {
  for (int signal : {SIGUSR1, SIGUSR2, SIGALRM, SIGPIPE, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal));
    OnTerminal player;
    ASSERT_TRUE(player.Begin({{QUELMO_BINARY, SamplePath()}}));
    ASSERT_TRUE(player.WaitRaw()) << player.Output();
    kill(player.Pid(), signal);
    EXPECT_EQ(player.WaitForExit(), 128 + signal) << player.Output();
    EXPECT_TRUE(player.AsBefore());
  }
}

// A stop puts the terminal back; once continued the player takes it up again and reads keys.
TEST(EdgeFaults, StopAndContinueRestoreAndRetakeTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(OnTerminal&)> stop;
  };
  const Case cases[] = {
      {"SIGTSTP", [](OnTerminal& player) { kill(player.Pid(), SIGTSTP); }},
      {"Ctrl-Z typed", [](OnTerminal& player) { player.Type("\x1a"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnTerminal player;
    ASSERT_TRUE(player.Begin({{QUELMO_BINARY, SamplePath()}}));
    ASSERT_TRUE(player.WaitRaw()) << player.Output();
    c.stop(player);
    ASSERT_TRUE(player.WaitStopped());
    EXPECT_TRUE(player.AsBefore()) << "stopped with the terminal raw";
    kill(player.Pid(), SIGCONT);
    EXPECT_TRUE(player.WaitRaw()) << "continued without raw mode";
    player.Type("\x1b");
    EXPECT_EQ(player.WaitForExit(), 0) << player.Output();
    EXPECT_TRUE(player.AsBefore());
  }
}

// Started in the background it leaves the terminal alone; brought to the foreground it takes it
// and reads keys typed there.
TEST(EdgeFaults, BackgroundPlayerTakesTheTerminalOnceInTheForeground) {
  OnTerminal shell;
  Start start{{QUELMO_BINARY, SamplePath()}};
  start.inBackground = true;
  ASSERT_TRUE(shell.Begin(start));
  // "Flic Opened" comes just before graphics starts, and with it the first look for keys.
  ASSERT_TRUE(WaitFor([&] {
    shell.Drain();
    return shell.Output().find("Flic Opened") != std::string::npos;
  }));
  EXPECT_TRUE(shell.AsBefore()) << "a player in the background changed the terminal";
  shell.Foreground();
  ASSERT_TRUE(shell.WaitRaw()) << "the player never took the terminal in the foreground";
  shell.Type("\x1b");
  EXPECT_EQ(shell.WaitForExit(), 0) << shell.Output();
  EXPECT_TRUE(shell.AsBefore());
}

// FILE that is no regular file: the open message at once, the cause on standard error, exit 0.
TEST(EdgeFaults, FileThatIsNoRegularFileIsRefusedAtOnce) {
  testing::TempDir dir;
  // Names with their extension, as the player adds ".FLI" to a name without one.
  const std::string fifo = (dir.path() / "FIFO.FLI").string();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string device = (dir.path() / "ZERO.FLI").string();
  ASSERT_EQ(symlink("/dev/zero", device.c_str()), 0);
  const std::string folder = (dir.path() / "FOLDER.FLI").string();
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  struct Case {
    const char* name;
    std::string path;
    bool silentWriter;
  };
  const Case cases[] = {
      {"FIFO without a writer", fifo, false},
      {"FIFO whose writer sends nothing", fifo, true},
      {"character device", device, false},
      {"folder", folder, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int writer = c.silentWriter ? open(fifo.c_str(), O_RDWR | O_NONBLOCK) : -1;
    OnTerminal player;
    ASSERT_TRUE(player.Begin({{QUELMO_BINARY, c.path}}));
    EXPECT_EQ(player.WaitForExit(), kExitCannotOpen) << player.Output();
    EXPECT_NE(player.Output().find("Error opening FLI file.\n"), std::string::npos)
        << player.Output();
    const bool causeGiven = player.Output().find(": Not a regular file\n") != std::string::npos ||
                            player.Output().find(": Is a directory\n") != std::string::npos;
    EXPECT_TRUE(causeGiven) << player.Output();
    if (writer >= 0) close(writer);
  }
}

// The file changes while it plays (frames are read again on every pass): the player plays on
// from what it reads, and ESC ends it as usual.
TEST(EdgeFaults, FileChangingUnderThePlayerPlaysOn) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path, const std::string& other)> change;
  };
  const Case cases[] = {
      {"cut to half",
       [](const std::string& path, const std::string&) {
         EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(std::filesystem::file_size(path) / 2)),
                   0);
       }},
      {"cut to nothing", [](const std::string& path,
                            const std::string&) { EXPECT_EQ(truncate(path.c_str(), 0), 0); }},
      {"replaced", [](const std::string& path,
                      const std::string& other) { std::rename(other.c_str(), path.c_str()); }},
      {"deleted", [](const std::string& path, const std::string&) { unlink(path.c_str()); }},
      {"made unreadable",
       [](const std::string& path, const std::string&) { chmod(path.c_str(), 0); }},
  };
  // Where the walk over the sample's frames ends: after its header's count of frames.
  const std::string sample = Contents(SamplePath());
  auto word = [&](std::size_t at, int bytes) {
    std::uint64_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
      value = value << 8 | static_cast<std::uint8_t>(sample[at + i]);
    return value;
  };
  std::uint64_t listEnd = word(80, 4);
  for (std::uint64_t frame = 0; frame < word(6, 2); ++frame) listEnd += word(listEnd, 4);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string path = (dir.path() / "anim.flc").string();
    const std::string other = (dir.path() / "other.flc").string();
    std::filesystem::copy_file(SamplePath(), path);
    std::filesystem::copy_file(std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.fli", other);
    OnTerminal player;
    ASSERT_TRUE(player.Begin({{QUELMO_BINARY, path}}));
    ASSERT_TRUE(player.WaitRaw()) << player.Output();
    // Once the frame list is read (the walk leaves the file's offset at its end; play reads
    // at positions, leaving it there), the change, then a while of play: a hundred reads or
    // more (a frame and a look at the terminal each).
    ASSERT_TRUE(WaitFor([&] {
      player.Drain();
      return player.FileOffset(path) >= static_cast<long>(listEnd);
    }));
    c.change(path, other);
    const long readsBefore = player.ReadCalls();
    const bool playedOn = WaitFor([&] {
      player.Drain();
      return player.ReadCalls() >= readsBefore + 100 || player.ReadCalls() < 0;
    });
    EXPECT_TRUE(playedOn);
    player.Type("\x1b");
    EXPECT_EQ(player.WaitForExit(), 0) << player.Output();
    EXPECT_TRUE(player.WaitAsBefore());
  }
}

// quelmo-render's output files when the run fails: what was there stays, no temporary file is
// left, and a target that is no regular file is refused.
class RenderOutput : public ::testing::Test {
 protected:
  // Runs quelmo-render with standard output on `stdoutFd` (-1: closed); its exit code.
  int Render(const std::vector<std::string>& args, int stdoutFd) {
    std::vector<std::string> words = {QUELMO_RENDER_BINARY};
    words.insert(words.end(), args.begin(), args.end());
    const pid_t pid = fork();
    if (pid == 0) {
      if (stdoutFd >= 0) {
        dup2(stdoutFd, 1);
      } else {
        close(1);
      }
      const int err = open(errorsPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(err, 2);
      std::vector<char*> argv;
      for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      signal(SIGPIPE, SIG_DFL);
      execv(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return ExitCodeOf(status);
  }
  std::string Errors() const { return Contents(errorsPath_); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(out_.path()))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing::TempDir out_;
  testing::TempDir errors_;
  std::string errorsPath_ = (errors_.path() / "stderr").string();
  std::string gif_ = (out_.path() / "a.gif").string();
};

TEST_F(RenderOutput, ClosedStandardOutputKeepsTextOutOfTheGif) {
  const int devNull = open("/dev/null", O_WRONLY);
  ASSERT_EQ(Render({"--gif", gif_, "--frames", "3", SamplePath()}, devNull), 0) << Errors();
  close(devNull);
  const std::string expected = Contents(gif_);
  ASSERT_FALSE(expected.empty());
  std::filesystem::remove(gif_);
  ASSERT_EQ(Render({"--gif", gif_, "--frames", "3", SamplePath()}, -1), 0) << Errors();
  EXPECT_EQ(Contents(gif_), expected);
}

TEST_F(RenderOutput, FailedOrEndedRunsLeaveTheTargetAsItWas) {
  struct Case {
    const char* name;
    std::function<int()> stdoutFd;  // opened for the run, closed after it
    int exitCode;
    const char* error;
  };
  const Case cases[] = {
      // A pipe whose reader has gone: SIGPIPE at the first line.
      {"closed pipe",
       [] {
         int ends[2];
         if (pipe(ends) != 0) return -1;
         close(ends[0]);
         return ends[1];
       },
       128 + SIGPIPE, ""},
      {"full device", [] { return open("/dev/full", O_WRONLY); }, 3,
       "cannot write to standard output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    { std::ofstream(gif_) << "old"; }
    const int fd = c.stdoutFd();
    ASSERT_GE(fd, 0);
    EXPECT_EQ(Render({"--gif", gif_, "--frames", "3", SamplePath()}, fd), c.exitCode) << Errors();
    close(fd);
    EXPECT_NE(Errors().find(c.error), std::string::npos) << Errors();
    EXPECT_EQ(Contents(gif_), "old");
    EXPECT_EQ(Names(), std::vector<std::string>{"a.gif"}) << "a temporary file stayed behind";
  }
}

// Standard output that takes nothing in every form of the tool: a message and exit code 3.
TEST_F(RenderOutput, FullStandardOutputEndsWithThree) {
  const std::vector<std::string> cases[] = {
      {"--decoded", SamplePath()},
      {"--decoded", "--help"},
      {"--help"},
      {"--version"},
      {"--gif", gif_, "--frames", "2", SamplePath()},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(args.front() + " " + args.back());
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    EXPECT_EQ(Render(args, full), 3);
    close(full);
    EXPECT_EQ(Errors(), "quelmo-render: cannot write to standard output\n");
  }
}

// A symbolic link where a picture or the GIF goes is replaced itself, as mv would, and what it
// points to stays as it was.
TEST_F(RenderOutput, LinksAtTheTargetsAreReplacedNotFollowed) {
  testing::TempDir elsewhere;
  const std::string victim = elsewhere.Write("victim", {'o', 'l', 'd'});
  const std::string picture = (out_.path() / "screen-0001.png").string();
  struct Case {
    const char* name;
    std::string link;
    std::string pointsTo;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      // Two waits: the GIF leaves the loading screen out and keeps the first frame.
      {"GIF", gif_, victim, {"--gif", gif_, "--frames", "2", SamplePath()}},
      {"picture in --out",
       picture,
       victim,
       {"--out", out_.path().string(), "--frames", "1", SamplePath()}},
      {"dangling link",
       gif_,
       (elsewhere.path() / "missing").string(),
       {"--gif", gif_, "--frames", "2", SamplePath()}},
      {"link to a device", gif_, "/dev/null", {"--gif", gif_, "--frames", "2", SamplePath()}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(symlink(c.pointsTo.c_str(), c.link.c_str()), 0);
    const int devNull = open("/dev/null", O_WRONLY);
    EXPECT_EQ(Render(c.args, devNull), 0) << Errors();
    close(devNull);
    struct stat info {};
    ASSERT_EQ(lstat(c.link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << "the link is still there";
    EXPECT_GT(info.st_size, 0);
    EXPECT_EQ(Contents(victim), "old");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() / "missing"));
    std::filesystem::remove(c.link);
  }
}

TEST_F(RenderOutput, TargetsThatAreNoRegularFilesAreRefused) {
  for (const std::string& target : {std::string("/dev/null"), out_.path().string()}) {
    SCOPED_TRACE(target);
    // Not a FLIC: the run fails, and must not remove what is there.
    EXPECT_EQ(Render({"--gif", target, "/dev/null"}, -1), 2);
    EXPECT_NE(Errors().find("is not a regular file"), std::string::npos) << Errors();
  }
  struct stat info {};
  ASSERT_EQ(stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// Whether the process has a socket open (its connection to the X server, the first it opens).
bool HasSocket(pid_t pid) {
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const auto target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().starts_with("socket:")) return true;
  }
  return false;
}

// The player on an X server of the test's own, started with the given screen depth.
class OnItsOwnXServer : public ::testing::Test {
 protected:
  bool StartServer(int depth) {
    if (!ProgramAvailable("Xvfb")) return false;
    server_.reset();
    std::optional<XvfbServer> server = XvfbServer::Start(depth);
    if (!server) return false;
    server_.emplace(std::move(*server));
    setenv("DISPLAY", server_->display.c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    return true;
  }

  std::optional<XvfbServer> server_;
};

// An X screen SDL has no pixel format for (depth 8 or 30): the graphics error and exit code 1,
// rather than a player that runs on with nothing shown.
TEST_F(OnItsOwnXServer, ScreensThatCannotBeDrawnOnGiveTheGraphicsError) {
  for (int depth : {8, 30}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    if (!StartServer(depth)) GTEST_SKIP() << "Xvfb is not installed or did not start";
    OnTerminal player;
    Start start{{QUELMO_BINARY, SamplePath()}};
    start.dummyVideo = false;
    ASSERT_TRUE(player.Begin(start));
    EXPECT_EQ(player.WaitForExit(), 1) << player.Output();
    EXPECT_TRUE(player.AsBefore());
    EXPECT_NE(player.Output().find("BGI Error: Graphics not initialized (use InitGraph)"),
              std::string::npos)
        << player.Output();
    EXPECT_NE(player.Output().find("quelmo: cannot draw on the display: "), std::string::npos)
        << player.Output();
  }
}

// The display goes away while SDL is still starting: as the player connects, or once it has
// read from its connection and files a few times more (the steps of SDL's start, of opening the
// window and of the first frames, whatever time each takes): the program's own line, never
// Xlib's "XIO" report nor a silent end by SIGPIPE.
TEST_F(OnItsOwnXServer, DisplayLostWhileStartingGivesTheProgramsOwnLine) {
  for (long reads : {0, 1, 4, 16, 64}) {
    SCOPED_TRACE("killed " + std::to_string(reads) + " reads after the player connected");
    if (!StartServer(24)) GTEST_SKIP() << "Xvfb is not installed or did not start";
    OnTerminal player;
    Start start{{QUELMO_BINARY, SamplePath()}};
    start.dummyVideo = false;
    ASSERT_TRUE(player.Begin(start));
    ASSERT_TRUE(WaitFor([&] { return HasSocket(player.Pid()); }));
    const long connected = player.ReadCalls();
    ASSERT_TRUE(WaitFor([&] { return player.ReadCalls() >= connected + reads; }));
    server_->Kill();
    const std::optional<int> code = player.WaitForExit();
    const std::string output = player.Output();
    EXPECT_EQ(output.find("XIO"), std::string::npos) << output;
    // Lost before the connection was complete, the display was never there.
    const bool lost =
        code == 1 && output.find("quelmo: lost the connection to the display") != std::string::npos;
    const bool neverThere =
        code == kExitDisplay && output.find("Need a VGA CARD") != std::string::npos;
    EXPECT_TRUE(lost || neverThere) << "exit " << code.value_or(-1) << ": " << output;
    EXPECT_TRUE(player.WaitAsBefore());
  }
}

// Cases that need a real X server: each runs itself again inside a fresh Xvfb.
class EdgeFaultsInX : public ::testing::Test {
 protected:
  void SetUp() override {
    if (InsideXvfb()) {
      unsetenv("SDL_VIDEODRIVER");
      return;
    }
    outside_ = true;
    RerunThisTestInsideXvfb();
  }

  // Starts the player on the sample in the X server and waits for its window.
  void StartInX(bool closeStdout) {
    ASSERT_TRUE(x_.Connected());
    Start start{{QUELMO_BINARY, SamplePath()}};
    start.dummyVideo = false;
    start.closeStdout = closeStdout;
    ASSERT_TRUE(player_.Begin(start));
    auto window = x_.WaitForWindow("quelmo.flc - Quelmo", 15000ms);
    ASSERT_TRUE(window.has_value()) << player_.Output();
    window_ = *window;
  }

  // Outside Xvfb the test's body has nothing to do: its run inside has given the result.
  bool outside_ = false;
  XSession x_;
  OnTerminal player_;
  unsigned long window_ = 0;
};

// Started with standard output closed, the display's connection must not take its place:
// the window shows, and SIGTERM ends the player.
TEST_F(EdgeFaultsInX, ClosedStandardOutputLeavesTheDisplayAlone) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartInX(/*closeStdout=*/true));
  kill(player_.Pid(), SIGTERM);
  EXPECT_EQ(player_.WaitForExit(), 128 + SIGTERM) << player_.Output();
  EXPECT_TRUE(player_.AsBefore());
}

// The display goes away under the player (its connection is killed): the terminal as it was,
// one line on standard error, exit code 1.
TEST_F(EdgeFaultsInX, LostDisplayRestoresTheTerminalAndEndsWithOne) {
  if (outside_) return;
  ASSERT_NO_FATAL_FAILURE(StartInX(/*closeStdout=*/false));
  ASSERT_TRUE(player_.WaitRaw());
  ASSERT_TRUE(x_.KillClient(window_));
  EXPECT_EQ(player_.WaitForExit(), 1) << player_.Output();
  EXPECT_TRUE(player_.AsBefore());
  EXPECT_NE(player_.Output().find("\nquelmo: lost the connection to the display\n"),
            std::string::npos)
      << player_.Output();
}

}  // namespace
}  // namespace quelmo::e2e

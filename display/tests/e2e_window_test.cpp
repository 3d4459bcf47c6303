// The real program in a real X server: its window, its pictures, and the ways to end it.
// Each test runs itself again inside xvfb-run and does its work there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "flic/flic_bytes.h"
#include "testing/temp_dir.h"

// Xlib's macros clash with names in the headers above, so it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr char kInsideVariable[] = "QUELMO_E2E_INSIDE";

// How long a test waits for a condition before it fails: long, because on a busy machine the
// X server, the window manager and the program may each wait a while for a processor.
constexpr auto kPatience = 30s;

bool InsideXvfb() {
  return std::getenv(kInsideVariable) != nullptr;
}

// Outside: runs this test again under xvfb-run; true when the caller is already inside.
bool RunInsideXvfb() {
  if (InsideXvfb()) return true;
  const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
  std::string command = std::string(kInsideVariable) +
                        "=1 xvfb-run -a -s \"-screen 0 1024x768x24 -nolisten tcp\" "
                        "/proc/" +
                        std::to_string(getpid()) +
                        "/exe --gtest_filter=" + test->test_suite_name() + "." + test->name();
  int status = std::system(command.c_str());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the test failed inside the X server (see its output above)";
  return false;
}

// This process's own folder for the files it gives the programs it starts: tests run side by
// side in processes of their own, and one must not rewrite a file another's program is reading.
std::string OwnFile(const std::string& name) {
  static const quelmo::testing::TempDir folder;
  return (folder.path() / name).string();
}

// Runs a shell command and returns what it wrote to standard output.
std::string Capture(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[65536];
    while (std::size_t count = std::fread(buffer, 1, sizeof(buffer), pipe)) {
      output.append(buffer, count);
    }
    pclose(pipe);
  }
  return output;
}

// A child process started with standard input from /dev/null and output to `logPath`.
pid_t Start(const std::vector<std::string>& words, const std::string& logPath) {
  pid_t pid = fork();
  if (pid == 0) {
    int input = open("/dev/null", O_RDONLY);
    int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(input, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> argv;
    for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return pid;
}

// The exit code of `pid`, or nothing when it has not ended within `limit` (it is killed then).
std::optional<int> WaitForExit(pid_t pid, std::chrono::milliseconds limit) {
  auto until = Clock::now() + limit;
  int status = 0;
  while (Clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) {
      if (WIFEXITED(status)) return WEXITSTATUS(status);
      return 128 + WTERMSIG(status);
    }
    std::this_thread::sleep_for(20ms);
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return std::nullopt;
}

// The program's window, once it shows its first picture (its title turns into "FILE - Quelmo").
std::string FindQuelmoWindow() {
  std::string found = Capture("timeout " + std::to_string(kPatience.count()) +
                              " xdotool search --sync --name ' - Quelmo$' 2>/dev/null");
  return found.substr(0, found.find('\n'));
}

// An XWD dump as 0xRRGGBB pixels.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

std::uint32_t BigEndian32(const std::string& data, std::size_t offset) {
  auto byte = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<std::uint8_t>(data[offset + i]));
  };
  return byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
}

std::uint32_t Channel(std::uint32_t pixel, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = __builtin_ctz(mask);
  std::uint32_t value = (pixel & mask) >> shift;
  std::uint32_t maximum = mask >> shift;
  return value * 255 / maximum;
}

// Reads a window dump of xwd (ZPixmap, 32 bits per pixel, as Xvfb's 24-bit screen gives).
std::optional<Picture> GrabWindow(const std::string& window) {
  std::string data = Capture("xwd -id " + window + " -silent 2>/dev/null");
  if (data.size() < 100) return std::nullopt;
  const std::uint32_t headerSize = BigEndian32(data, 0);
  const std::uint32_t width = BigEndian32(data, 16);
  const std::uint32_t height = BigEndian32(data, 20);
  const std::uint32_t byteOrder = BigEndian32(data, 28);
  const std::uint32_t bitsPerPixel = BigEndian32(data, 44);
  const std::uint32_t bytesPerLine = BigEndian32(data, 48);
  const std::uint32_t redMask = BigEndian32(data, 56);
  const std::uint32_t greenMask = BigEndian32(data, 60);
  const std::uint32_t blueMask = BigEndian32(data, 64);
  const std::uint32_t colourCount = BigEndian32(data, 76);
  const std::size_t start = headerSize + static_cast<std::size_t>(colourCount) * 12;
  if (bitsPerPixel != 32 || start + static_cast<std::size_t>(bytesPerLine) * height > data.size()) {
    return std::nullopt;
  }
  Picture picture{static_cast<int>(width), static_cast<int>(height), {}};
  picture.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::size_t at = start + static_cast<std::size_t>(y) * bytesPerLine + x * 4;
      std::uint32_t pixel = BigEndian32(data, at);
      if (byteOrder == 0) pixel = __builtin_bswap32(pixel);
      picture.pixels.push_back(Channel(pixel, redMask) << 16 | Channel(pixel, greenMask) << 8 |
                               Channel(pixel, blueMask));
    }
  }
  return picture;
}

// Dumps the window until `check` holds (or patience runs out).
bool ShowsSoon(const std::string& window, const std::function<bool(const Picture&)>& check,
               Picture* last = nullptr) {
  auto until = Clock::now() + kPatience;
  while (Clock::now() < until) {
    if (auto picture = GrabWindow(window)) {
      if (check(*picture)) return true;
      if (last != nullptr) *last = *picture;
    }
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

// The picture of the test animation: every pixel colour index kFrameIndex, set to magenta. It
// stays on screen for as long as the program plays, so a test can wait for it however slowly
// the window appears; the backdrops keep to indices far from it.
constexpr std::uint8_t kFrameIndex = 77;
constexpr std::uint32_t kFrameColour = 0xFF00FF;

// Writes a one-frame FLI: a palette chunk giving kFrameIndex its colour and a copy chunk.
std::string WriteTinyFlic() {
  using namespace quelmo;
  std::vector<std::uint8_t> chunks;
  AppendChunk(chunks, kChunkColor64,
              {1, 0, kFrameIndex, 1, 63, 0, 63});  // one packet: skip 77, one colour
  AppendChunk(chunks, kChunkFliCopy, std::vector<std::uint8_t>(320 * 200, kFrameIndex));
  std::vector<std::uint8_t> file = FlicHeaderBytes(0xAF11, 1);
  AppendFrame(file, 2, chunks);
  std::string path = OwnFile("tiny.fli");
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
  return path;
}

// The number of pixels of the test animation's colour.
long FramePixels(const Picture& picture) {
  return std::count(picture.pixels.begin(), picture.pixels.end(), kFrameColour);
}

// A connection to the X server for what xdotool cannot do.
class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {}
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  bool Open() const { return display_ != nullptr; }

  // True once a window manager announced itself.
  bool WaitForWindowManager() {
    Atom check = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
    auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      if (XGetWindowProperty(display_, DefaultRootWindow(display_), check, 0, 1, False, XA_WINDOW,
                             &type, &format, &count, &after, &data) == Success &&
          data != nullptr) {
        XFree(data);
        if (count == 1) return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // What the window manager's close button sends.
  void SendDeleteWindow(const std::string& window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = std::stoul(window);
    event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display_, event.xclient.window, False, NoEventMask, &event);
    XFlush(display_);
  }

 private:
  Display* display_;
};

class WindowEndToEnd : public testing::Test {
 protected:
  void SetUp() override {
    if (access("/usr/bin/xvfb-run", X_OK) != 0 || access("/usr/bin/xdotool", X_OK) != 0 ||
        access("/usr/bin/xwd", X_OK) != 0) {
      GTEST_SKIP() << "xvfb-run, xdotool or xwd is missing";
    }
  }
  void TearDown() override {
    if (windowManager_ > 0) {
      kill(windowManager_, SIGTERM);
      WaitForExit(windowManager_, 5000ms);
    }
  }

  void StartWindowManager() {
    ASSERT_EQ(access("/usr/bin/openbox", X_OK), 0) << "openbox is needed for full screen";
    windowManager_ = Start({"openbox"}, OwnFile("openbox.log"));
    XConnection x;
    ASSERT_TRUE(x.Open());
    ASSERT_TRUE(x.WaitForWindowManager());
  }

  static std::string ProgramOutput() {
    std::ifstream log(OwnFile("quelmo.log"));
    return {std::istreambuf_iterator<char>(log), std::istreambuf_iterator<char>()};
  }

  // What there is to see when the program's window did not appear.
  static std::string NoWindowReport() {
    return "no window titled \"... - Quelmo\" appeared; the windows there are:\n" +
           Capture(
               "for w in $(xdotool search --name . 2>/dev/null); do echo \"$w: "
               "$(xdotool getwindowname $w)\"; done") +
           "the program said:\n" + ProgramOutput();
  }

  pid_t StartQuelmo(std::vector<std::string> keywords) {
    // Under the sanitizers: D-Bus, which SDL's video start-up uses, keeps a block until exit.
    std::string suppressions = OwnFile("quelmo-lsan.supp");
    std::ofstream(suppressions) << "leak:libdbus-1.so\n";
    setenv("LSAN_OPTIONS", ("suppressions=" + suppressions).c_str(), 1);
    std::vector<std::string> words = {QUELMO_BINARY, WriteTinyFlic()};
    words.insert(words.end(), keywords.begin(), keywords.end());
    return Start(words, OwnFile("quelmo.log"));
  }

  pid_t windowManager_ = -1;
};

// The loading screen lasts only a second, too short to be sure of catching it on a busy
// machine; its pixels are checked in memory. Here: the window and the picture it keeps.
TEST_F(WindowEndToEnd, WindowShowsThePictureAndEscapeEnds) {
  if (!RunInsideXvfb()) return;
  pid_t quelmo = StartQuelmo({});
  std::string window = FindQuelmoWindow();
  ASSERT_FALSE(window.empty()) << NoWindowReport();
  // 640 x 480 at a factor of 1 on the 1024 x 768 desktop; the 320 x 200 picture inside it.
  Picture last;
  bool shown = ShowsSoon(
      window,
      [](const Picture& picture) {
        return picture.width == 640 && picture.height == 480 && FramePixels(picture) == 320 * 200;
      },
      &last);
  EXPECT_TRUE(shown) << "the window (" << last.width << " x " << last.height << ") showed "
                     << FramePixels(last) << " pixels of the picture, not 320 x 200";
  Capture("xdotool key --window " + window + " Escape");
  EXPECT_EQ(WaitForExit(quelmo, kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, CloseButtonEndsLikeEscape) {
  if (!RunInsideXvfb()) return;
  pid_t quelmo = StartQuelmo({});
  std::string window = FindQuelmoWindow();
  ASSERT_FALSE(window.empty()) << NoWindowReport();
  XConnection x;
  ASSERT_TRUE(x.Open());
  x.SendDeleteWindow(window);
  EXPECT_EQ(WaitForExit(quelmo, kPatience), std::optional<int>(0));
}

TEST_F(WindowEndToEnd, FullScreenFillsTheDesktopAtFourToThree) {
  if (!RunInsideXvfb()) return;
  StartWindowManager();
  pid_t quelmo = StartQuelmo({"FULLSCREEN"});
  std::string window = FindQuelmoWindow();
  ASSERT_FALSE(window.empty()) << NoWindowReport();
  // 320 x 200 stretched over the whole 1024 x 768 desktop (4:3 itself, so no bars), once the
  // window manager has made the window full screen.
  Picture last;
  bool filled = ShowsSoon(
      window,
      [](const Picture& picture) {
        return picture.width == 1024 && picture.height == 768 && FramePixels(picture) == 1024 * 768;
      },
      &last);
  EXPECT_TRUE(filled) << "the window (" << last.width << " x " << last.height << ") showed "
                      << FramePixels(last) << " pixels of the picture, not all of the desktop";
  Capture("xdotool key --window " + window + " Escape");
  EXPECT_EQ(WaitForExit(quelmo, kPatience), std::optional<int>(0));
}

// The program on a terminal of its own (a pseudo-terminal) with SDL's dummy video driver: keys
// typed there play, and every way out leaves the terminal as it was.
class TerminalEndToEnd : public testing::Test {
 protected:
  // Starts the program; returns once it has put its terminal into raw mode.
  void StartOnTerminal() {
    std::string flic = WriteTinyFlic();
    termios initial{};
    cfmakeraw(&initial);
    initial.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    initial.c_iflag |= ICRNL | IXON;
    initial.c_cc[VINTR] = 3;
    initial.c_cc[VQUIT] = 0x1c;
    initial.c_cc[VMIN] = 1;
    before_ = initial;
    pid_ = forkpty(&master_, nullptr, &initial, nullptr);
    ASSERT_GE(pid_, 0);
    if (pid_ == 0) {
      setenv("SDL_VIDEODRIVER", "dummy", 1);
      execl(QUELMO_BINARY, QUELMO_BINARY, flic.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    auto until = Clock::now() + kPatience;
    termios now{};
    while (Clock::now() < until) {
      if (tcgetattr(master_, &now) == 0 && (now.c_lflag & ICANON) == 0) return;
      std::this_thread::sleep_for(10ms);
    }
    FAIL() << "the program never put its terminal into raw mode";
  }
  void TearDown() override {
    if (master_ >= 0) close(master_);
  }
  void Type(const char* bytes) { ASSERT_GT(write(master_, bytes, std::strlen(bytes)), 0); }
  // Reads the program's output so that it never blocks on a full terminal.
  std::optional<int> WaitForExitDraining() {
    auto until = Clock::now() + kPatience;
    char sink[4096];
    while (Clock::now() < until) {
      pollfd output{master_, POLLIN, 0};
      if (poll(&output, 1, 10) > 0) {
        if (read(master_, sink, sizeof(sink)) <= 0) break;  // the program has closed the terminal
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
    }
    return WaitForExit(pid_, 5000ms);
  }
  // The modes the program left behind (read before the pseudo-terminal closes).
  void ExpectTerminalAsBefore(const termios& after) {
    EXPECT_EQ(after.c_lflag, before_.c_lflag);
    EXPECT_EQ(after.c_iflag, before_.c_iflag);
    EXPECT_EQ(after.c_cc[VMIN], before_.c_cc[VMIN]);
  }
  pid_t pid_ = -1;
  int master_ = -1;
  termios before_{};
};

TEST_F(TerminalEndToEnd, EscapeTypedOnTheTerminalEndsAndRestoresIt) {
  ASSERT_NO_FATAL_FAILURE(StartOnTerminal());
  Type("\x1b");
  // The program leaves the terminal as it was before it ends, so watch for that first.
  termios after{};
  auto until = Clock::now() + kPatience;
  while (Clock::now() < until && tcgetattr(master_, &after) == 0 && (after.c_lflag & ICANON) == 0) {
    std::this_thread::sleep_for(5ms);
  }
  ExpectTerminalAsBefore(after);
  EXPECT_EQ(WaitForExitDraining(), std::optional<int>(0));
}

TEST_F(TerminalEndToEnd, SignalsEndWithTheirCodeAndRestoreTheTerminal) {
  struct Case {
    const char* name;
    std::function<void(pid_t program, int terminal)> send;
    int exitCode;
  };
  const Case cases[] = {
      {"Ctrl-C typed", [](pid_t, int terminal) { (void)!write(terminal, "\x03", 1); },
       128 + SIGINT},
      {"Ctrl-\\ typed", [](pid_t, int terminal) { (void)!write(terminal, "\x1c", 1); },
       128 + SIGQUIT},
      {"SIGTERM", [](pid_t program, int) { kill(program, SIGTERM); }, 128 + SIGTERM},
      {"SIGHUP", [](pid_t program, int) { kill(program, SIGHUP); }, 128 + SIGHUP},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(StartOnTerminal());
    c.send(pid_, master_);
    termios after{};
    auto until = Clock::now() + kPatience;
    while (Clock::now() < until && tcgetattr(master_, &after) == 0 &&
           (after.c_lflag & ICANON) == 0) {
      std::this_thread::sleep_for(5ms);
    }
    ExpectTerminalAsBefore(after);
    EXPECT_EQ(WaitForExitDraining(), std::optional<int>(c.exitCode));
    close(master_);
    master_ = -1;
  }
}

}  // namespace

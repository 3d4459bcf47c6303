// Driving the real quelmo in a real X server: start it, find its window, send keys, dump the
// window, ask the window manager's way to close it, and watch the process. Used by the end-to-end
// tests and the processor-use benchmark; they run themselves inside a fresh Xvfb.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quelmo::e2e {

// The display the programs run on; set by RerunInsideXvfb for the process it starts.
inline constexpr char kInsideXvfbVariable[] = "QUELMO_E2E_INSIDE_XVFB";
inline constexpr char kRealConvert[] = "/usr/bin/convert";

bool InsideXvfb();
// A wait status as a shell reports it: the exit code, or 128 + the signal that ended the process
// (-1 for neither).
int ExitCodeOf(int status);
// True when `name` is an executable on the PATH (or an absolute path to one).
bool ProgramAvailable(const std::string& name);
// An Xvfb server on a display number it picks itself (-displayfd): the server moves on from
// any number whose lock file or socket is taken, so parallel tests never share or race for one
// (xvfb-run -a looks only at lock files, which servers seen from another root do not leave).
class XvfbServer {
 public:
  // A server with one 1024 x 768 screen of `depth` bits; nothing when it could not be started.
  static std::optional<XvfbServer> Start(int depth = 24);
  XvfbServer(XvfbServer&& other) noexcept;
  XvfbServer& operator=(XvfbServer&&) = delete;
  // Ends the server (SIGTERM) unless it has been killed.
  ~XvfbServer();
  // Ends it at once (SIGKILL), as a display that goes away.
  void Kill();

  std::string display;  // ":N", for DISPLAY

 private:
  XvfbServer() = default;
  pid_t pid_ = -1;
};

// Runs this executable again, with `args`, on a 1024 x 768 Xvfb server of its own, and returns its
// exit status; nothing when it or the server could not be started.
std::optional<int> RerunInsideXvfb(const std::vector<std::string>& args);

// Polls `condition` until it holds or `timeout` passes; true when it held.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval = std::chrono::milliseconds(20));

// A program started in the background; killed when the object goes if it still runs.
class ChildProcess {
 public:
  // Starts `argv` (argv[0] a path) with standard input from /dev/null and standard output and
  // error into a temporary file.
  explicit ChildProcess(const std::vector<std::string>& argv);
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  ~ChildProcess();

  bool Started() const { return pid_ > 0; }
  pid_t Pid() const { return pid_; }
  // Waits up to `timeout` for the process to end; its exit code (128 + signal when killed).
  std::optional<int> WaitForExit(std::chrono::milliseconds timeout);
  bool Running();
  // Processor time used so far by all its threads, read from /proc while it runs.
  std::optional<double> CpuSeconds() const;
  // Processor time of the whole run, known once WaitForExit has seen the end.
  std::optional<double> FinalCpuSeconds() const { return finalCpuSeconds_; }
  std::string Output() const;

 private:
  pid_t pid_ = -1;
  std::string outputPath_;
  std::optional<int> exitCode_;
  std::optional<double> finalCpuSeconds_;
};

// A window's picture as 8-bit RGB.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // width * height * 3
  struct Pixel {
    std::uint8_t red, green, blue;
    friend bool operator==(const Pixel&, const Pixel&) = default;
  };
  Pixel At(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// A connection to the X server in DISPLAY.
class XSession {
 public:
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  bool Connected() const { return display_ != nullptr; }
  // A top-level window whose name is exactly `title`, if there is one now.
  std::optional<unsigned long> FindWindow(const std::string& title);
  // Waits for such a window.
  std::optional<unsigned long> WaitForWindow(const std::string& title,
                                             std::chrono::milliseconds timeout);
  // Every named window, one "ID: NAME" line each: what a test reports when its window is missing.
  std::string WindowList();
  // Waits until a window manager has announced itself (_NET_SUPPORTING_WM_CHECK on the root).
  bool WaitForWindowManager(std::chrono::milliseconds timeout);
  // The window manager's close button: a WM_DELETE_WINDOW client message.
  bool RequestClose(unsigned long window);
  // Cuts the connection of the client that owns the window, as a lost display would.
  bool KillClient(unsigned long window);
  // The window's picture straight from the server (XGetImage, a millisecond or two for the
  // whole window), as 8-bit RGB; nothing when the window is gone.
  std::optional<RgbPicture> Grab(unsigned long window);
  // The root window: Grab(Root()) is the whole screen as a person sees it.
  unsigned long Root();

 private:
  void* display_ = nullptr;  // Display*, kept out of this header
};

// Sends key names (xdotool's: Escape, space, Up, Down, plus, p, ...) to the window, with
// `delayMs` between keys (xdotool's default of 12 when not given).
bool SendKeys(unsigned long window, const std::vector<std::string>& keys,
              std::optional<int> delayMs = std::nullopt);

// `xwd -id W -silent`, read through ImageMagick's convert; nothing when that fails.
std::optional<RgbPicture> DumpWindow(unsigned long window);

}  // namespace quelmo::e2e

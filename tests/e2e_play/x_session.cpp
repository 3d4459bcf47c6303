/*
 * Helpers for the end-to-end tests: starting and reaping child processes, running the test binary
 * again inside a private Xvfb server, and talking to that server through one Xlib connection.
 * XvfbServer::Start spawns Xvfb and reads its display number from a pipe, and RerunInsideXvfb sets
 * DISPLAY and the marker variable only around the spawn of the inner run. ChildProcess sends a
 * child's stdout and stderr to a temporary file, and Running records its exit code and CPU time
 * when it reaps the child. XSession owns the display connection; its window lookups walk the
 * window tree, and Grab and DumpWindow turn a window's contents into RGB pictures. WaitUntil is
 * the polling loop that every waiter here shares.
 */
#include "tests/e2e_play/x_session.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

extern char** environ;

namespace quelmo::e2e {

namespace {

// The pointers point into the strings of `words`, so `words` must stay alive and unchanged while
// the result is used; the trailing null is the terminator that exec and spawn expect.
std::vector<char*> ArgvOf(const std::vector<std::string>& words) {
  std::vector<char*> argv;
  for (const std::string& word : words) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// For example, {2, 500000} gives 2.5.
double Seconds(const timeval& time) {
  return time.tv_sec + time.tv_usec / 1e6;
}

Display* AsDisplay(void* display) {
  return static_cast<Display*>(display);
}

// WM_NAME as a plain string, else _NET_WM_NAME in UTF-8 (all some windows set, as SDL's message
// box does).
std::optional<std::string> WindowName(Display* display, Window window) {
  // XFetchName allocates the name, so it is copied into a std::string before XFree releases it.
  char* name = nullptr;
  if (XFetchName(display, window, &name) != 0 && name != nullptr) {
    std::string text(name);
    XFree(name);
    return text;
  }
  Atom type = 0;
  int format = 0;
  unsigned long count = 0;
  unsigned long after = 0;
  unsigned char* data = nullptr;
  const Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  // Asks for up to 1024 longs of _NET_WM_NAME, typed UTF8_STRING.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count,
                         &after, &data) != Success ||
      data == nullptr) {
    return std::nullopt;
  }
  // At format 8, `count` is a byte count. The copy is taken before XFree, so `data` is never read
  // after it is freed.
  std::string text(reinterpret_cast<const char*>(data), count);
  XFree(data);
  // A property of another type or format yields no name.
  if (type != utf8 || format != 8) return std::nullopt;
  return text;
}

// X errors (a window that went away while it was looked at) are expected here, not fatal.
int IgnoreXError(Display*, XErrorEvent*) {
  // Returning 0 lets Xlib carry on, so a failing call shows up only in its own return value.
  return 0;
}

}  // namespace

// Follows the shell's convention: a child killed by SIGTERM (15) gives 143, which is what the
// terminal tests expect. A stopped or otherwise ended child gives -1.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Only whether the variable is set matters; its value is never read.
bool InsideXvfb() {
  return std::getenv(kInsideXvfbVariable) != nullptr;
}

bool ProgramAvailable(const std::string& name) {
  // A name containing a slash, such as "/usr/bin/openbox", is checked as it stands. Otherwise each
  // non-empty PATH entry is tried, and empty entries are skipped rather than taken as the current
  // directory.
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::stringstream folders(path);
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::optional<XvfbServer> XvfbServer::Start(int depth) {
  int pipeEnds[2];
  // Close-on-exec keeps both original ends out of Xvfb and out of any child spawned later; only
  // the copy on descriptor 3 survives the exec.
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return std::nullopt;
  const int readEnd = pipeEnds[0];
  // The server writes its number on descriptor 3: the write end, without close-on-exec.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Depth 24 gives "1024x768x24", the 1024 x 768 desktop that the window tests measure against.
  const std::string screen = "1024x768x" + std::to_string(depth);
  auto argv = ArgvOf({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"});
  XvfbServer server;
  const int failed = posix_spawnp(&server.pid_, "Xvfb", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end, so an Xvfb that exits without writing ends the read with end
  // of file instead of a hang.
  close(pipeEnds[1]);
  if (failed != 0) {
    close(readEnd);
    return std::nullopt;
  }
  // The number arrives once the server listens; a busy machine may keep it waiting a while.
  std::string number;
  pollfd ready{readEnd, POLLIN, 0};
  char digit = 0;
  // Reads one byte at a time until the newline, waiting up to 60 s for each byte. "1\n" gives the
  // display ":1"; a timeout, end of file or read error ends the loop early.
  while (poll(&ready, 1, 60'000) == 1 && read(readEnd, &digit, 1) == 1 && digit != '\n') {
    number += digit;
  }
  close(readEnd);
  if (number.empty()) return std::nullopt;  // the destructor ends the server
  server.display = ":" + number;
  return server;
}

// The moved-from server keeps pid -1, so its destructor does not end the server that has moved
// into the returned optional.
XvfbServer::XvfbServer(XvfbServer&& other) noexcept
    : display(std::move(other.display)), pid_(std::exchange(other.pid_, -1)) {}

// Terminates and reaps the server. A non-positive pid means there is nothing to end.
XvfbServer::~XvfbServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

// Setting pid_ to -1 afterwards keeps the destructor from signalling or waiting again.
void XvfbServer::Kill() {
  if (pid_ <= 0) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

// Returns the inner run's status through ExitCodeOf. It returns nullopt if the binary's path
// cannot be read, Xvfb does not start, or spawning or waiting fails. `server` is destroyed on
// return, which ends Xvfb only after the inner run has exited.
std::optional<int> RerunInsideXvfb(const std::vector<std::string>& args) {
  std::error_code error;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe", error).string();
  if (error) return std::nullopt;
  std::optional<XvfbServer> server = XvfbServer::Start();
  if (!server) return std::nullopt;
  std::vector<std::string> words = {self};
  words.insert(words.end(), args.begin(), args.end());
  // Only the run inside sees the server: a test after this one in the same process must not
  // connect to it as it goes away.
  const char* outerDisplay = std::getenv("DISPLAY");
  const std::optional<std::string> previousDisplay =
      outerDisplay != nullptr ? std::optional<std::string>(outerDisplay) : std::nullopt;
  // posix_spawn passes `environ` as it is at the call, so both variables must be set before the
  // spawn.
  setenv(kInsideXvfbVariable, "1", 1);
  setenv("DISPLAY", server->display.c_str(), 1);
  auto argv = ArgvOf(words);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), environ);
  // Restores the outer environment right after the spawn.
  unsetenv(kInsideXvfbVariable);
  if (previousDisplay) {
    setenv("DISPLAY", previousDisplay->c_str(), 1);
  } else {
    unsetenv("DISPLAY");
  }
  if (failed != 0) return std::nullopt;
  int status = 0;
  // Waits with no time limit; any timeout is up to the inner run.
  if (waitpid(pid, &status, 0) != pid) return std::nullopt;
  return ExitCodeOf(status);
}

// The condition is checked at least once, even with a zero timeout. After the final sleep it is
// checked once more, so a call can last up to about one interval beyond `timeout`.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds interval) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv) {
  // mkstemp replaces the XXXXXX with a unique name and creates the file, so parallel test
  // processes never share an output file.
  char pattern[] = "/tmp/quelmo-e2e-output-XXXXXX";
  const int outputFd = mkstemp(pattern);
  // If the file cannot be made, nothing is spawned and pid_ keeps its initial value.
  if (outputFd < 0) return;
  outputPath_ = pattern;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 1);
  posix_spawn_file_actions_adddup2(&actions, outputFd, 2);
  // stdout and stderr are both duplicates of the file, so the original descriptor is closed in the
  // child.
  posix_spawn_file_actions_addclose(&actions, outputFd);
  auto args = ArgvOf(argv);
  pid_t pid = -1;
  // posix_spawn does not search PATH, so argv[0] must be a path. pid_ is set only on success.
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
  // The parent's descriptor is not needed afterwards: Output reopens the file by its path.
  close(outputFd);
}

ChildProcess::~ChildProcess() {
  // Kills only a child that has not been reaped. The output file is then deleted, so Output can no
  // longer read it.
  if (Running()) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!outputPath_.empty()) std::remove(outputPath_.c_str());
}

bool ChildProcess::Running() {
  // Once exitCode_ is set the child has already been reaped, so it is not waited for again.
  if (pid_ <= 0 || exitCode_) return false;
  int status = 0;
  rusage usage{};
  // wait4 rather than waitpid, because wait4 also reports the child's user and system time at the
  // moment it is reaped.
  if (wait4(pid_, &status, WNOHANG, &usage) == pid_) {
    exitCode_ = ExitCodeOf(status);
    finalCpuSeconds_ = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
    return false;
  }
  return true;
}

std::optional<int> ChildProcess::WaitForExit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return std::nullopt;
  // Polls every 5 ms. The result is nullopt if the child is still running at the timeout.
  WaitUntil([this] { return !Running(); }, timeout, std::chrono::milliseconds(5));
  return exitCode_;
}

std::optional<double> ChildProcess::CpuSeconds() const {
  if (pid_ <= 0) return std::nullopt;
  // The scheduler's own count (nanoseconds on a processor) of every thread: /proc/PID/stat's
  // clock ticks are too coarse to tell 1 % in a few seconds.
  std::error_code error;
  // Fails once the process is gone and has been reaped.
  std::filesystem::directory_iterator tasks("/proc/" + std::to_string(pid_) + "/task", error);
  if (error) return std::nullopt;
  double seconds = 0;
  bool any = false;
  for (const auto& task : tasks) {
    std::ifstream schedstat(task.path() / "schedstat");
    unsigned long long onCpuNs = 0;
    // The first field of schedstat is the thread's time on a processor in nanoseconds. For
    // example, threads at 1.5e9 and 0.5e9 sum to 2.0 s.
    if (schedstat >> onCpuNs) {
      seconds += static_cast<double>(onCpuNs) / 1e9;
      any = true;
    }
  }
  if (!any) return std::nullopt;
  return seconds;
}

// Rereads the whole file on every call; it is empty when no file was made.
std::string ChildProcess::Output() const {
  std::ifstream file(outputPath_);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

XSession::XSession() {
  // The handler applies to the whole process. If the connection fails, display_ stays null, and
  // every method checks for that.
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(nullptr);
}

XSession::~XSession() {
  if (display_ != nullptr) XCloseDisplay(AsDisplay(display_));
}

namespace {

// Visits the windows below the root, three levels down (a window manager's frames hold the
// client), until `visit` returns true; the window it stopped at.
std::optional<Window> VisitWindows(
    Display* display,
    const std::function<bool(Window, const std::optional<std::string>& name)>& visit) {
  // Breadth first: the first pass lists the root's children, and each later pass lists the
  // children of the windows found in the pass before.
  std::vector<Window> pending = {DefaultRootWindow(display)};
  for (int depth = 0; depth < 3 && !pending.empty(); ++depth) {
    std::vector<Window> next;
    for (Window parent : pending) {
      Window root = 0;
      Window parentOfParent = 0;
      Window* children = nullptr;
      unsigned int count = 0;
      // A window that vanished before it was queried is skipped.
      if (XQueryTree(display, parent, &root, &parentOfParent, &children, &count) == 0) continue;
      for (unsigned int i = 0; i < count; ++i) {
        // `children` is freed before the early return, so the list never leaks.
        if (visit(children[i], WindowName(display, children[i]))) {
          const Window found = children[i];
          XFree(children);
          return found;
        }
        next.push_back(children[i]);
      }
      if (children != nullptr) XFree(children);
    }
    pending = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

std::optional<unsigned long> XSession::FindWindow(const std::string& title) {
  if (display_ == nullptr) return std::nullopt;
  return VisitWindows(AsDisplay(display_), [&](Window, const std::optional<std::string>& name) {
    // A window without a name never matches, because nullopt never equals a string.
    return name == title;
  });
}

std::string XSession::WindowList() {
  if (display_ == nullptr) return "(no connection to the X server)\n";
  std::string list;
  VisitWindows(AsDisplay(display_), [&](Window window, const std::optional<std::string>& name) {
    // Windows without names are left out of the list; `visit` always returns false, so the whole
    // tree is walked.
    if (name) list += std::to_string(window) + ": " + *name + "\n";
    return false;
  });
  return list;
}

bool XSession::WaitForWindowManager(std::chrono::milliseconds timeout) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  return WaitUntil(
      [&] {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        // A running EWMH window manager sets exactly one window id in this property on the root.
        if (XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, XA_WINDOW,
                               &type, &format, &count, &after, &data) != Success ||
            data == nullptr) {
          return false;
        }
        XFree(data);
        return count == 1;
      },
      timeout);
}

std::optional<unsigned long> XSession::WaitForWindow(const std::string& title,
                                                     std::chrono::milliseconds timeout) {
  std::optional<unsigned long> window;
  // Polls every millisecond and keeps the last lookup, so the result is nullopt on timeout.
  WaitUntil([&] { return (window = FindWindow(title)).has_value(); }, timeout,
            std::chrono::milliseconds(1));
  return window;
}

// Sends the same WM_DELETE_WINDOW message that a close button triggers. The result tells only
// whether Xlib queued the event, not whether the program closed.
bool XSession::RequestClose(unsigned long window) {
  if (display_ == nullptr) return false;
  Display* display = AsDisplay(display_);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  const Status sent = XSendEvent(display, window, False, NoEventMask, &event);
  // Flushes so the message leaves now rather than with some later request.
  XFlush(display);
  return sent != 0;
}

bool XSession::KillClient(unsigned long window) {
  if (display_ == nullptr) return false;
  XKillClient(AsDisplay(display_), window);
  // XSync waits until the server has processed the kill request.
  return XSync(AsDisplay(display_), False) != 0;
}

unsigned long XSession::Root() {
  return display_ == nullptr ? 0 : DefaultRootWindow(AsDisplay(display_));
}

std::optional<RgbPicture> XSession::Grab(unsigned long window) {
  if (display_ == nullptr) return std::nullopt;
  Display* display = AsDisplay(display_);
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display, window, &attributes) == 0) return std::nullopt;
  XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  // Scales the bits under a mask to 0..255. For a red mask of 0xF800, the shift is 11 and the
  // maximum is 31, so 31 becomes 255 and 16 becomes 131. With 8-bit masks, values pass through
  // unchanged.
  auto channel = [](unsigned long pixel, unsigned long mask) -> std::uint8_t {
    // A zero mask would make __builtin_ctzl undefined and the division divide by zero.
    if (mask == 0) return 0;
    const int shift = __builtin_ctzl(mask);
    return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / (mask >> shift));
  };
  RgbPicture picture;
  picture.width = image->width;
  picture.height = image->height;
  // Rows from top to bottom, three bytes (red, green, blue) per pixel.
  picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
  std::size_t at = 0;
  for (int y = 0; y < image->height; ++y) {
    for (int x = 0; x < image->width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      picture.rgb[at++] = channel(pixel, image->red_mask);
      picture.rgb[at++] = channel(pixel, image->green_mask);
      picture.rgb[at++] = channel(pixel, image->blue_mask);
    }
  }
  XDestroyImage(image);
  return picture;
}

// Blocks until xdotool exits and returns true only on exit code 0; `delayMs` adds xdotool's
// --delay option.
bool SendKeys(unsigned long window, const std::vector<std::string>& keys,
              std::optional<int> delayMs) {
  std::vector<std::string> words = {"xdotool", "key", "--window", std::to_string(window)};
  if (delayMs) words.insert(words.end(), {"--delay", std::to_string(*delayMs)});
  words.insert(words.end(), keys.begin(), keys.end());
  auto argv = ArgvOf(words);
  // Its complaints (a window gone by the key release, after ESC) would only clutter the log.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, "xdotool", &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return false;
  int status = 0;
  return waitpid(pid, &status, 0) == pid && ExitCodeOf(status) == 0;
}

std::optional<RgbPicture> DumpWindow(unsigned long window) {
  const std::string command = "xwd -id " + std::to_string(window) + " -silent 2>/dev/null | " +
                              kRealConvert + " xwd:- ppm:- 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::nullopt;
  std::string data;
  char buffer[65536];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) data.append(buffer, got);
  // Any failure of the pipeline's last command yields no picture.
  if (pclose(pipe) != 0) return std::nullopt;

  // Binary PPM: "P6", width, height, maximum value (comments from "#" to the line end between
  // them; convert names the window there), one blank, then the samples.
  std::size_t at = 0;
  // Skips whitespace and "#" comments, then returns the next run of non-space bytes. At the end of
  // the data it returns an empty token, which atoi turns into 0 and the checks below reject.
  auto nextToken = [&]() {
    while (at < data.size()) {
      if (data[at] == '#') {
        while (at < data.size() && data[at] != '\n') ++at;
      } else if (std::isspace(static_cast<unsigned char>(data[at]))) {
        ++at;
      } else {
        break;
      }
    }
    const std::size_t first = at;
    while (at < data.size() && !std::isspace(static_cast<unsigned char>(data[at]))) ++at;
    return data.substr(first, at - first);
  };
  const std::string magic = nextToken();
  const int width = std::atoi(nextToken().c_str());
  const int height = std::atoi(nextToken().c_str());
  const int maximum = std::atoi(nextToken().c_str());
  // Only binary PPM with 8-bit samples is accepted.
  if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0) return std::nullopt;
  // `at` stops on the single whitespace byte after the maximum value, and the samples start just
  // past it. For "P6\n4 2\n255\n", 24 sample bytes follow.
  const std::size_t start = at + 1;
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 3;
  // Data too short for every sample is rejected rather than read past its end.
  if (data.size() < start + bytes) return std::nullopt;
  RgbPicture picture;
  picture.width = width;
  picture.height = height;
  picture.rgb.assign(data.begin() + static_cast<std::ptrdiff_t>(start),
                     data.begin() + static_cast<std::ptrdiff_t>(start + bytes));
  return picture;
}

}  // namespace quelmo::e2e

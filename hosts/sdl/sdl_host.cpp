#include "hosts/sdl/sdl_host.h"

#include <SDL.h>
#include <SDL_syswm.h>
#ifdef QUELMO_HAVE_X11
#include <X11/Xatom.h>
#endif
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <strings.h>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/presented_picture.h"
#include "hosts/sdl/sdl_keys.h"
#include "hosts/terminal/terminal.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// Longest sleep between looks at the window's events when the window system gives no descriptor
// to wait on (SDL's dummy and offscreen drivers, Wayland).
constexpr std::int64_t kEventSliceNs = 4 * kNsPerMs;
// Longest sleep of all. A signal that another thread (SDL's or a library's) takes does not cut
// this thread's sleep short, so the signal flag is looked at least this often.
constexpr std::int64_t kSignalSliceNs = 50 * kNsPerMs;
// Room for the window's title bar and frame when choosing the window's scale.
constexpr int kDecorationAllowance = 40;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Sleeps until `wakeNs` or until one of the descriptors (-1: none) can be read; true when one
// can. A signal cuts the sleep short; the caller checks for it and goes on.
bool SleepUntilInput(std::int64_t wakeNs, int firstFd, int secondFd) {
  std::array<pollfd, 2> fds{};
  nfds_t count = 0;
  for (int fd : {firstFd, secondFd}) {
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  }
  const std::int64_t waitNs = std::max<std::int64_t>(wakeNs - MonotonicNs(), 0);
  // A signal during the sleep ends it early; the caller's StopIfSignalled then ends the program
  // through its normal way out (window closed, terminal restored).
  InterruptibleWait interruptible;
  timespec wait{};
  wait.tv_sec = static_cast<time_t>(waitNs / 1'000'000'000);
  wait.tv_nsec = static_cast<long>(waitNs % 1'000'000'000);
  if (count == 0) {
    clock_nanosleep(CLOCK_MONOTONIC, 0, &wait, nullptr);
    return false;
  }
  return ppoll(fds.data(), count, &wait, nullptr) > 0;
}

// True when SDL_VIDEODRIVER (a name or comma-separated names) names `driver`.
bool DriverRequested(std::string_view driver, const char* requested) {
  if (requested == nullptr) return false;
  std::string_view names(requested);
  while (!names.empty()) {
    std::size_t comma = names.find(',');
    std::string_view name = names.substr(0, comma);
    if (name.size() == driver.size() && strncasecmp(name.data(), driver.data(), name.size()) == 0) {
      return true;
    }
    if (comma == std::string_view::npos) break;
    names.remove_prefix(comma + 1);
  }
  return false;
}

#ifdef QUELMO_HAVE_X11
// Xlib calls this when the connection to the X server breaks (the server went away, or the
// connection was killed); returning would let Xlib exit with the terminal left raw.
int OnDisplayLost(Display*) {
  EmergencyExit(kExitDisplay, "quelmo: lost the connection to the display");
}
#endif

// A write to a display connection whose server has gone raises SIGPIPE, which would end the
// program as a signal does, without a word. Held back while SDL talks to the display, the write
// fails instead and Xlib reports the lost connection (OnDisplayLost). A SIGPIPE sent from outside
// meanwhile is delivered once the guard goes.
class PipeSignalHeldBack {
 public:
  PipeSignalHeldBack() {
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous_);
  }
  ~PipeSignalHeldBack() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
  PipeSignalHeldBack(const PipeSignalHeldBack&) = delete;
  PipeSignalHeldBack& operator=(const PipeSignalHeldBack&) = delete;

 private:
  sigset_t previous_{};
};

#ifdef QUELMO_HAVE_X11
int IgnoreXError(Display*, XErrorEvent*) {
  return 0;
}

// The window named by `property` (a WINDOW) on `window`; None when it has none.
Window WindowProperty(Display* display, Window window, Atom property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  Window named = None;
  if (XGetWindowProperty(display, window, property, 0, 1, False, XA_WINDOW, &type, &format, &count,
                         &after, &data) == Success &&
      type == XA_WINDOW && format == 32 && count == 1) {
    named = *reinterpret_cast<Window*>(data);
  }
  if (data != nullptr) XFree(data);
  return named;
}

// True when a window manager runs on the X display that carries out full-screen requests: one
// has announced itself (_NET_SUPPORTING_WM_CHECK on the root, naming a window that names itself,
// so not one left behind by a manager that has gone) and lists _NET_WM_STATE_FULLSCREEN.
bool WindowManagerDoesFullScreen() {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return true;  // nothing to learn: leave it to SDL
  // The check window may be gone: its errors are answers here, not failures.
  const auto previous = XSetErrorHandler(IgnoreXError);
  const Window root = DefaultRootWindow(display);
  const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
  const Window manager = WindowProperty(display, root, check);
  bool fullScreen = false;
  if (manager != None && WindowProperty(display, manager, check) == manager) {
    const Atom supported = XInternAtom(display, "_NET_SUPPORTED", False);
    const Atom wanted = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, root, supported, 0, 4096, False, XA_ATOM, &type, &format,
                           &count, &after, &data) == Success &&
        type == XA_ATOM && format == 32) {
      const auto* atoms = reinterpret_cast<const Atom*>(data);
      fullScreen = std::find(atoms, atoms + count, wanted) != atoms + count;
    }
    if (data != nullptr) XFree(data);
  }
  XSync(display, False);
  XSetErrorHandler(previous);
  XCloseDisplay(display);
  return fullScreen;
}
#endif

// Whether SDL's request for full screen is carried out on this display: on X only a window
// manager does that (a kiosk, a bare X session or an Xvfb may run none).
bool SdlFullScreenTakesEffect() {
#ifdef QUELMO_HAVE_X11
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver != nullptr && strcasecmp(driver, "x11") == 0) return WindowManagerDoesFullScreen();
#endif
  return true;
}

// Takes Xlib's fatal-error callback over from Xlib's own and from SDL's (which SDL installs as its
// video starts).
void HandleLostDisplay() {
#ifdef QUELMO_HAVE_X11
  XSetIOErrorHandler(OnDisplayLost);
#endif
}

// True when the program has a terminal of its own, where standard error is seen.
bool HasTerminal() {
  const int terminal = open("/dev/tty", O_RDONLY | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0) return false;
  close(terminal);
  return true;
}

// True when SDL's video runs on a display a person sees (not the dummy or offscreen driver).
bool OnAVisibleDisplay() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver != nullptr && strcasecmp(driver, "dummy") != 0 &&
         strcasecmp(driver, "offscreen") != 0;
}

// Starts SDL's video subsystem; the run time, not SDL, handles SIGINT and SIGTERM.
bool StartSdlVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  const char* drivers =
      VideoDriversToTry(std::getenv("SDL_VIDEODRIVER"), std::getenv("WAYLAND_DISPLAY"),
                        std::getenv("WAYLAND_SOCKET"), std::getenv("XDG_RUNTIME_DIR"));
  if (drivers != nullptr) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers);
  // Before the connection is opened, as the display may go while SDL is still starting.
  HandleLostDisplay();
  const bool started = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
  HandleLostDisplay();
  return started;
}

class SdlHost : public Host {
 public:
  explicit SdlHost(std::function<Screen&()> screen) : screen_(std::move(screen)) {
    keyCodes_.reserve(256);
    // Sleeps end when asked rather than up to 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL);
  }
  ~SdlHost() override { Close(); }

  // Sleeps until the deadline, waking for input and for presents that fall due. In the window
  // the picture stays on screen for at least one display refresh, however short the wait: a
  // shorter one is stretched by sleeping, since what is drawn and covered again between two
  // refreshes is never seen. Each deadline follows from the one before, so the time spent
  // between two waits (decoding, drawing, presenting) and a wake-up that comes a little late do
  // not lengthen the period; a wait that starts after its deadline already passed (a slow
  // frame, a pause) counts from now instead, so nothing is caught up in a burst.
  void Delay(std::uint16_t ms) override {
    const std::int64_t start = MonotonicNs();
    std::int64_t deadline = delayDeadlineNs_ + ms * kNsPerMs;
    if (deadline < start) deadline = start + ms * kNsPerMs;
    delayDeadlineNs_ = deadline;
    Service();
    for (;;) {
      StopIfSignalled();
      const std::int64_t now = MonotonicNs();
      const std::int64_t end = std::max(deadline, PictureShownUntilNs(now));
      if (now >= end) return;
      const std::int64_t wake = std::min(end, NextServiceNs(now));
      const bool input = SleepUntilInput(wake, WindowDescriptor(), terminal_.PollDescriptor());
      if (wake == end && !input) continue;
      Service();
    }
  }

  // The picture is presented as soon as presents may follow each other, and stays one refresh.
  void HoldPicture() override { Delay(0); }

  void SetTitle(const std::string& title) override {
    const PipeSignalHeldBack heldBack;
    title_ = title;
    if (window_ != nullptr && titled_) SDL_SetWindowTitle(window_, title_.c_str());
  }

  void PollInput() override { Service(); }

  // Brings the window in line with the screen and presents the screen when it changed and a
  // present may follow the last one.
  void Present() override {
    const PipeSignalHeldBack heldBack;
    SyncWindow();
    if (window_ != nullptr) PresentIfDue();
  }

  void WaitForInput(int ms) override {
    // The caller has just looked for input, so this sleeps first; anything arriving from the
    // window or the terminal ends the sleep.
    const std::int64_t deadline = MonotonicNs() + std::max(ms, 0) * kNsPerMs;
    for (;;) {
      const std::int64_t now = MonotonicNs();
      std::int64_t wake = std::min(deadline, NextServiceNs(now));
      const int loneEscMs = terminal_.MsUntilLoneEsc();
      if (loneEscMs >= 0) wake = std::min(wake, now + loneEscMs * kNsPerMs);
      if (wake > now) SleepUntilInput(wake, WindowDescriptor(), terminal_.PollDescriptor());
      StopIfSignalled();
      if (Service() || MonotonicNs() >= deadline) return;
    }
  }

  void RestoreText() override {
    {
      const PipeSignalHeldBack heldBack;
      DestroyWindow();
    }
    terminal_.Restore();
  }

  void Close() override {
    RestoreText();
    const PipeSignalHeldBack heldBack;
    NoteDisplay();
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
    SDL_Quit();
  }

  // Started without a terminal (by a file manager or a launcher), standard error is seen by no
  // one: the cause shows in a box on the display the program was to play on (SDL shows it with
  // video ended).
  void ShowFailure(std::string_view message) override {
    NoteDisplay();
    if (!onVisibleDisplay_ || HasTerminal()) return;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, kWindowTitle, std::string(message).c_str(),
                             nullptr);
  }

 private:
  // Brings the window in line with the screen, presents the screen when it changed and moves
  // arrived keys into the queue. True when a key arrived. Window events are handled after
  // presenting, as presenting may read events from the X connection into Xlib's own queue, where
  // a sleep on the connection would not see them.
  bool Service() {
    const PipeSignalHeldBack heldBack;
    keyCodes_.clear();
    Present();
    if (window_ != nullptr) HandleWindowEvents();
    terminal_.Read(keyCodes_);
    KeyboardPushCodes(keyCodes_);
    if (closeRequested_) {
      KeyboardRequestQuit();
      closeRequested_ = false;
      return true;
    }
    return !keyCodes_.empty();
  }

  // When the picture the screen holds now will have been on screen for one refresh; 0 when
  // there is no window to show it in, or it cannot be shown.
  std::int64_t PictureShownUntilNs(std::int64_t now) const {
    if (window_ == nullptr || windowSurface_ == nullptr || presentFailed_) return 0;
    if (!picture_.Behind(screen_())) return presentSlotNs_ + refreshNs_;
    // Not presented yet: no sooner than presents may follow each other.
    return std::max(now, nextPresentNs_) + refreshNs_;
  }

  // The latest time to look at the window and the signal flag again: when a waiting present
  // falls due, after a short slice when the window's events cannot be waited for, and at the
  // latest after kSignalSliceNs.
  std::int64_t NextServiceNs(std::int64_t now) const {
    std::int64_t next = now + kSignalSliceNs;
    if (presentPending_) next = std::max(now, nextPresentNs_);
    if (window_ != nullptr && windowFd_ < 0) next = std::min(next, now + kEventSliceNs);
    return next;
  }

  int WindowDescriptor() const { return window_ != nullptr ? windowFd_ : -1; }

  void SyncWindow() {
    const Screen& screen = screen_();
    if (!screen.graphicsShown) {
      if (window_ != nullptr || terminal_.Raw()) RestoreText();
      return;
    }
    terminal_.EnterRaw();
    if (window_ == nullptr) {
      OpenWindow(screen);
    } else if (screen.width != screenWidth_ || screen.height != screenHeight_) {
      FollowMode(screen);
    }
  }

  void OpenWindow(const Screen& screen) {
    if (videoFailed_) return;
    if (!videoStarted_) {
      videoStarted_ = StartSdlVideo();
      if (!videoStarted_) {
        videoFailed_ = true;
        return;
      }
    }
    // The window's own surface, not one drawn through OpenGL (in Xvfb, Mesa's software OpenGL).
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const bool fullScreen = screen.fullScreen;
    int width = screen.width;
    int height = screen.height;
    if (!fullScreen) {
      int scale = UsableScale(screen);
      width *= scale;
      height *= scale;
    }
    coverDesktop_ = !SdlFullScreenTakesEffect();
    Uint32 flags = (fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    SDL_Rect desktop{};
    if (fullScreen && coverDesktop_ && SDL_GetDisplayBounds(0, &desktop) == 0) {
      flags = SDL_WINDOW_BORDERLESS;
      x = desktop.x;
      y = desktop.y;
      width = desktop.w;
      height = desktop.h;
    }
    // The title turns into title_ once the first picture is shown.
    window_ = SDL_CreateWindow("Quelmo (starting)", x, y, width, height, flags);
    if (window_ != nullptr) {
      HandleLostDisplay();
      windowSurface_ = SDL_GetWindowSurface(window_);
    }
    if (windowSurface_ == nullptr) {
      // Nothing could be shown (on an X screen of depth 8 or 30 SDL knows no pixel format for
      // the window): the graphics error, rather than playing on unseen.
      const std::string cause = SDL_GetError();
      RestoreText();
      GfxStopForUndrawableDisplay(cause);
    }
    fullScreen_ = fullScreen;
    SDL_DisplayMode mode{};
    int refresh = 0;
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display >= 0 && SDL_GetDesktopDisplayMode(display, &mode) == 0) refresh = mode.refresh_rate;
    refreshNs_ = 1'000'000'000 / (refresh > 0 ? refresh : kUnknownRefreshHz);
    SDL_StartTextInput();
    windowFd_ = -1;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11) {
      windowFd_ = ConnectionNumber(info.info.x11.display);
    }
    FollowScreenSize(screen);
  }

  // The window's whole factor on the usable desktop.
  static int UsableScale(const Screen& screen) {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return WindowScale(usable.w, usable.h, screen.width, screen.height);
  }

  void FollowMode(const Screen& screen) {
    const bool fullScreen = screen.fullScreen;
    if (fullScreen != fullScreen_) {
      SDL_Rect desktop{};
      if (!coverDesktop_) {
        SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      } else if (!fullScreen) {
        SDL_SetWindowBordered(window_, SDL_TRUE);
      } else if (SDL_GetDisplayBounds(0, &desktop) == 0) {
        SDL_SetWindowBordered(window_, SDL_FALSE);
        SDL_SetWindowPosition(window_, desktop.x, desktop.y);
        SDL_SetWindowSize(window_, desktop.w, desktop.h);
        SDL_RaiseWindow(window_);
      }
      fullScreen_ = fullScreen;
    }
    if (!fullScreen) {
      int scale = UsableScale(screen);
      SDL_SetWindowSize(window_, screen.width * scale, screen.height * scale);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    FollowScreenSize(screen);
  }

  void FollowScreenSize(const Screen& screen) {
    screenWidth_ = screen.width;
    screenHeight_ = screen.height;
    // Pixels keep the shape the screen gives them: tall ones stretch 320 x 200 to the 4:3 of the
    // display it was made for (black bars fill what the desktop has beyond), square ones show
    // at the largest whole factor that fits (PlaceScreen).
    shownHeight_ =
        screen.pixelAspect == PixelAspect::TallSixFifths ? screenHeight_ * 6 / 5 : screenHeight_;
    squarePixels_ = fullScreen_ && screen.pixelAspect == PixelAspect::Square;
    RedrawWholeWindow();
  }

  // The next present clears the window and shows the whole screen again, placed anew in the
  // window's surface as it stands (SDL makes the surface anew when the window's size changes).
  void RedrawWholeWindow() {
    presentPending_ = true;
    redrawWindow_ = true;
    picture_.Lose();
    FreeConvertedScreen();
    convertInto_ = nullptr;
    windowSurface_ = SDL_GetWindowSurface(window_);
    if (windowSurface_ == nullptr) return;
    const ScreenPlacement placed = PlaceScreen(windowSurface_->w, windowSurface_->h, screenWidth_,
                                               screenHeight_, shownHeight_, squarePixels_);
    target_ = {placed.x, placed.y, placed.width, placed.height};
    wholeScale_ = placed.scale;
    if (wholeScale_ == 0) {
      columns_ = StretchAxis(screenWidth_, target_.w);
      rows_ = StretchAxis(screenHeight_, target_.h);
    }
    // Converted straight into the window's pixels when they are 32-bit words in the screen's
    // pixel order (an X11 window of depth 24, SDL's own drivers); else into a picture of ours
    // that SDL converts to the window's layout.
    const SDL_PixelFormat& format = *windowSurface_->format;
    const bool argbWords = format.BytesPerPixel == 4 && format.Rmask == 0x00FF0000u &&
                           format.Gmask == 0x0000FF00u && format.Bmask == 0x000000FFu;
    if (!argbWords) {
      convertedScreen_ = SDL_CreateRGBSurfaceWithFormat(
          0, std::max(target_.w, 1), std::max(target_.h, 1), 32, SDL_PIXELFORMAT_RGB888);
    }
    convertInto_ = argbWords ? windowSurface_ : convertedScreen_;
  }

  void FreeConvertedScreen() {
    if (convertedScreen_ != nullptr) SDL_FreeSurface(convertedScreen_);
    convertedScreen_ = nullptr;
  }

  void HandleWindowEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      switch (event.type) {
        case SDL_KEYDOWN: {
          const SDL_Keysym& key = event.key.keysym;
          KeyCodes codes = MapKeyDown(key.sym, key.scancode, key.mod);
          keyCodes_.insert(keyCodes_.end(), codes.codes.begin(), codes.codes.begin() + codes.count);
          break;
        }
        case SDL_TEXTINPUT: {
          std::uint8_t codes[sizeof(event.text.text)];
          std::size_t count = MapTextInput(
              event.text.text, static_cast<std::uint16_t>(SDL_GetModState()), codes, sizeof(codes));
          keyCodes_.insert(keyCodes_.end(), codes, codes + count);
          break;
        }
        case SDL_QUIT:
          // The window manager's close button: ESC, ahead of whatever keys are queued.
          closeRequested_ = true;
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              event.window.event == SDL_WINDOWEVENT_RESTORED) {
            RedrawWholeWindow();
          }
          break;
        default:
          break;
      }
    }
  }

  void PresentIfDue() {
    Screen& screen = screen_();
    if (picture_.Behind(screen)) presentPending_ = true;
    if (!presentPending_) return;
    const std::int64_t now = MonotonicNs();
    if (now < nextPresentNs_) return;
    // Nothing that cannot be shown stays pending, or the waits would keep waking for it.
    presentPending_ = false;
    presentFailed_ = true;
    const std::size_t pixelCount = static_cast<std::size_t>(screenWidth_) * screenHeight_;
    if (windowSurface_ == nullptr || screen.width != screenWidth_ ||
        screen.height != screenHeight_ || screen.pixels.size() < pixelCount ||
        convertInto_ == nullptr || target_.w <= 0 || target_.h <= 0) {
      return;
    }
    const std::span<const ScreenRect> stale = picture_.TakeStale(screen);
    // A picture the screen shows at a factor of its own is converted one pixel a block, scaled
    // once all the way.
    const ScaledPicture scaled =
        wholeScale_ > 0 && screen.scaled.scale > 1 ? screen.scaled : ScaledPicture{};
    SplitAtPicture(stale, scaled, screenAreas_, blockAreas_);
    if (redrawWindow_) {
      SDL_FillRect(windowSurface_, nullptr, SDL_MapRGB(windowSurface_->format, 0, 0, 0));
    }
    ScreenRect changed;
    if (!ConvertIntoWindow(screen, scaled, changed)) {
      picture_.Lose();  // converted with nothing yet: all of it next time
      return;
    }
    presentFailed_ = false;
    picture_.MarkPresented(screen);
    if (redrawWindow_) {
      SDL_UpdateWindowSurface(window_);
      redrawWindow_ = false;
    } else if (!changed.Empty()) {
      const SDL_Rect rect{changed.left, changed.top, changed.right - changed.left + 1,
                          changed.bottom - changed.top + 1};
      SDL_UpdateWindowSurfaceRects(window_, &rect, 1);
    }
    presentSlotNs_ = PresentSlot(presentSlotNs_, now, refreshNs_);
    nextPresentNs_ = presentSlotNs_ + refreshNs_;
    if (!titled_) {
      SDL_SetWindowTitle(window_, title_.c_str());
      titled_ = true;
    }
  }

  // Converts screenAreas_ and blockAreas_ of `scaled` to their place and size in the window, one
  // pass: at a whole factor each pixel (or one pixel a block) wholeScale_ times each way, else
  // stretched by columns_ and rows_. `changed` becomes the window's area they cover.
  bool ConvertIntoWindow(const Screen& screen, const ScaledPicture& scaled, ScreenRect& changed) {
    SDL_Surface* into = convertInto_;
    const bool ours = into == convertedScreen_;
    if (SDL_MUSTLOCK(into) && SDL_LockSurface(into) != 0) return false;
    const std::ptrdiff_t pitch = into->pitch;
    const auto at = [&](int x, int y) {
      return static_cast<std::uint8_t*>(into->pixels) + ((ours ? 0 : target_.y) + y) * pitch +
             ((ours ? 0 : target_.x) + x) * std::ptrdiff_t{sizeof(std::uint32_t)};
    };
    ChangedArea shown;  // from target_'s top left
    const auto convert = [&](const ScreenRect& area, int step) {
      const int scale = wholeScale_;
      const ScreenRect to{area.left * scale, area.top * scale, (area.right + 1) * scale - 1,
                          (area.bottom + 1) * scale - 1};
      picture_.Convert(screen, area, at(to.left, to.top), pitch, step, step * scale);
      shown.Add(to.left, to.top, to.right, to.bottom);
    };
    if (wholeScale_ > 0) {
      for (const ScreenRect& area : screenAreas_) convert(area, 1);
      for (const ScreenRect& blocks : blockAreas_)
        convert(ScreenAreaOf(scaled, blocks), scaled.scale);
    } else {
      for (const ScreenRect& area : screenAreas_) {
        const ScreenRect to{columns_.FirstShownOf(area.left), rows_.FirstShownOf(area.top),
                            columns_.FirstShownOf(area.right + 1) - 1,
                            rows_.FirstShownOf(area.bottom + 1) - 1};
        if (to.Empty()) continue;  // scaled down to nothing
        picture_.ConvertStretched(screen, to, columns_, rows_, at(to.left, to.top), pitch);
        shown.Add(to.left, to.top, to.right, to.bottom);
      }
    }
    if (SDL_MUSTLOCK(into)) SDL_UnlockSurface(into);
    const ScreenRect& area = shown.Area();
    changed = area.Empty() ? ScreenRect{}
                           : ScreenRect{target_.x + area.left, target_.y + area.top,
                                        target_.x + area.right, target_.y + area.bottom};
    if (ours && !area.Empty()) {
      SDL_Rect from{area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1};
      SDL_Rect to{changed.left, changed.top, from.w, from.h};
      return SDL_BlitSurface(convertedScreen_, &from, windowSurface_, &to) == 0;
    }
    return true;
  }

  void DestroyWindow() {
    FreeConvertedScreen();
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    windowSurface_ = nullptr;
    convertInto_ = nullptr;
    window_ = nullptr;
    screenWidth_ = screenHeight_ = 0;
    windowFd_ = -1;
    titled_ = false;
    presentPending_ = false;
    presentFailed_ = false;
    picture_.Lose();
  }

  std::function<Screen&()> screen_;
  TerminalInput terminal_;
  std::vector<std::uint8_t> keyCodes_;
  // Notes, while video runs, whether it runs on a display a person sees.
  void NoteDisplay() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) onVisibleDisplay_ = OnAVisibleDisplay();
  }

  bool videoStarted_ = false;
  // Whether video ran on a display a person sees when last looked at (before it ended).
  bool onVisibleDisplay_ = false;
  bool videoFailed_ = false;
  SDL_Window* window_ = nullptr;
  // SDL's surface of the window's pixels, got anew whenever the whole window is redrawn (SDL
  // makes it anew when the window's size changes).
  SDL_Surface* windowSurface_ = nullptr;
  // The screen's size, and the height its rows are shown at (6/5 of it for tall pixels).
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int shownHeight_ = 0;
  bool fullScreen_ = false;
  // No window manager carries out SDL's full screen: the window covers the desktop itself,
  // borderless.
  bool coverDesktop_ = false;
  bool titled_ = false;
  std::string title_ = kWindowTitle;
  // The window manager's close button was pressed since the last look at the keys.
  bool closeRequested_ = false;
  bool presentPending_ = false;
  std::int64_t refreshNs_ = 1'000'000'000 / 60;
  std::int64_t nextPresentNs_ = 0;
  // The refresh the last present belongs to (see PresentSlot), and whether the latest attempt
  // could not show the screen.
  std::int64_t presentSlotNs_ = 0;
  bool presentFailed_ = false;
  // Where the last Delay ended, or was to end.
  std::int64_t delayDeadlineNs_ = 0;
  // Redraw: clear the window and show the whole screen.
  bool redrawWindow_ = false;
  // Full screen at the size of a picture other than 320 x 200.
  bool squarePixels_ = false;
  // Where the screen shows in the window's pixels (see PlaceScreen), and how: at wholeScale_
  // each way, or (0) stretched by columns_ and rows_.
  SDL_Rect target_{};
  int wholeScale_ = 0;
  StretchAxis columns_;
  StretchAxis rows_;
  // The window's pixels (or convertedScreen_): the screen as last presented.
  PresentedPicture picture_{PixelOrder::kArgbWord};
  // The screen as shown at target_ in the screen's pixel order, when the window's own pixels are
  // laid out otherwise: SDL converts what changed of it into the window.
  SDL_Surface* convertedScreen_ = nullptr;
  // The window's surface or convertedScreen_; none when neither can be had.
  SDL_Surface* convertInto_ = nullptr;
  // What the present converts: the screen's pixels, and the blocks of a picture at a factor.
  std::vector<ScreenRect> screenAreas_;
  std::vector<ScreenRect> blockAreas_;
  // The X connection, to sleep on until events arrive (-1 when there is none).
  int windowFd_ = -1;
};

}  // namespace

VideoAnswer AnswerForSdlVideo(bool started, std::string_view driver, const char* requestedDriver,
                              int desktopWidth, int desktopHeight) {
  if (!started) return {0x00, false};
  const bool headless = driver == "offscreen" || driver == "dummy";
  if (headless) {
    // Asked for on purpose: run without a display as a VGA with VESA. Otherwise SDL fell back
    // to it because there is no display.
    if (DriverRequested(driver, requestedDriver)) return {0x08, true};
    return {0x00, false};
  }
  return {0x08, desktopWidth >= kWindowModeWidth && desktopHeight >= kWindowModeHeight};
}

const char* VideoDriversToTry(const char* requestedDriver, const char* waylandDisplay,
                              const char* waylandSocket, const char* runtimeDir) {
  const auto set = [](const char* value) { return value != nullptr && *value != '\0'; };
  if (set(requestedDriver) || set(waylandDisplay) || set(waylandSocket) || set(runtimeDir)) {
    return nullptr;
  }
  return "x11,kmsdrm";
}

std::unique_ptr<VideoBios> ProbeSdlVideo() {
  const PipeSignalHeldBack heldBack;
  bool started = StartSdlVideo();
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  SDL_DisplayMode desktop{};
  if (started && SDL_GetDesktopDisplayMode(0, &desktop) != 0) desktop = {};
  VideoAnswer answer = AnswerForSdlVideo(started, driver != nullptr ? driver : "",
                                         std::getenv("SDL_VIDEODRIVER"), desktop.w, desktop.h);
  // Video stays started: the host's window opens on it without connecting to the display again
  // (about half of the start-up time), and the host's Close ends it.
  return std::make_unique<FixedVideoBios>(answer.displayCode, answer.vesa);
}

std::int64_t PresentSlot(std::int64_t previousSlotNs, std::int64_t presentNs,
                         std::int64_t refreshNs) {
  const std::int64_t nextSlot = previousSlotNs + refreshNs;
  return presentNs >= nextSlot && presentNs - nextSlot < refreshNs / 4 ? nextSlot : presentNs;
}

ScreenPlacement PlaceScreen(int windowWidth, int windowHeight, int width, int height,
                            int shownHeight, bool wholeFactors) {
  ScreenPlacement placed;
  if (windowWidth <= 0 || windowHeight <= 0 || width <= 0 || height <= 0 || shownHeight <= 0) {
    return placed;
  }
  if (wholeFactors && (windowWidth < width || windowHeight < shownHeight)) {
    const double scale = std::min(static_cast<double>(windowWidth) / width,
                                  static_cast<double>(windowHeight) / shownHeight);
    placed.width = std::max(1, static_cast<int>(std::lround(width * scale)));
    placed.height = std::max(1, static_cast<int>(std::lround(shownHeight * scale)));
    placed.x = (windowWidth - placed.width) / 2;
    placed.y = (windowHeight - placed.height) / 2;
    return placed;
  }
  // In single precision, as SDL works it out.
  const float wantAspect = static_cast<float>(width) / static_cast<float>(shownHeight);
  const float realAspect = static_cast<float>(windowWidth) / static_cast<float>(windowHeight);
  const bool wider = wantAspect > realAspect;
  float scale = 0;
  if (wholeFactors) {
    scale = static_cast<float>(wider ? windowWidth / width : windowHeight / shownHeight);
  } else if (std::fabs(wantAspect - realAspect) < 0.0001f) {
    scale = static_cast<float>(windowWidth) / static_cast<float>(width);
  } else {
    scale = wider ? static_cast<float>(windowWidth) / static_cast<float>(width)
                  : static_cast<float>(windowHeight) / static_cast<float>(shownHeight);
  }
  placed.width = static_cast<int>(std::floor(static_cast<float>(width) * scale));
  placed.height = static_cast<int>(std::floor(static_cast<float>(shownHeight) * scale));
  placed.x = (windowWidth - placed.width) / 2;
  placed.y = (windowHeight - placed.height) / 2;
  if (shownHeight == height && scale >= 1 && scale == std::floor(scale)) {
    placed.scale = static_cast<int>(scale);
  }
  return placed;
}

int WindowScale(int usableWidth, int usableHeight, int windowWidth, int windowHeight) {
  if (windowWidth <= 0 || windowHeight <= 0) return 1;
  int scale =
      std::min(usableWidth / windowWidth, (usableHeight - kDecorationAllowance) / windowHeight);
  return std::max(scale, 1);
}

std::unique_ptr<Host> MakeSdlHost() {
  return MakeSdlHost(GfxScreenForHost);
}

std::unique_ptr<Host> MakeSdlHost(std::function<Screen&()> screen) {
  return std::make_unique<SdlHost>(std::move(screen));
}

}  // namespace quelmo

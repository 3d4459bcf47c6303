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
    if (window_ == nullptr || texture_ == nullptr || presentFailed_) return 0;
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
    } else if (screen.width != textureWidth_ || screen.height != textureHeight_) {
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
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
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
      renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    }
    if (renderer_ == nullptr) {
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
    MakeTexture(screen);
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
    MakeTexture(screen);
  }

  void MakeTexture(const Screen& screen) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (windowTexture_ != nullptr) SDL_DestroyTexture(windowTexture_);
    windowTexture_ = nullptr;
    textureWidth_ = screen.width;
    textureHeight_ = screen.height;
    // The picture is opaque. Its pixels are ARGB words (alpha 255); the texture is declared
    // without alpha, which is the layout of an X11 window of depth 24, so presenting copies rows
    // as they stand instead of converting every pixel (a fifth less processor time in all).
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                                 std::max(textureWidth_, 1), std::max(textureHeight_, 1));
    // A plain copy, not an alpha blend, which is several times dearer.
    if (texture_ != nullptr) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // Pixels keep the shape the screen gives them: tall ones stretch 320 x 200 to the 4:3 of the
    // display it was made for (black bars fill what the desktop has beyond), square ones show
    // at the largest whole factor that fits (RedrawWholeWindow).
    logicalWidth_ = std::max(textureWidth_, 1);
    logicalHeight_ = std::max(textureHeight_, 1);
    if (screen.pixelAspect == PixelAspect::TallSixFifths) logicalHeight_ = logicalHeight_ * 6 / 5;
    squarePixels_ = fullScreen_ && screen.pixelAspect == PixelAspect::Square;
    picture_.Lose();
    RedrawWholeWindow();
  }

  // The next present clears the window and copies the whole picture, as after the window's
  // surface was made anew.
  void RedrawWholeWindow() {
    presentPending_ = true;
    redrawWindow_ = true;
    // The texture in use may change, and either misses what the other was given: all is
    // converted again.
    picture_.Lose();
    int width = 0, height = 0;
    SDL_GetRendererOutputSize(renderer_, &width, &height);
    target_ = {0, 0, logicalWidth_, logicalHeight_};
    const bool scaledDown = squarePixels_ && (width < logicalWidth_ || height < logicalHeight_) &&
                            width > 0 && height > 0;
    if (scaledDown) {
      // A picture larger than the display is scaled down to be seen whole, centred, keeping at
      // least one row and column: SDL's logical size would round a thin one (4096 x 3) away.
      SDL_RenderSetLogicalSize(renderer_, 0, 0);
      const double scale = std::min(static_cast<double>(width) / logicalWidth_,
                                    static_cast<double>(height) / logicalHeight_);
      target_.w = std::max(1, static_cast<int>(std::lround(logicalWidth_ * scale)));
      target_.h = std::max(1, static_cast<int>(std::lround(logicalHeight_ * scale)));
      target_.x = (width - target_.w) / 2;
      target_.y = (height - target_.h) / 2;
    } else {
      // Whole factors for square pixels; tall ones stretched to 4:3.
      if (squarePixels_) SDL_RenderSetIntegerScale(renderer_, SDL_TRUE);
      SDL_RenderSetLogicalSize(renderer_, logicalWidth_, logicalHeight_);
    }
    // A whole factor each way: the window, and full screen in square pixels (black bars
    // around); not tall pixels at 4:3.
    float scaleX = 0, scaleY = 0;
    SDL_RenderGetScale(renderer_, &scaleX, &scaleY);
    const int scale = static_cast<int>(scaleX);
    wholeScale_ = !scaledDown && logicalHeight_ == textureHeight_ && scale >= 1 &&
                          scaleX == static_cast<float>(scale) && scaleY == scaleX
                      ? scale
                      : 0;
    MakeWindowTexture();
  }

  // The window's texture for the whole factor in force (none without one, or when it cannot be
  // made: texture_ is then stretched by the renderer).
  void MakeWindowTexture() {
    if (windowTexture_ != nullptr && windowTextureScale_ == wholeScale_) return;
    if (windowTexture_ != nullptr) SDL_DestroyTexture(windowTexture_);
    windowTexture_ = nullptr;
    windowTextureScale_ = wholeScale_;
    if (wholeScale_ == 0) return;
    windowTexture_ =
        SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB888, SDL_TEXTUREACCESS_STREAMING,
                          textureWidth_ * wholeScale_, textureHeight_ * wholeScale_);
    if (windowTexture_ != nullptr) SDL_SetTextureBlendMode(windowTexture_, SDL_BLENDMODE_NONE);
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
    const std::size_t pixelCount = static_cast<std::size_t>(textureWidth_) * textureHeight_;
    if (texture_ == nullptr || screen.width != textureWidth_ || screen.height != textureHeight_ ||
        screen.pixels.size() < pixelCount) {
      return;
    }
    const std::span<const ScreenRect> stale = picture_.TakeStale(screen);
    // At a whole factor the window's texture is at the window's size and each pixel is scaled
    // as it is converted, one pass, so that the renderer only copies; a picture the screen shows
    // at a factor of its own is converted one pixel a block, scaled once all the way.
    const bool oneToOne = wholeScale_ > 0 && windowTexture_ != nullptr;
    const ScaledPicture scaled =
        oneToOne && screen.scaled.scale > 1 ? screen.scaled : ScaledPicture{};
    SplitAtPicture(stale, scaled, screenAreas_, blockAreas_);
    if (!screenAreas_.empty() || !blockAreas_.empty()) {
      const bool converted =
          oneToOne ? ConvertAtWindowScale(screen, scaled) : ConvertToTexture(screen, screenAreas_);
      if (!converted) {
        picture_.Lose();  // converted with nothing yet: all of it next time
        return;
      }
    }
    presentFailed_ = false;
    picture_.MarkPresented(screen);

    if (redrawWindow_) {
      SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, oneToOne ? windowTexture_ : texture_, nullptr, &target_);
      redrawWindow_ = false;
    } else if (oneToOne) {
      // Only the changed parts are copied: the software renderer keeps the window's picture
      // between presents.
      for (const ScreenRect& area : screenAreas_) CopyOneToOne(area);
      for (const ScreenRect& blocks : blockAreas_) CopyOneToOne(ScreenAreaOf(scaled, blocks));
    } else {
      // Scaled to a shape of its own: the whole picture, over the black bars drawn before.
      SDL_RenderCopy(renderer_, texture_, nullptr, &target_);
    }
    SDL_RenderPresent(renderer_);
    presentSlotNs_ = PresentSlot(presentSlotNs_, now, refreshNs_);
    nextPresentNs_ = presentSlotNs_ + refreshNs_;
    if (!titled_) {
      SDL_SetWindowTitle(window_, title_.c_str());
      titled_ = true;
    }
  }

  // Converts the areas (inside the screen) of palette indices into the texture's ARGB pixels.
  bool ConvertToTexture(const Screen& screen, std::span<const ScreenRect> areas) {
    const ScreenRect bounds = BoundsOf(areas);
    const SDL_Rect rect{bounds.left, bounds.top, bounds.right - bounds.left + 1,
                        bounds.bottom - bounds.top + 1};
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, &rect, &target, &pitch) != 0) return false;
    for (const ScreenRect& area : areas) {
      picture_.Convert(screen, area,
                       static_cast<std::uint8_t*>(target) + (area.top - bounds.top) * pitch +
                           (area.left - bounds.left) * std::ptrdiff_t{sizeof(std::uint32_t)},
                       pitch);
    }
    SDL_UnlockTexture(texture_);
    return true;
  }

  // Converts screenAreas_ and, one pixel a block, blockAreas_ of `scaled` into the window's
  // texture, each pixel wholeScale_ times each way.
  bool ConvertAtWindowScale(const Screen& screen, const ScaledPicture& scaled) {
    ChangedArea bounds;
    for (const ScreenRect& area : screenAreas_)
      bounds.Add(area.left, area.top, area.right, area.bottom);
    for (const ScreenRect& blocks : blockAreas_) {
      const ScreenRect area = ScreenAreaOf(scaled, blocks);
      bounds.Add(area.left, area.top, area.right, area.bottom);
    }
    const ScreenRect& all = bounds.Area();
    const int scale = wholeScale_;
    const SDL_Rect rect{all.left * scale, all.top * scale, (all.right - all.left + 1) * scale,
                        (all.bottom - all.top + 1) * scale};
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(windowTexture_, &rect, &target, &pitch) != 0) return false;
    const auto at = [&](const ScreenRect& area) {
      return static_cast<std::uint8_t*>(target) + (area.top - all.top) * scale * pitch +
             (area.left - all.left) * scale * std::ptrdiff_t{sizeof(std::uint32_t)};
    };
    for (const ScreenRect& area : screenAreas_) {
      picture_.Convert(screen, area, at(area), pitch, 1, scale);
    }
    for (const ScreenRect& blocks : blockAreas_) {
      const ScreenRect area = ScreenAreaOf(scaled, blocks);
      picture_.Convert(screen, area, at(area), pitch, scaled.scale, scaled.scale * scale);
    }
    SDL_UnlockTexture(windowTexture_);
    return true;
  }

  // Copies `area` of the screen from the window's texture to the window, pixel for pixel.
  void CopyOneToOne(const ScreenRect& area) {
    const int scale = wholeScale_;
    const SDL_Rect to{area.left, area.top, area.right - area.left + 1, area.bottom - area.top + 1};
    const SDL_Rect from{to.x * scale, to.y * scale, to.w * scale, to.h * scale};
    SDL_RenderCopy(renderer_, windowTexture_, &from, &to);
  }

  void DestroyWindow() {
    if (windowTexture_ != nullptr) SDL_DestroyTexture(windowTexture_);
    windowTexture_ = nullptr;
    windowTextureScale_ = 0;
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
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
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int logicalWidth_ = 0;
  int logicalHeight_ = 0;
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
  // Redraw: clear the window and copy the whole texture. wholeScale_: the whole factor the
  // texture is shown at in the window, 0 when it is not shown at one.
  bool redrawWindow_ = false;
  int wholeScale_ = 0;
  // Full screen at the size of a picture other than 320 x 200.
  bool squarePixels_ = false;
  // Where the whole picture is copied to: the logical area, or the window's own pixels when a
  // picture larger than the display is scaled down.
  SDL_Rect target_{};
  // The texture (or the window's texture at a whole factor): the screen as last presented.
  PresentedPicture picture_{PixelOrder::kArgbWord};
  // The screen at the window's whole factor (windowTextureScale_), while the window shows it at
  // one; texture_ is not used meanwhile.
  SDL_Texture* windowTexture_ = nullptr;
  int windowTextureScale_ = 0;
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

#include "display/sdl_host.h"

#include <SDL.h>
#include <poll.h>
#include <sys/prctl.h>

#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <vector>

#include "display/keyboard.h"
#include "display/sdl_keys.h"
#include "display/terminal.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
// Delay sleeps until shortly before its deadline, then spins on the clock, as a sleep's wake-up
// comes late. The spin covers twice the recent lateness of wake-ups, within these bounds.
constexpr std::int64_t kMinSpinNs = 100'000;
constexpr std::int64_t kMaxSpinNs = 500'000;
// Longest sleep inside Delay, so window events are handled and signals noticed while it waits.
constexpr std::int64_t kEventSliceNs = 4 * kNsPerMs;
// Longest sleep of WaitForInput between looks at the window's events.
constexpr std::int64_t kInputSliceNs = 10 * kNsPerMs;
// Room for the window's title bar and frame when choosing the window's scale.
constexpr int kDecorationAllowance = 40;

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

void SleepUntil(std::int64_t wakeNs) {
  timespec wake{};
  wake.tv_sec = static_cast<time_t>(wakeNs / 1'000'000'000);
  wake.tv_nsec = static_cast<long>(wakeNs % 1'000'000'000);
  // A signal cuts the sleep short; the caller checks for it and goes on.
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &wake, nullptr);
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

// Starts SDL's video subsystem; the run time, not SDL, handles SIGINT and SIGTERM.
bool StartSdlVideo() {
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

class SdlHost : public Host {
 public:
  explicit SdlHost(std::function<const Screen&()> screen) : screen_(std::move(screen)) {
    keyCodes_.reserve(256);
    // Sleeps end when asked rather than up to 50 us later, so less of a Delay is spun.
    prctl(PR_SET_TIMERSLACK, 1UL);
  }
  ~SdlHost() override { Close(); }

  void Delay(std::uint16_t ms) override {
    const std::int64_t deadline = MonotonicNs() + ms * kNsPerMs;
    Service();
    for (;;) {
      StopIfSignalled();
      std::int64_t now = MonotonicNs();
      if (deadline - now <= spinNs_) break;
      const bool last = deadline - spinNs_ <= now + kEventSliceNs;
      std::int64_t wake = std::min(deadline - spinNs_, now + kEventSliceNs);
      if (presentPending_) wake = std::min(wake, std::max(now, nextPresentNs_));
      SleepUntil(wake);
      if (last && wake == deadline - spinNs_) LearnWakeLateness(MonotonicNs() - wake);
      if (!last) Service();
    }
    while (MonotonicNs() < deadline) {
    }
  }

  void PollInput() override { Service(); }

  // Keeps a running mean of how late the last sleep of a Delay woke up.
  void LearnWakeLateness(std::int64_t lateNs) {
    lateNs = std::clamp<std::int64_t>(lateNs, 0, kMaxSpinNs);
    meanLatenessNs_ += (lateNs - meanLatenessNs_) / 8;
    spinNs_ = std::clamp(2 * meanLatenessNs_ + 50'000, kMinSpinNs, kMaxSpinNs);
  }

  void WaitForInput(int ms) override {
    // The caller has just looked for input, so this sleeps first. Terminal keys end the sleep
    // at once; window events wait for the end of the slice.
    const std::int64_t deadline = MonotonicNs() + std::max(ms, 0) * kNsPerMs;
    for (;;) {
      std::int64_t now = MonotonicNs();
      std::int64_t wait = std::min(deadline - now, kInputSliceNs);
      if (presentPending_) wait = std::min(wait, nextPresentNs_ - now);
      int loneEscMs = terminal_.MsUntilLoneEsc();
      if (loneEscMs >= 0) wait = std::min(wait, loneEscMs * kNsPerMs);
      if (wait > 0) {
        pollfd terminal{terminal_.PollDescriptor(), POLLIN, 0};
        int timeoutMs = static_cast<int>((wait + kNsPerMs - 1) / kNsPerMs);
        poll(&terminal, terminal.fd >= 0 ? 1 : 0, timeoutMs);
      }
      StopIfSignalled();
      if (Service() || MonotonicNs() >= deadline) return;
    }
  }

  void RestoreText() override {
    DestroyWindow();
    terminal_.Restore();
  }

  void Close() override {
    RestoreText();
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    videoStarted_ = false;
    SDL_Quit();
  }

 private:
  // Brings the window in line with the screen, moves arrived keys into the queue and presents
  // the screen when it changed. True when a key arrived.
  bool Service() {
    keyCodes_.clear();
    SyncWindow();
    if (window_ != nullptr) HandleWindowEvents();
    terminal_.Read(keyCodes_);
    for (std::uint8_t code : keyCodes_) KeyboardPushChar(code);
    if (window_ != nullptr) PresentIfDue();
    return !keyCodes_.empty();
  }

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
    const bool fullScreen = FullScreenFor(screen);
    int width = screen.width;
    int height = screen.height;
    if (!fullScreen) {
      int scale = UsableScale();
      width *= scale;
      height *= scale;
    }
    Uint32 flags = (fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    // The title turns into kWindowTitle once the first picture is shown.
    window_ = SDL_CreateWindow("Quelmo (starting)", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                               width, height, flags);
    if (window_ == nullptr) {
      videoFailed_ = true;
      return;
    }
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (renderer_ == nullptr) {
      DestroyWindow();
      videoFailed_ = true;
      return;
    }
    fullScreen_ = fullScreen;
    SDL_DisplayMode mode{};
    int refresh = 0;
    if (SDL_GetWindowDisplayMode(window_, &mode) == 0) refresh = mode.refresh_rate;
    refreshNs_ = 1'000'000'000 / (refresh > 0 ? refresh : 60);
    SDL_StartTextInput();
    MakeTexture(screen);
  }

  // Mode 0 fills the desktop; the 640 x 480 mode is a window.
  static bool FullScreenFor(const Screen& screen) { return screen.width < 640; }

  int UsableScale() const {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) return 1;
    return WindowScale(usable.w, usable.h);
  }

  void FollowMode(const Screen& screen) {
    const bool fullScreen = FullScreenFor(screen);
    if (fullScreen != fullScreen_) {
      SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      fullScreen_ = fullScreen;
    }
    if (!fullScreen) {
      int scale = UsableScale();
      SDL_SetWindowSize(window_, screen.width * scale, screen.height * scale);
      SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    }
    MakeTexture(screen);
  }

  void MakeTexture(const Screen& screen) {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    textureWidth_ = screen.width;
    textureHeight_ = screen.height;
    texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                 std::max(textureWidth_, 1), std::max(textureHeight_, 1));
    // The picture is opaque: a plain copy, not an alpha blend, is several times cheaper.
    if (texture_ != nullptr) SDL_SetTextureBlendMode(texture_, SDL_BLENDMODE_NONE);
    // The picture keeps the 4:3 shape of the original display: 320 x 200 is stretched to
    // 320 x 240, and black bars fill what the desktop has beyond 4:3.
    logicalWidth_ = std::max(textureWidth_, 1);
    logicalHeight_ = std::max(logicalWidth_ * 3 / 4, 1);
    SDL_RenderSetLogicalSize(renderer_, logicalWidth_, logicalHeight_);
    presentPending_ = true;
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
          // The window manager's close button: the same as ESC.
          keyCodes_.push_back(kKeyEsc);
          break;
        case SDL_WINDOWEVENT:
          if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
              event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
              event.window.event == SDL_WINDOWEVENT_RESTORED) {
            presentPending_ = true;
          }
          break;
        default:
          break;
      }
    }
  }

  void PresentIfDue() {
    const Screen& screen = screen_();
    if (screen.changeCount != presentedChange_) presentPending_ = true;
    if (!presentPending_ || texture_ == nullptr) return;
    const std::int64_t now = MonotonicNs();
    if (now < nextPresentNs_) return;
    const std::size_t pixelCount = static_cast<std::size_t>(textureWidth_) * textureHeight_;
    if (screen.width != textureWidth_ || screen.height != textureHeight_ ||
        screen.pixels.size() < pixelCount) {
      return;
    }
    void* target = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture_, nullptr, &target, &pitch) != 0) return;
    std::array<std::uint32_t, 256> argb;
    for (std::size_t i = 0; i < argb.size(); ++i) argb[i] = ArgbOfRegister(screen.registers[i]);
    const std::uint8_t* source = screen.pixels.data();
    for (int y = 0; y < textureHeight_; ++y) {
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) + y * pitch);
      for (int x = 0; x < textureWidth_; ++x) row[x] = argb[*source++];
    }
    SDL_UnlockTexture(texture_);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_Rect whole{0, 0, logicalWidth_, logicalHeight_};
    SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
    SDL_RenderPresent(renderer_);
    presentedChange_ = screen.changeCount;
    presentPending_ = false;
    nextPresentNs_ = now + refreshNs_;
    if (!titled_) {
      SDL_SetWindowTitle(window_, kWindowTitle);
      titled_ = true;
    }
  }

  void DestroyWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    texture_ = nullptr;
    renderer_ = nullptr;
    window_ = nullptr;
    textureWidth_ = textureHeight_ = 0;
    titled_ = false;
    presentPending_ = false;
  }

  std::function<const Screen&()> screen_;
  TerminalInput terminal_;
  std::vector<std::uint8_t> keyCodes_;
  bool videoStarted_ = false;
  bool videoFailed_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  int textureWidth_ = 0;
  int textureHeight_ = 0;
  int logicalWidth_ = 0;
  int logicalHeight_ = 0;
  bool fullScreen_ = false;
  bool titled_ = false;
  std::uint64_t presentedChange_ = 0;
  bool presentPending_ = false;
  std::int64_t refreshNs_ = 1'000'000'000 / 60;
  std::int64_t nextPresentNs_ = 0;
  std::int64_t spinNs_ = kMaxSpinNs;
  std::int64_t meanLatenessNs_ = kMaxSpinNs / 2;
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
  return {0x08, desktopWidth >= 640 && desktopHeight >= 480};
}

std::unique_ptr<VideoBios> ProbeSdlVideo() {
  bool started = StartSdlVideo();
  const char* driver = started ? SDL_GetCurrentVideoDriver() : nullptr;
  SDL_DisplayMode desktop{};
  if (started && SDL_GetDesktopDisplayMode(0, &desktop) != 0) desktop = {};
  VideoAnswer answer = AnswerForSdlVideo(started, driver != nullptr ? driver : "",
                                         std::getenv("SDL_VIDEODRIVER"), desktop.w, desktop.h);
  // The host starts video again when it opens its window.
  if (started) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  return std::make_unique<FixedVideoBios>(answer.displayCode, answer.vesa);
}

int WindowScale(int usableWidth, int usableHeight) {
  int scale = std::min(usableWidth / 640, (usableHeight - kDecorationAllowance) / 480);
  return std::max(scale, 1);
}

std::unique_ptr<Host> MakeSdlHost() {
  return MakeSdlHost(GfxScreen);
}

std::unique_ptr<Host> MakeSdlHost(std::function<const Screen&()> screen) {
  return std::make_unique<SdlHost>(std::move(screen));
}

}  // namespace quelmo

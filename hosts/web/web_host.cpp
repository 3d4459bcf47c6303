#include "hosts/web/web_host.h"

#include <emscripten.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/presented_picture.h"
#include "runtime/runtime.h"

// The page's side of the host (web/quelmo_library.js).
extern "C" {
// Sleeps `ms` milliseconds, giving the page back its thread; a stop request ends the sleep, and
// so does a key when `wakeOnKey` is set.
void quelmo_web_wait(double ms, int wakeOnKey);
// Gives the page its thread back for a moment (its events and drawing), then goes on.
void quelmo_web_yield();
// The next key code the page took, or -1 when none is waiting.
int quelmo_web_next_key();
// Whether the page asked the run to stop.
int quelmo_web_stop_requested();
// Shows the screen: `rgba` holds width x height pixels (R, G, B, A bytes) of which the rectangle
// left..right, top..bottom changed. `picture` is the number of the wait the picture belongs to
// (1 for the first wait of the run), 0 for a picture drawn outside a wait; `late` is 1 when the
// work for it ran past its time by more than a refresh.
void quelmo_web_present(const void* rgba, int width, int height, int left, int top, int right,
                        int bottom, int picture, int delayMs, int late);
// The pictures to come are `width` x `height`, in tall pixels (each 6/5 as tall as wide) or square
// ones: the page makes its canvas that size and shape (the first drawing on a large canvas takes
// long, so it comes before the picture, with a moment between).
void quelmo_web_resize(int width, int height, int tallPixels);
// The picture the screen shows at a whole factor, at its own size: `rgba` holds width x height
// pixels of which left..right, top..bottom changed; the page shows them over its canvas from
// screen pixel (x, y), each `scale` x `scale` screen pixels, and the canvas's pixels there are
// not kept. A scale of 0: no such picture, the canvas shows all of the screen.
void quelmo_web_present_layer(const void* rgba, int width, int height, int x, int y, int scale,
                              int left, int top, int right, int bottom);
// Graphics left the screen (0) or came back (1).
void quelmo_web_graphics_shown(int shown);
}

namespace quelmo {

namespace {

// The page is presented at most once per display refresh (60 Hz).
constexpr double kRefreshMs = 1000.0 / kUnknownRefreshHz;
// How long an idle key wait lasts at most.
constexpr double kIdleKeyWaitMs = 1000.0;
// The longest the program works on before the page has its thread back for a moment, so that its
// controls answer whatever a file costs to show (pictures that cannot be shown in time follow
// each other without a sleep in between).
constexpr double kWorkSliceMs = 25.0;
// Rows converted at a time: a band of the largest picture takes well under a work slice.
constexpr int kBandRows = 256;

// When the page last gave the program its thread.
double workingSince = 0.0;

void NoteThreadBack() {
  workingSince = emscripten_get_now();
}

void StopIfAsked() {
  if (quelmo_web_stop_requested() != 0) Halt(kExitStoppedByPage);
}

// Hands the page its thread for a moment once the program has worked a slice since it last had
// it; ends the work when the page asked for that meanwhile.
void Breathe() {
  if (emscripten_get_now() - workingSince < kWorkSliceMs) return;
  quelmo_web_yield();
  NoteThreadBack();
  StopIfAsked();
}

class WebHost : public Host {
 public:
  // Long work outside the host's calls (a first pass over a file) breathes too.
  WebHost() {
    NoteThreadBack();
    SetResponsiveHook(&Breathe);
  }
  ~WebHost() override { SetResponsiveHook(nullptr); }
  WebHost(const WebHost&) = delete;
  WebHost& operator=(const WebHost&) = delete;

  // Shows the picture of this wait when the last one's time is over (and it has been seen for a
  // refresh), then sleeps until this one's time is over. Each deadline follows from the one
  // before, not from when a sleep happened to end, so pictures keep the asked rate however late
  // the timers wake; a run that fell behind by more than a refresh (a pause, a slow frame)
  // starts counting again from now.
  void Delay(std::uint16_t ms) override {
    // The page has its moment between drawing the picture and showing it.
    Breathe();
    const double start = emscripten_get_now();
    ++waits_;
    TakeKeys();
    StopIfAsked();
    // Behind by more than a refresh: the work since the last wait took longer than its delay
    // (not counting a pause, or the first picture after the loading screen).
    const bool behind = !(start - deadline_ <= kRefreshMs);
    const bool late = behind && deadline_ > 0 && !resumed_;
    resumed_ = false;
    if (behind) deadline_ = start;
    double showAt = deadline_;
    if (Changed()) {
      showAt = std::max(showAt, shownAt_ + kRefreshMs);
      SleepUntil(showAt);
      Show(waits_, ms, late);
      shownAt_ = showAt;
    }
    deadline_ = std::max(showAt + ms, shownAt_ + kRefreshMs);
    // A run that cannot keep its time sleeps no more: it still hands the page its thread.
    if (emscripten_get_now() >= deadline_) Breathe();
    SleepUntil(deadline_);
    TakeKeys();
  }

  // The blank of FLASHING is a picture of its own, shown for one refresh.
  void HoldPicture() override { Delay(RefreshHoldMs(kUnknownRefreshHz)); }

  void PollInput() override {
    Present();
    Breathe();
    TakeKeys();
    StopIfAsked();
  }

  void WaitForInput(int ms) override {
    if (TakeKeys()) return;
    double wait = std::max(ms, 0);
    // A picture drawn since the last one shown is shown once its refresh comes. With nothing to
    // show, only a key (or a stop, which ends any wait) can change anything: an idle program
    // (paused) wakes once a second instead of at every poll.
    if (Changed())
      wait = std::min(wait, std::max(lastPresentMs_ + kRefreshMs - emscripten_get_now(), 0.0));
    else
      wait = std::max(wait, kIdleKeyWaitMs);
    Sleep(wait, true);
    // Waiting for a key: the time until the next picture starts again from here.
    resumed_ = true;
    PollInput();
  }

  // A picture drawn outside a wait is shown once a refresh has passed since the last one.
  void Present() override {
    if (Changed() && emscripten_get_now() >= lastPresentMs_ + kRefreshMs) Show(0, 0, false);
  }

  void RestoreText() override { ShowGraphics(false); }
  void Close() override { ShowGraphics(false); }

 private:
  // Sleeps, then ends the run when the page asked for that.
  void Sleep(double ms, bool wakeOnKey) {
    quelmo_web_wait(ms, wakeOnKey ? 1 : 0);
    NoteThreadBack();
    StopIfAsked();
  }

  // Sleeps until `deadline` (the page's timers wake on a whole millisecond at or after it).
  void SleepUntil(double deadline) {
    for (double now = emscripten_get_now(); now < deadline; now = emscripten_get_now())
      Sleep(deadline - now, false);
  }

  // Moves the page's keys into the keyboard queue; true when any arrived.
  static bool TakeKeys() {
    bool any = false;
    for (int code = quelmo_web_next_key(); code >= 0; code = quelmo_web_next_key()) {
      KeyboardPushChar(static_cast<std::uint8_t>(code));
      any = true;
    }
    return any;
  }

  void ShowGraphics(bool shown) {
    if (shown == graphicsShown_) return;
    graphicsShown_ = shown;
    if (!shown) picture_.Lose();
    quelmo_web_graphics_shown(shown ? 1 : 0);
  }

  // True when the screen shows something the page does not.
  bool Changed() {
    const Screen& screen = GfxScreen();
    ShowGraphics(screen.graphicsShown);
    return screen.graphicsShown && picture_.Behind(screen);
  }

  // Hands the page the screen's picture (`picture`: the wait it belongs to, 0 for none), converted
  // in bands with the page's moments in between.
  void Show(int picture, std::uint16_t delayMs, bool late) {
    Screen& screen = GfxScreenForHost();
    const std::size_t pixelCount = static_cast<std::size_t>(screen.width) * screen.height;
    if (screen.pixels.size() < pixelCount) return;
    if (pixels_.size() != pixelCount || aspect_ != screen.pixelAspect) {
      pixels_.assign(pixelCount, 0);
      aspect_ = screen.pixelAspect;
      Breathe();
      quelmo_web_resize(screen.width, screen.height, aspect_ == PixelAspect::TallSixFifths ? 1 : 0);
      Breathe();
    }
    // A picture at a whole factor (1 as well, unless it is all of the screen) is converted at
    // its own size, one pixel a block, and the page shows it over the canvas, scaled once on its
    // way to the screen: the canvas changes only where the rest of the screen does. When the
    // picture comes, goes or moves, the canvas is converted again where it stood (its pixels
    // there were not kept) and the picture whole where it stands.
    const ScaledPicture scaled = OnLayer(screen) ? screen.scaled : ScaledPicture{};
    picture_.CutTilesAt(scaled.Area());
    const std::span<const ScreenRect> stale = picture_.TakeStale(screen);
    staleAreas_.assign(stale.begin(), stale.end());
    if (scaled != layer_) {
      if (layer_.Known()) staleAreas_.push_back(layer_.Area());
      if (scaled.Known()) staleAreas_.push_back(scaled.Area());
    }
    SplitAtPicture(staleAreas_, scaled, screenAreas_, blockAreas_);
    Breathe();
    ConvertInBands(screen, screenAreas_, pixels_.data(), screen.width, 1);
    if (scaled.Known()) {
      layerPixels_.resize(static_cast<std::size_t>(scaled.width) * scaled.height);
      // The blocks are converted from the screen area they cover, into the layer's pixels.
      blockScreenAreas_.clear();
      for (const ScreenRect& blocks : blockAreas_)
        blockScreenAreas_.push_back(ScreenAreaOf(scaled, blocks));
      ConvertInBands(screen, blockScreenAreas_, layerPixels_.data(), scaled.width, scaled.scale,
                     scaled);
    }
    const ScreenRect area = BoundsOf(screenAreas_);
    const ScreenRect blocks = BoundsOf(blockAreas_);
    picture_.MarkPresented(screen);
    const bool layerShown = layer_.Known() || scaled.Known();
    layer_ = scaled;
    lastPresentMs_ = emscripten_get_now();
    if (layerShown)
      quelmo_web_present_layer(layerPixels_.data(), scaled.width, scaled.height, scaled.left,
                               scaled.top, scaled.scale, blocks.left, blocks.top, blocks.right,
                               blocks.bottom);
    quelmo_web_present(pixels_.data(), screen.width, screen.height, area.left, area.top, area.right,
                       area.bottom, picture, delayMs, late ? 1 : 0);
  }

  // Whether the page shows the screen's picture at a whole factor over its canvas: not one at
  // factor 1 that is all of the screen, which the canvas shows as well.
  static bool OnLayer(const Screen& screen) {
    const ScaledPicture& scaled = screen.scaled;
    if (scaled.scale > 1) return true;
    return scaled.Known() &&
           !(scaled.Area() == ScreenRect{0, 0, screen.width - 1, screen.height - 1});
  }

  // Converts `areas` of the screen into `target`, rows `targetWidth` pixels long, in bands with
  // the page's moments in between; one pixel of each step x step block, from `origin`'s top left.
  void ConvertInBands(const Screen& screen, std::span<const ScreenRect> areas,
                      std::uint32_t* target, int targetWidth, int step,
                      const ScaledPicture& origin = {}) {
    const int bandRows = kBandRows * step;
    for (const ScreenRect& part : areas) {
      for (int top = part.top; top <= part.bottom; top += bandRows) {
        const ScreenRect band{part.left, top, part.right,
                              std::min(part.bottom, top + bandRows - 1)};
        const std::size_t first =
            static_cast<std::size_t>((top - origin.top) / step) * targetWidth +
            (part.left - origin.left) / step;
        picture_.Convert(screen, band, target + first,
                         static_cast<std::ptrdiff_t>(targetWidth) * sizeof(std::uint32_t), step);
        Breathe();
      }
    }
  }

  int waits_ = 0;
  // A key wait came since the last Delay.
  bool resumed_ = false;
  double lastPresentMs_ = -kRefreshMs;
  // When the current picture's time ends, and when it was due on screen.
  double deadline_ = -std::numeric_limits<double>::infinity();
  double shownAt_ = -kRefreshMs;
  bool graphicsShown_ = false;
  // The page's picture: the screen as last presented.
  PresentedPicture picture_{PixelOrder::kRgbaBytes};
  std::vector<std::uint32_t> pixels_;
  // The picture over the canvas as last presented (none when not known), and its pixels.
  ScaledPicture layer_;
  std::vector<std::uint32_t> layerPixels_;
  std::vector<ScreenRect> staleAreas_;
  std::vector<ScreenRect> screenAreas_;
  std::vector<ScreenRect> blockAreas_;
  std::vector<ScreenRect> blockScreenAreas_;
  PixelAspect aspect_ = PixelAspect::Square;  // the shape the page last made its canvas
};

}  // namespace

std::unique_ptr<Host> MakeWebHost() {
  return std::make_unique<WebHost>();
}

PageBreathing::PageBreathing() {
  NoteThreadBack();
  SetResponsiveHook(&Breathe);
}

PageBreathing::~PageBreathing() {
  SetResponsiveHook(nullptr);
}

}  // namespace quelmo

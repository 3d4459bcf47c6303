// The SDL window that presents the in-memory screen, the terminal keyboard, and precise waiting.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/host.h"

namespace quelmo {

// Asks SDL's video subsystem what display there is and answers as the video BIOS would. Leaves
// video started for the host's window; the host's Close (or SDL_Quit) ends it.
std::unique_ptr<VideoBios> ProbeSdlVideo();

// The video drivers SDL is to try, or nullptr for SDL's own order. Where Wayland cannot be
// reached (no socket named and no runtime folder to find one in), SDL is kept from trying it,
// since the Wayland library then complains on standard error before SDL falls back.
const char* VideoDriversToTry(const char* requestedDriver, const char* waylandDisplay,
                              const char* waylandSocket, const char* runtimeDir);

// The answer for what SDL reported: whether video started, the driver it runs on, the driver
// SDL_VIDEODRIVER asked for (null when unset) and the desktop's size.
struct VideoAnswer {
  std::uint8_t displayCode = 0x00;
  bool vesa = false;
  friend bool operator==(const VideoAnswer&, const VideoAnswer&) = default;
};
VideoAnswer AnswerForSdlVideo(bool started, std::string_view driver, const char* requestedDriver,
                              int desktopWidth, int desktopHeight);

// Creates the host that shows the screen in an SDL window (opened when graphics starts) and
// reads keys from the window and from the terminal.
std::unique_ptr<Host> MakeSdlHost();
// The same host presenting the screen that `screen` returns (GfxScreenForHost in the program).
std::unique_ptr<Host> MakeSdlHost(std::function<Screen&()> screen);

// The window's title once it shows its first picture, until the program names its file with
// Host::SetTitle (tests wait for the title).
inline constexpr char kWindowTitle[] = "Quelmo";

// The refresh a present at `presentNs` belongs to, when the one before belonged to
// `previousSlotNs`. A present that comes shortly after the next refresh was due (having waited
// for it, then drawn) belongs to that refresh, so a picture every refresh keeps the display's
// rate however long presenting takes; any other present starts its own count.
std::int64_t PresentSlot(std::int64_t previousSlotNs, std::int64_t presentNs,
                         std::int64_t refreshNs);

// Where a screen of width x height, its rows shown shownHeight high (6/5 of them for tall pixels),
// shows in a window of windowWidth x windowHeight pixels: centred and as large as fits keeping
// its shape; with `wholeFactors` (square pixels in full screen) at the largest whole factor, or
// scaled down to be seen whole, keeping at least one row and column, when even one does not fit.
// The rectangle follows SDL's logical sizes, where this window once took it from. `scale` is the
// whole factor the screen shows at each way, 0 when it is stretched otherwise.
struct ScreenPlacement {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  int scale = 0;
  friend bool operator==(const ScreenPlacement&, const ScreenPlacement&) = default;
};
ScreenPlacement PlaceScreen(int windowWidth, int windowHeight, int width, int height,
                            int shownHeight, bool wholeFactors);
// The whole factor a window of windowWidth x windowHeight is scaled by on a desktop whose usable
// area is the given size (1 when even that does not fit).
int WindowScale(int usableWidth, int usableHeight, int windowWidth, int windowHeight);

}  // namespace quelmo

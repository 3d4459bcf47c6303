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

// Asks SDL's video subsystem what display there is and answers as the video BIOS would.
std::unique_ptr<VideoBios> ProbeSdlVideo();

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
// The same host presenting the screen that `screen` returns (GfxScreen in the program).
std::unique_ptr<Host> MakeSdlHost(std::function<const Screen&()> screen);

// The window's title once it shows its first picture (tests wait for it).
inline constexpr char kWindowTitle[] = "Quelmo";

// A colour register (6-bit components) as an ARGB8888 pixel.
constexpr std::uint32_t ArgbOfRegister(const Rgb& colour) {
  auto widen = [](std::uint8_t v) -> std::uint32_t {
    v &= 0x3F;
    return static_cast<std::uint32_t>((v << 2) | (v >> 4));
  };
  return 0xFF000000u | (widen(colour.red) << 16) | (widen(colour.green) << 8) | widen(colour.blue);
}

// The whole factor a 640 x 480 window is scaled by on a desktop whose usable area is the given
// size (1 when even that does not fit).
int WindowScale(int usableWidth, int usableHeight);

}  // namespace quelmo

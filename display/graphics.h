// The graphics kernel: a 256-colour screen held in memory, with the drawing operations the
// program uses. The screen (indexed pixels and 256 colour registers of 6-bit components, and
// beside them true-colour pixels where a true-colour image was put) is the whole truth of what
// is shown; a host only presents it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "display/changed_area.h"
#include "runtime/colour_types.h"

namespace quelmo {

struct GfxPoint {
  int x = 0;
  int y = 0;
};

// Put operations of GfxPutImage.
inline constexpr int PutCopy = 0;
inline constexpr int PutInvert = 4;

// Fill patterns, line styles and modes the program uses.
inline constexpr int kFillSolid = 1;
inline constexpr int kFillCrossHatch = 8;
inline constexpr int kLineSolid = 0;
inline constexpr int kMode320x200 = 0;
inline constexpr int kMode640x480 = 2;
// The mode InitGraph is started with; the driver starts it as mode 0.
inline constexpr int kModeStart = 127;

// Bytes of an image of w x h pixels in the GfxGetImage format (4-byte size header, then pixels).
constexpr std::size_t GfxImageBytes(int width, int height) {
  return 4 + static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
}

// The window mode's screen, and the full-screen mode 0 of the pictures the driver was made for.
inline constexpr int kWindowModeWidth = 640;
inline constexpr int kWindowModeHeight = 480;
inline constexpr int kMadeForWidth = 320;
inline constexpr int kMadeForHeight = 200;

// The shape of the screen's pixels on the display: square, or each 6/5 as tall as wide, so that a
// 320 x 200 screen fills the 4:3 display it was made for.
enum class PixelAspect : std::uint8_t { Square, TallSixFifths };

// Mode 0: the size of the picture it fills the display with, and the shape of its pixels.
struct FullScreenMode {
  int width = kMadeForWidth;
  int height = kMadeForHeight;
  PixelAspect aspect = PixelAspect::TallSixFifths;
};

// A part of the screen known to show a picture at a whole factor: from `left`, `top`, `width` x
// `height` blocks of `scale` x `scale` pixels, each block of one colour. A host may convert one
// pixel a block and let the display do all the scaling.
struct ScaledPicture {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int scale = 0;  // 0: no such picture
  bool Known() const { return scale > 0; }
  ScreenRect Area() const {
    return {left, top, left + width * scale - 1, top + height * scale - 1};
  }
  friend bool operator==(const ScaledPicture&, const ScaledPicture&) = default;
};

// A true-colour pixel of the screen: kDirectMark | 0xRRGGBB. The mark is an opaque alpha, so the
// word is also the pixel in 0xAARRGGBB order; a word of 0 is no true-colour pixel.
inline constexpr std::uint32_t kDirectMark = 0xFF000000u;
constexpr std::uint32_t DirectPixel(const Rgb8& colour) {
  return kDirectMark | std::uint32_t{colour.red} << 16 | std::uint32_t{colour.green} << 8 |
         colour.blue;
}
constexpr Rgb8 DirectColour(std::uint32_t pixel) {
  return {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
          static_cast<std::uint8_t>(pixel)};
}

// What a host presents, and what tests inspect.
struct Screen {
  int width = 320;
  int height = 200;
  std::vector<std::uint8_t> pixels;  // width * height palette indices, row after row
  std::array<Rgb, 256> registers{};  // colour registers, 6-bit components
  // The true-colour pixels over the indices: width * height words, DirectPixel where a
  // true-colour image was put (its index 0 underneath), 0 where the index shows. Every indexed
  // drawing clears the words it draws over. Empty while the mode has had no true-colour image,
  // so that 256-colour drawing and presenting never touch it.
  std::vector<std::uint32_t> direct;
  std::uint64_t changeCount = 0;  // grows whenever pixels, registers or mode change
  bool graphicsShown = false;     // false before InitGraph and after GfxRestoreText
  // Mode 0, which fills the display, at whatever size it has (a 640 x 480 picture as well), ...
  bool fullScreen = false;
  // ... and the shape its pixels take there (the window's are square).
  PixelAspect pixelAspect = PixelAspect::Square;
  // The pixels changed since the host last presented the screen, so that it converts only those.
  // Every change of pixels goes through NoteChange or NoteWholeChange (a new mode, leaving
  // graphics), so the area grows with changeCount; the host takes it as it presents. A colour
  // register change only counts: the host compares the registers with those it converted with.
  ChangedArea changed;
  // The picture GfxPutScaledImage put last, while nothing else is drawn over it.
  ScaledPicture scaled;
  std::uint8_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  // The pixel's true-colour word (0: its index shows).
  std::uint32_t DirectAt(int x, int y) const {
    return direct.empty() ? 0 : direct[static_cast<std::size_t>(y) * width + x];
  }
  // The colour the pixel shows: its true colour, or its colour register as the display shows it.
  Rgb8 ColourAt(int x, int y) const {
    const std::uint32_t word = DirectAt(x, y);
    return word != 0 ? DirectColour(word) : ExpandSixBit(registers[At(x, y)]);
  }
  // True when some pixel shows a true colour.
  bool HoldsDirect() const;
  // Counts a change of the pixels x1..x2, y1..y2 (on the screen, x1 <= x2, y1 <= y2).
  void NoteChange(int x1, int y1, int x2, int y2) {
    changed.Add(x1, y1, x2, y2);
    ++changeCount;
    if (scaled.Known()) {
      const ScreenRect area = scaled.Area();
      if (x1 <= area.right && area.left <= x2 && y1 <= area.bottom && area.top <= y2) scaled = {};
    }
  }
  void NoteWholeChange() { NoteChange(0, 0, width - 1, height - 1); }
};
const Screen& GfxScreen();
// The same screen for the host, which takes its changed area as it presents it.
Screen& GfxScreenForHost();

// Driver registration and start (the driver is built in; nothing is read from disk).
using GfxDetectFunction = std::int16_t (*)();
std::int16_t GfxInstallDriver(std::string_view name, GfxDetectFunction detect);
std::int16_t GfxRegisterDriver(const void* driverImage);
void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view path);

void GfxSetMode(int mode);
// Mode 0 from its next start: 320 x 200 in tall pixels unless a picture of another size is to fill
// the display (GfxResetKernel puts that back).
void GfxSetFullScreenMode(const FullScreenMode& mode);
int GfxGetMode();
void GfxRestoreText();
void GfxClose();
// The graphics error for a display the host cannot draw on (an X screen of a depth SDL has no
// pixel format for): the kernel's message for graphics that do not work on standard output,
// "quelmo: cannot draw on the display: CAUSE" on standard error, exit code 1. The host puts the
// terminal back first.
[[noreturn]] void GfxStopForUndrawableDisplay(std::string_view cause);
int GfxMaxX();
int GfxMaxY();

void GfxSetLine(int style, std::uint16_t pattern, int thickness);
void GfxSetColour(int colour);
void GfxSetFill(int pattern, int colour);
void GfxSetTextStyle(int font, int direction, int size);

void GfxLine(int x1, int y1, int x2, int y2);
void GfxRectangle(int x1, int y1, int x2, int y2);
void GfxCircle(int x, int y, int radius);
void GfxFilledArc(int x, int y, int startAngle, int endAngle, int radius);
void GfxFillPoly(std::span<const GfxPoint> points);
void GfxBar(int x1, int y1, int x2, int y2);
void GfxFloodFill(int x, int y, int border);
// `text` in UTF-8, one 8 x 8 cell per character; characters outside ASCII show as "?".
void GfxText(int x, int y, std::string_view text);
// Copies the rectangle into `buffer` (GfxImageBytes of its size); pixels off the screen read 0,
// and so do true-colour pixels (their index).
void GfxGetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer);
// Draws an image in the GfxGetImage format with its top-left corner at x, y.
void GfxPutImage(int x, int y, std::span<const std::uint8_t> image, int operation);
// GfxPutImage of a picture at a whole factor: every scale x scale block of `image` from its top
// left is of one colour. The screen tells its host so (Screen::scaled) until something else is
// drawn over the picture, when the whole picture is on the screen.
void GfxPutScaledImage(int x, int y, std::span<const std::uint8_t> image, int scale, int operation);

// Draws a true-colour image of width x height pixels (0xRRGGBB words, row after row, the top
// byte ignored) with its top-left corner at x, y; PutInvert shows the complement of each
// channel. An image shorter than its size draws only the whole rows it holds.
void GfxPutTrueColourImage(int x, int y, int width, int height,
                           std::span<const std::uint32_t> image, int operation);
void GfxSetPaletteEntry(int index, int red, int green, int blue);

// The VGA colour registers: one register write (index, then red, green, blue; components keep
// their low 6 bits), and the block read of all 256 registers.
void VgaWriteRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue);
void VgaReadRegisters(std::array<Rgb, 256>& registers);

// The standard VGA 256-colour default registers that GfxSetMode loads (255 is white).
const std::array<Rgb, 256>& GfxDefaultRegisters();

// Back to the state at program start: graphics not initialised. For tests and tools.
void GfxResetKernel();

}  // namespace quelmo

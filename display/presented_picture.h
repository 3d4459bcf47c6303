// What a host shows of the in-memory screen: the screen's palette indices as 32-bit pixels, and
// what of them is out of date. Every host presents through one of these, so the rule of what to
// convert again (the changed area, or everything once the colour registers, the size or the
// host's own picture changed) is written once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "display/changed_area.h"
#include "display/graphics.h"
#include "runtime/colour_types.h"

namespace quelmo {

// How a host's pixel is laid out in its 32-bit word (alpha always 255).
enum class PixelOrder {
  kArgbWord,   // 0xAARRGGBB: an SDL ARGB8888 or RGB888 texture
  kRgbaBytes,  // bytes R, G, B, A in (little-endian) memory: a canvas's ImageData
};

// A colour register (6-bit components) as a host's pixel.
constexpr std::uint32_t PixelOfRegister(const Rgb& colour, PixelOrder order) {
  const Rgb8 wide = ExpandSixBit(colour);
  const std::uint32_t first = order == PixelOrder::kArgbWord ? wide.red : wide.blue;
  const std::uint32_t last = order == PixelOrder::kArgbWord ? wide.blue : wide.red;
  return 0xFF000000u | first << 16 | std::uint32_t{wide.green} << 8 | last;
}

class PresentedPicture {
 public:
  explicit PresentedPicture(PixelOrder order) : order_(order) {}

  // True when the screen holds something the host's picture does not show yet.
  bool Behind(const Screen& screen) const {
    return !filled_ || screen.changeCount != presentedChange_;
  }
  // Takes the screen's changed area and answers what of the host's picture must be converted
  // again: that area, or the whole screen when nothing was converted since the picture was lost,
  // or the screen's size or colour registers changed since the last conversion. Empty when no
  // pixel has to change.
  ScreenRect TakeStale(Screen& screen);
  // Converts `area` (inside the screen) into host pixels at `target`, which holds the area's top
  // left pixel, rows `pitchBytes` apart.
  void Convert(const Screen& screen, const ScreenRect& area, void* target,
               std::ptrdiff_t pitchBytes);
  // The host's picture shows the screen as it stands now.
  void MarkPresented(const Screen& screen) { presentedChange_ = screen.changeCount; }
  // The host's picture is gone (window closed, conversion failed): the next take is everything.
  void Lose() { filled_ = false; }

 private:
  PixelOrder order_;
  // The host's picture holds converted pixels of a width_ x height_ screen, converted with
  // registers_ through pixelOf_.
  bool filled_ = false;
  std::uint64_t presentedChange_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::array<Rgb, 256> registers_{};
  std::array<std::uint32_t, 256> pixelOf_{};
};

}  // namespace quelmo

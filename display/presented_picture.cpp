#include "display/presented_picture.h"

namespace quelmo {

ScreenRect PresentedPicture::TakeStale(Screen& screen) {
  const ScreenRect changed = screen.changed.Take(screen.width, screen.height);
  if (filled_ && screen.width == width_ && screen.height == height_ &&
      screen.registers == registers_) {
    return changed;
  }
  // Every pixel may have a new colour.
  registers_ = screen.registers;
  for (std::size_t i = 0; i < pixelOf_.size(); ++i)
    pixelOf_[i] = PixelOfRegister(registers_[i], order_);
  width_ = screen.width;
  height_ = screen.height;
  return {0, 0, width_ - 1, height_ - 1};
}

void PresentedPicture::Convert(const Screen& screen, const ScreenRect& area, void* target,
                               std::ptrdiff_t pitchBytes) {
  const int width = area.right - area.left + 1;
  for (int y = area.top; y <= area.bottom; ++y) {
    const std::uint8_t* source =
        screen.pixels.data() + static_cast<std::size_t>(y) * screen.width + area.left;
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(target) +
                                                 (y - area.top) * pitchBytes);
    for (int x = 0; x < width; ++x) row[x] = pixelOf_[source[x]];
  }
  filled_ = true;
}

}  // namespace quelmo

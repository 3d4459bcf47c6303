#include <algorithm>

#include "display/palette_registers.h"
#include "flic/palette.h"
#include "play/play.h"

namespace quelmo {

std::uint32_t RandomSeed = 0;

std::uint16_t RandomBelow(std::uint16_t n) {
  RandomSeed = RandomSeed * 134775813u + 1u;
  if (n == 0) return 0;
  return static_cast<std::uint16_t>((RandomSeed >> 16) % n);
}

void PixellateImage(std::span<const std::uint8_t> source, std::span<std::uint8_t> target,
                    std::uint16_t width, std::uint16_t height, std::uint16_t block) {
  // The positions are 16-bit here; a block of 0 has no rows to build.
  if (std::uint32_t{width} * height > 0xFFFF) return;
  PixellatePicture(source, target, width, height, block);
}

namespace {

template <class Pixel>
void PixellatePixels(std::span<const Pixel> source, std::span<Pixel> target, std::size_t width,
                     std::size_t height, std::size_t block) {
  const std::size_t area = width * height;
  if (area == 0 || block == 0) return;
  if (source.size() < area || target.size() < area) return;
  if (width < block) return;

  const std::size_t last = area - 1;
  const std::size_t rem = width % block;
  const std::size_t full = width - rem;
  std::size_t bandStart = 0;
  std::size_t pos = 0;

  for (;;) {
    // Blocky row: every block takes the colour of its first pixel; the leftover pixels at the
    // right take the colour of the last block.
    Pixel colour = 0;
    for (std::size_t count = 0; count < full; count += block, pos += block) {
      colour = source[pos];
      std::fill_n(target.begin() + pos, block, colour);
    }
    std::fill_n(target.begin() + pos, rem, colour);
    pos += rem;

    // Copies of the band's first source row below it. A band that starts on the last row would
    // copy past the end of the picture: stop there instead.
    for (std::size_t copy = 0; copy <= block; ++copy) {
      if (pos + width > area) return;
      std::copy_n(source.begin() + bandStart, width, target.begin() + pos);
      pos += width;
      if (pos >= last) return;
    }

    bandStart += width * block;
    pos = bandStart;
    if (pos >= last) return;
  }
}

}  // namespace

void PixellatePicture(std::span<const std::uint8_t> source, std::span<std::uint8_t> target,
                      std::size_t width, std::size_t height, std::size_t block) {
  PixellatePixels(source, target, width, height, block);
}

void PixellatePicture(std::span<const std::uint32_t> source, std::span<std::uint32_t> target,
                      std::size_t width, std::size_t height, std::size_t block) {
  PixellatePixels(source, target, width, height, block);
}

namespace {

bool IsGhostLevel(std::uint16_t level) {
  return std::find(kGhostLevels.begin(), kGhostLevels.end(), level) != kGhostLevels.end();
}

// Black (0) and the top colours the backdrops use keep their registers.
ColourSet GhostlyWriteSet() {
  ColourSet set;
  set.set(0);
  for (int i = 248; i <= 255; ++i) set.set(i);
  return set;
}

}  // namespace

void GhostlyPalette() {
  ProtectedColours = GhostlyWriteSet();
  std::uint16_t level = 0;
  for (int i = 246; i >= 1; --i) {
    const auto grey = static_cast<std::uint8_t>(level);
    Palette[i] = Rgb{grey, grey, grey};
    do {
      level = RandomBelow(52);
    } while (!IsGhostLevel(level));
  }
  Palette[0] = Rgb{0, 0, 0};
  WritePalette(Palette);
  // Until the next call the screen keeps these greys, whatever the animation's palette says.
  ProtectedColours.set();
}

}  // namespace quelmo

/*
 * Turns decoded pixels of a non-indexed format into packed 8-bit RGB, enlarges such RGB pictures
 * by a whole factor, and words the note on a GIF's quantising error. ToRgb writes the
 * 3-bytes-a-pixel layout that ScaleRgb reads.
 */
#include "render/true_colour.h"

#include <algorithm>
#include <cstdio>

namespace quelmo {

void ToRgb(PixelFormat format, std::span<const std::uint8_t> pixels,
           std::vector<std::uint8_t>& rgb) {
  const std::size_t bytes = BytesPerPixel(format);
  // Only whole pixels count: 10 bytes at 3 bytes a pixel give 3 pixels and 9 bytes out, and the
  // loop stops at the same point.
  rgb.resize(pixels.size() / bytes * 3);
  std::uint8_t* out = rgb.data();
  for (std::size_t at = 0; at + bytes <= pixels.size(); at += bytes, out += 3) {
    const Rgb8 colour = PixelRgb8(format, pixels.data() + at);
    out[0] = colour.red;
    out[1] = colour.green;
    out[2] = colour.blue;
  }
}

void ScaleRgb(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height,
              std::size_t factor, std::vector<std::uint8_t>& scaled) {
  const std::size_t scaledRow = 3 * width * factor;
  scaled.resize(scaledRow * height * factor);
  for (std::size_t y = 0; y < height; ++y) {
    // Each source row fills `factor` output rows: with width 4 and factor 2, scaledRow is 24 bytes
    // and source row y starts at byte 48 * y.
    std::uint8_t* row = scaled.data() + y * factor * scaledRow;
    for (std::size_t x = 0; x < width; ++x) {
      for (std::size_t k = 0; k < factor; ++k)
        std::copy_n(rgb.data() + 3 * (y * width + x), 3, row + 3 * (x * factor + k));
    }
    // The first widened row is copied into the rows below it rather than built again.
    for (std::size_t k = 1; k < factor; ++k) std::copy_n(row, scaledRow, row + k * scaledRow);
  }
}

std::string QuantisingNote(const std::string& gifPath, std::uint64_t errorSum,
                           std::uint64_t pixels) {
  char mean[32];
  // The divisor counts three channels a pixel, so an errorSum of 600 over 100 pixels prints
  // "2.00".
  std::snprintf(mean, sizeof mean, "%.2f",
                static_cast<double>(errorSum) / (3.0 * static_cast<double>(pixels)));
  return gifPath + ": each frame quantised to 256 colours with libimagequant; mean error " +
         std::string(mean) + " a channel (of 255) against the true-colour frames";
}

}  // namespace quelmo

// A colour register's 6-bit components as 8-bit ones, the way the display shows them: the two
// top bits repeat below, so 0 stays 0 and 63 becomes 255. Used by every host and picture writer.
#pragma once

#include <cstdint>

#include "flic/colour_types.h"

namespace quelmo {

// A colour with 8-bit components (PNG and GIF palettes, window pixels).
struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

// Only the low 6 bits of `value` count, as on the colour registers.
constexpr std::uint8_t ExpandSixBit(std::uint8_t value) {
  value &= 0x3F;
  return static_cast<std::uint8_t>((value << 2) | (value >> 4));
}

constexpr Rgb8 ExpandSixBit(const Rgb& colour) {
  return {ExpandSixBit(colour.red), ExpandSixBit(colour.green), ExpandSixBit(colour.blue)};
}

}  // namespace quelmo

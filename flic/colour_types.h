// The colour types of the palette: one colour of 6-bit components, a table of all 256, and a
// set of colour indices. The screen's colour registers use them too.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

namespace quelmo {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using PaletteTable = std::array<Rgb, 256>;
using ColourSet = std::bitset<256>;

}  // namespace quelmo

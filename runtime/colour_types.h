// The colour types of the palette: one colour of 6-bit components, a table of all 256, a set of
// colour indices, and the same colour and table with 8-bit components. The screen's colour
// registers and the player hold 6-bit colours; the tools' decoding and the picture writers 8-bit.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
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

// A colour with 8-bit components (COLOR_256 chunks, PNG and GIF palettes, window pixels).
struct Rgb8 {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

using Rgb8Table = std::array<Rgb8, 256>;

// A 6-bit component as an 8-bit one, the way the display shows it: the two top bits repeat
// below, so 0 stays 0 and 63 becomes 255. Only the low 6 bits of `value` count, as on the colour
// registers.
constexpr std::uint8_t ExpandSixBit(std::uint8_t value) {
  value &= 0x3F;
  return static_cast<std::uint8_t>((value << 2) | (value >> 4));
}

constexpr Rgb8 ExpandSixBit(const Rgb& colour) {
  return {ExpandSixBit(colour.red), ExpandSixBit(colour.green), ExpandSixBit(colour.blue)};
}

constexpr Rgb8Table ExpandSixBit(const PaletteTable& colours) {
  Rgb8Table expanded{};
  for (std::size_t i = 0; i < colours.size(); ++i) expanded[i] = ExpandSixBit(colours[i]);
  return expanded;
}

// An 8-bit colour as the colour registers hold it: the top 6 bits of each component, so a
// colour expanded from 6 bits comes back exactly.
constexpr Rgb ReduceToSixBit(const Rgb8& colour) {
  return {static_cast<std::uint8_t>(colour.red >> 2), static_cast<std::uint8_t>(colour.green >> 2),
          static_cast<std::uint8_t>(colour.blue >> 2)};
}

}  // namespace quelmo

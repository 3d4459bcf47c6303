// The program's copy of the 256 display colours, and the colour indices it keeps for itself.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <span>

#include "display/graphics.h"

namespace quelmo {

using PaletteTable = std::array<Rgb, 256>;
using ColourSet = std::bitset<256>;

// The animation's colours as last decoded or set, protected indices included (6-bit values).
extern PaletteTable Palette;
// Indices whose colour registers palette writes leave alone.
extern ColourSet ProtectedColours;

// Applies a palette chunk (type 4 with 8-bit components when `eightBit`, type 11 with 6-bit) to
// Palette and to the unprotected colour registers.
void DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit);
// Writes every unprotected entry of `palette` to the colour registers, in ascending order.
void WritePalette(const PaletteTable& palette);
// Reads all 256 colour registers into `palette`.
void ReadPalette(PaletteTable& palette);

}  // namespace quelmo

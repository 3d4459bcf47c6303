// The animation's copy of the 256 colours, as its palette chunks leave them.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/colour_types.h"

namespace quelmo {

// The animation's colours as last decoded or set (6-bit values).
extern PaletteTable Palette;

// Applies a palette chunk (type 4 with 8-bit components when `eightBit`, type 11 with 6-bit) to
// Palette and returns the indices it wrote.
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit);
// The same onto a palette of the caller's (the tools' decoding, which leaves Palette alone).
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit,
                             PaletteTable& palette);

}  // namespace quelmo

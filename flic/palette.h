// The animation's copy of the 256 colours, as its palette chunks leave them.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/colour_types.h"
#include "runtime/module_reset.h"

namespace quelmo {

// The animation's colours as last decoded or set (6-bit values).
extern PaletteTable Palette;
// The decoder's part of a reset: under Whole, an all-black Palette.
void ResetPalette(ModuleReset reset);

// Applies a palette chunk (type 4 with 8-bit components when `eightBit`, type 11 with 6-bit) to
// Palette and returns the indices it wrote.
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit);
// The same onto a 6-bit palette of the caller's.
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit,
                             PaletteTable& palette);
// The tools' form, exact: 8-bit components as stored, 6-bit ones expanded (ExpandSixBit).
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit, Rgb8Table& palette);

}  // namespace quelmo

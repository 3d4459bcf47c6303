// Palette chunks: the colours a frame sets.
#pragma once

#include <cstdint>
#include <span>

#include "runtime/colour_types.h"

namespace quelmo {

// Applies a palette chunk (type 4 with 8-bit components when `eightBit`, type 11 with 6-bit) to
// `palette`, exactly: 8-bit components as stored, 6-bit ones expanded (ExpandSixBit). Returns the
// indices it wrote.
ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit, Rgb8Table& palette);

}  // namespace quelmo

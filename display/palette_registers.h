// The colour registers as the animation's palette reaches them, and the indices the program
// keeps for itself (the backdrops' colours, FLASHING's bars, GHOSTLY's greys).
#pragma once

#include "runtime/colour_types.h"

namespace quelmo {

// Indices whose colour registers palette writes leave alone.
extern ColourSet ProtectedColours;

// Writes the entries of `palette` at `indices` to the colour registers, in ascending order,
// except the protected ones.
void WritePaletteEntries(const PaletteTable& palette, const ColourSet& indices);
// Writes every unprotected entry of `palette` to the colour registers, in ascending order.
void WritePalette(const PaletteTable& palette);
// Reads all 256 colour registers into `palette`.
void ReadPalette(PaletteTable& palette);

}  // namespace quelmo

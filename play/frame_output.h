// What the frame decoder leaves, brought to the screen: the colours a decoded frame wrote reach
// the player's Palette and the colour registers.
#pragma once

#include "flic/decode.h"
#include "runtime/colour_types.h"

namespace quelmo {

// Takes the colours that `outcome` names from `colours` (the decoder's exact colours) into
// Palette, as the registers hold them (the top 6 bits), and writes them to the unprotected colour
// registers in ascending order.
void ApplyFrameColours(const FrameOutcome& outcome, const Rgb8Table& colours);

}  // namespace quelmo

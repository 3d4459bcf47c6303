// The 8 x 8 bitmap font of GfxText, in the classic PC style.
#pragma once

#include <array>
#include <cstdint>

namespace quelmo {

// One glyph: eight rows, top row first; bit 7 of a row is its leftmost pixel.
using Glyph8x8 = std::array<std::uint8_t, 8>;

// The glyph of a character code; codes without a drawn glyph (controls, above 126) are blank.
const Glyph8x8& Font8x8Glyph(unsigned char code);

}  // namespace quelmo

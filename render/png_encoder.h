// The bytes of an 8-bit indexed PNG: through libpng on the desktop; in the web page, which has
// no zlib, with the project's own deflate (the same pixels and palette, other bytes). Pure:
// bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo {

// The PNG of `width` x `height` indices (row after row, at least width * height of them) with
// all 256 `colours` as its palette, entry `transparentIndex` (0 to 255) fully transparent or
// none (-1); rows unfiltered.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const std::array<Rgb8, 256>& colours,
                                           int transparentIndex = -1);

// Deflate's compressed form of `data` in a zlib stream (header, fixed-code blocks, Adler-32): the
// web page's own.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data);

}  // namespace quelmo

// The bytes of an 8-bit indexed PNG, made by the project itself (deflate included), so that the
// desktop tools and the web page write the same file for the same picture. Pure: bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo {

// The PNG of `width` x `height` indices (row after row, at least width * height of them) with
// all 256 `colours` as its palette, entry `transparentIndex` (0 to 255) fully transparent or
// none (-1); rows unfiltered, compressed with deflate's fixed codes.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const std::array<Rgb8, 256>& colours,
                                           int transparentIndex = -1);

// Deflate's compressed form of `data` in a zlib stream (header, fixed-code blocks, Adler-32).
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data);

}  // namespace quelmo

// The bytes of an 8-bit indexed or true-colour PNG: through libpng on the desktop; in the web page,
// which has no zlib, with the project's own deflate (the same pixels and palette, other bytes).
// Pure: bytes out.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo {

// The PNG of `width` x `height` indices (row after row, at least width * height of them) with
// all 256 `colours` as its palette, the entries `transparent` (0 to 255; others are ignored)
// fully transparent; rows unfiltered.
std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const std::array<Rgb8, 256>& colours,
                                           std::span<const int> transparent = {});
// The PNG of `width` x `height` true-colour pixels, 3 bytes each (red, green, blue), row after
// row.
std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb);
// The tRNS chunk's alpha entries that make `transparent` (0 to 255) fully transparent: up to the
// last of them, all opaque but those; empty when there are none.
std::vector<std::uint8_t> PngAlphaEntries(std::span<const int> transparent);

// Deflate's compressed form of `data` in a zlib stream (header, fixed-code blocks, Adler-32): the
// web page's own.
std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data);

}  // namespace quelmo

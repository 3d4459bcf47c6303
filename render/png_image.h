// Indexed and true-colour PNG pictures: what the tools write of the screen, and what tests read
// back to compare.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "runtime/colour_types.h"

namespace quelmo {

// An indexed picture read from a PNG file. `palette` holds the file's PLTE entries (up to 256).
struct IndexedImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height indices, row after row
  std::vector<Rgb8> palette;
  std::vector<int> transparent;  // entries the tRNS chunk makes fully transparent
};

// Writes an 8-bit indexed PNG of `width` x `height` with all 256 palette entries as given,
// under a temporary name renamed to `path` once complete, with the entries `transparent` (0 to
// 255) fully transparent. False, with the reason in `error` when given, when the
// file cannot be written, `path` is not a regular file, or `pixels` is too short; `path` is then
// left as it was.
bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const Rgb8Table& palette,
                     std::string* error = nullptr, std::span<const int> transparent = {});
// The same for the screen's colour registers (6-bit components, expanded as the display shows
// them).
bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const PaletteTable& palette,
                     std::string* error = nullptr, std::span<const int> transparent = {});

// Writes a true-colour PNG of `width` x `height` pixels of 3 bytes (red, green, blue) as
// WriteIndexedPng writes an indexed one.
bool WriteRgbPng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
                 std::string* error = nullptr);

// Reads an 8-bit indexed PNG; nothing when the file is missing, damaged or not 8-bit indexed.
std::optional<IndexedImage> ReadIndexedPng(const std::string& path);

// A true-colour picture read from a PNG file: 3 bytes a pixel, red, green, blue.
struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;
};
// Reads a true-colour PNG; nothing when the file is missing, damaged or indexed or grey.
std::optional<RgbImage> ReadRgbPng(const std::string& path);

}  // namespace quelmo

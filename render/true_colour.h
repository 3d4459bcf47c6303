// Pictures of 15, 16 or 24 bits a pixel on their way out: as 8-bit RGB, scaled, and made indexed
// for a GIF.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/decode.h"
#include "runtime/colour_types.h"

namespace quelmo {

// `pixels` of `format` (not Indexed8) as 3 bytes each, red, green, blue (see PixelRgb8).
void ToRgb(PixelFormat format, std::span<const std::uint8_t> pixels,
           std::vector<std::uint8_t>& rgb);

// Each pixel of `rgb` (`width` x `height`, 3 bytes a pixel) as a square of `factor` x `factor`.
void ScaleRgb(std::span<const std::uint8_t> rgb, std::size_t width, std::size_t height,
              std::size_t factor, std::vector<std::uint8_t>& scaled);

// One true-colour picture made indexed: its own 256 colours or fewer (libimagequant, as the
// FLIC writer quantises, without dithering), and the sum over its pixels of the differences
// from the true colours, channel by channel.
struct QuantisedPicture {
  std::vector<std::uint8_t> indices;
  Rgb8Table colours{};
  std::uint64_t errorSum = 0;
};
// Nothing where the build has no quantiser (the web page).
std::optional<QuantisedPicture> QuantiseRgb(int width, int height,
                                            std::span<const std::uint8_t> rgb);

// What standard error says of a GIF whose frames were quantised: the mean error a channel over
// `pixels` pixels whose differences summed to `errorSum`.
std::string QuantisingNote(const std::string& gifPath, std::uint64_t errorSum,
                           std::uint64_t pixels);

}  // namespace quelmo

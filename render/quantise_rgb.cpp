// True-colour pictures made indexed through libimagequant, as the FLIC writer quantises (the
// desktop's; the web page has no quantiser).
#include <libimagequant.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "render/true_colour.h"

namespace quelmo {

std::optional<QuantisedPicture> QuantiseRgb(int width, int height,
                                            std::span<const std::uint8_t> rgb) {
  // `rgb` must hold at least 3 * width * height bytes.
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<std::uint8_t> rgba(4 * count);
  // Each pixel gains an alpha of 255, because liq_image_create_rgba takes four bytes a pixel.
  for (std::size_t i = 0; i < count; ++i) {
    std::copy_n(rgb.data() + 3 * i, 3, rgba.data() + 4 * i);
    rgba[4 * i + 3] = 255;
  }
  liq_attr* attr = liq_attr_create();
  if (attr == nullptr) throw std::bad_alloc();
  liq_image* image = liq_image_create_rgba(attr, rgba.data(), width, height, 0);
  liq_result* result = nullptr;
  QuantisedPicture picture;
  picture.indices.resize(count);
  // Any failure frees whatever was created and then throws bad_alloc, so the caller never receives
  // a partial picture.
  if (image == nullptr || liq_image_quantize(image, attr, &result) != LIQ_OK) {
    if (image != nullptr) liq_image_destroy(image);
    liq_attr_destroy(attr);
    throw std::bad_alloc();
  }
  // Dithering is turned off before the remap, so each pixel's index comes with no error diffusion.
  liq_set_dithering_level(result, 0.0f);
  liq_write_remapped_image(result, image, picture.indices.data(), picture.indices.size());
  const liq_palette* palette = liq_get_palette(result);
  for (unsigned int i = 0; i < palette->count; ++i) {
    const liq_color& c = palette->entries[i];
    picture.colours[i] = {c.r, c.g, c.b};
  }
  liq_result_destroy(result);
  liq_image_destroy(image);
  liq_attr_destroy(attr);
  // errorSum adds up the absolute difference of each channel. For example, wanted (10, 20, 30)
  // shown as (12, 20, 27) adds 5.
  for (std::size_t i = 0; i < count; ++i) {
    const Rgb8& shown = picture.colours[picture.indices[i]];
    const std::uint8_t* wanted = rgb.data() + 3 * i;
    picture.errorSum += static_cast<std::uint64_t>(std::abs(shown.red - wanted[0]) +
                                                   std::abs(shown.green - wanted[1]) +
                                                   std::abs(shown.blue - wanted[2]));
  }
  return picture;
}

}  // namespace quelmo

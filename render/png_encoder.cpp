// Indexed PNG bytes through libpng (and so zlib) on the desktop.
#include "render/png_encoder.h"

#include <png.h>

#include <csetjmp>
#include <new>

namespace quelmo {
namespace {

// zlib's level, chosen by benchmark: at 6 the castle sample's frames, a black 4096 x 4096 frame
// and 50 busy 4096 x 4096 frames come out no larger than ffmpeg's for the same frames, in no
// more time (levels 4 and 5: faster but larger; 9: three times slower for 8 % less).
constexpr int kCompressionLevel = 6;

void AppendBytes(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
  out->insert(out->end(), data, data + length);
}

void NoFlush(png_structp) {}

// One PNG of `width` x `height` 8-bit samples, `channels` a pixel, row after row; `describe` sets
// what the colour type needs beside the header (a palette, its transparency, the filters).
template <class Describe>
std::vector<std::uint8_t> WritePng(int width, int height, int colourType, std::size_t channels,
                                   std::span<const std::uint8_t> samples, Describe describe) {
  std::vector<std::uint8_t> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
  if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
    // Only running out of memory makes libpng give up on a picture held in memory.
    png_destroy_write_struct(&png, &info);
    throw std::bad_alloc();
  }
  png_set_write_fn(png, &out, AppendBytes, NoFlush);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  describe(png, info);
  png_set_compression_level(png, kCompressionLevel);
  png_write_info(png, info);
  const std::size_t rowBytes = channels * static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y)
    png_write_row(png, samples.data() + static_cast<std::size_t>(y) * rowBytes);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb) {
  // Samples are predicted by libpng's own choice of filter a row, as true colour wants.
  return WritePng(width, height, PNG_COLOR_TYPE_RGB, 3, rgb, [](png_structp, png_infop) {});
}

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const std::array<Rgb8, 256>& colours,
                                           std::span<const int> transparent) {
  return WritePng(
      width, height, PNG_COLOR_TYPE_PALETTE, 1, pixels, [&](png_structp png, png_infop info) {
        std::array<png_color, 256> palette{};
        for (std::size_t i = 0; i < palette.size(); ++i)
          palette[i] = {colours[i].red, colours[i].green, colours[i].blue};
        png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
        std::vector<std::uint8_t> alpha = PngAlphaEntries(transparent);
        if (!alpha.empty())
          png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
        // Indices are no samples to predict: filters only cost time.
        png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
      });
}

}  // namespace quelmo

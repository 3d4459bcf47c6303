#include "render/png_image.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace quelmo {

namespace {

// libpng reports errors by longjmp to the setjmp in the calling function; everything that needs
// cleaning up afterwards is held here, outside the frames that the jump skips.
struct PngFileCloser {
  std::FILE* file = nullptr;
  ~PngFileCloser() {
    if (file != nullptr) std::fclose(file);
  }
};

void SilentWarning(png_structp, png_const_charp) {}
// Failures are reported by the result alone, not on standard error.
void SilentError(png_structp png, png_const_charp) {
  png_longjmp(png, 1);
}
}  // namespace

std::optional<IndexedImage> ReadIndexedPng(const std::string& path) {
  PngFileCloser in;
  in.file = std::fopen(path.c_str(), "rb");
  if (in.file == nullptr) return std::nullopt;
  png_byte signature[8];
  if (std::fread(signature, 1, sizeof signature, in.file) != sizeof signature ||
      png_sig_cmp(signature, 0, sizeof signature) != 0) {
    return std::nullopt;
  }

  // Allocated before setjmp so that a longjmp out of libpng leaves nothing behind.
  IndexedImage image;
  std::vector<png_bytep> rows;

  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, SilentError, SilentWarning);
  if (png == nullptr) return std::nullopt;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // A damaged header must not make us reserve gigabytes.
  png_set_user_limits(png, 16384, 16384);
  png_init_io(png, in.file);
  png_set_sig_bytes(png, sizeof signature);
  png_read_info(png, info);

  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  png_colorp entries = nullptr;
  int entryCount = 0;
  if (colourType != PNG_COLOR_TYPE_PALETTE || png_get_PLTE(png, info, &entries, &entryCount) == 0 ||
      png_get_interlace_type(png, info) != PNG_INTERLACE_NONE) {
    png_destroy_read_struct(&png, &info, nullptr);
    return std::nullopt;
  }
  // Pictures of 1, 2 or 4 bits per pixel come back as one index per byte.
  png_set_packing(png);
  png_read_update_info(png, info);

  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.resize(static_cast<std::size_t>(width) * height);
  rows.resize(height);
  for (png_uint_32 y = 0; y < height; ++y) rows[y] = image.pixels.data() + std::size_t{y} * width;
  for (int i = 0; i < entryCount; ++i) {
    image.palette.push_back({entries[i].red, entries[i].green, entries[i].blue});
  }
  png_bytep alpha = nullptr;
  int alphaCount = 0;
  if (png_get_tRNS(png, info, &alpha, &alphaCount, nullptr) != 0) {
    for (int i = 0; i < alphaCount; ++i)
      if (alpha[i] == 0) image.transparent.push_back(i);
  }
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return image;
}

std::optional<RgbImage> ReadRgbPng(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return std::nullopt;
  const bool trueColour =
      (image.format & PNG_FORMAT_FLAG_COLORMAP) == 0 && (image.format & PNG_FORMAT_FLAG_COLOR) != 0;
  image.format = PNG_FORMAT_RGB;
  RgbImage read;
  read.rgb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, read.rgb.data(), 0, nullptr) || !trueColour)
    return std::nullopt;
  read.width = static_cast<int>(image.width);
  read.height = static_cast<int>(image.height);
  return read;
}

}  // namespace quelmo

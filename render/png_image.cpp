#include "render/png_image.h"

#include <png.h>

#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>

#include "runtime/files.h"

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
// The same, keeping libpng's message in the std::string given as the error pointer.
void NotedError(png_structp png, png_const_charp message) {
  if (auto* noted = static_cast<std::string*>(png_get_error_ptr(png)); noted != nullptr) {
    noted->assign(message != nullptr ? message : "libpng failed");
  }
  png_longjmp(png, 1);
}

// Writes the picture to `file`; false with libpng's message in `libpngError` when libpng fails.
bool EncodePng(std::FILE* file, int width, int height, std::span<const std::uint8_t> pixels,
               const std::array<png_color, 256>& entries, int transparentIndex,
               std::string* libpngError) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, libpngError, NotedError, SilentWarning);
  if (png == nullptr) return false;
  png_infop info = png_create_info_struct(png);
  if (info == nullptr || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_set_PLTE(png, info, entries.data(), static_cast<int>(entries.size()));
  if (transparentIndex >= 0 && transparentIndex < 256) {
    // tRNS: entries up to the transparent one, all opaque but it.
    std::array<png_byte, 256> alpha;
    alpha.fill(255);
    alpha[static_cast<std::size_t>(transparentIndex)] = 0;
    png_set_tRNS(png, info, alpha.data(), transparentIndex + 1, nullptr);
  }
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    png_write_row(png,
                  pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width));
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const PaletteTable& palette,
                     std::string* error, int transparentIndex) {
  return WriteIndexedPng(path, width, height, pixels, ExpandSixBit(palette), error,
                         transparentIndex);
}

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const Rgb8Table& palette,
                     std::string* error, int transparentIndex) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    why = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
          " has too few pixels";
    return false;
  }
  std::array<png_color, 256> entries{};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i] = {palette[i].red, palette[i].green, palette[i].blue};
  }

  // Written beside `path` and renamed into place when complete.
  ReplacingFile target;
  if (!target.Create(path)) {
    why = target.Error();
    return false;
  }
  PngFileCloser out;
  const int fd = dup(target.Descriptor());
  out.file = fd >= 0 ? fdopen(fd, "wb") : nullptr;
  if (out.file == nullptr) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    if (fd >= 0) close(fd);
    return false;
  }

  std::string libpngError;
  if (!EncodePng(out.file, width, height, pixels, entries, transparentIndex, &libpngError)) {
    why = "cannot write " + path + ": " + (libpngError.empty() ? "out of memory" : libpngError);
    return false;
  }
  std::FILE* file = std::exchange(out.file, nullptr);
  if (std::ferror(file) != 0 || std::fclose(file) != 0) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!target.Commit()) {
    why = target.Error();
    return false;
  }
  return true;
}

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

}  // namespace quelmo

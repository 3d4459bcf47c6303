// Writing indexed PNG files (render/png_encoder.h makes the bytes).
#include <cerrno>
#include <cstring>

#include "render/png_encoder.h"
#include "render/png_image.h"
#include "runtime/files.h"

namespace quelmo {

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const PaletteTable& palette,
                     std::string* error, std::span<const int> transparent) {
  return WriteIndexedPng(path, width, height, pixels, ExpandSixBit(palette), error, transparent);
}

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const Rgb8Table& palette,
                     std::string* error, std::span<const int> transparent) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  if (width <= 0 || height <= 0 ||
      pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    why = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
          " has too few pixels";
    return false;
  }
  const std::vector<std::uint8_t> bytes =
      EncodeIndexedPng(width, height, pixels, palette, transparent);

  // Written beside `path` and renamed into place when complete.
  ReplacingFile target;
  if (!target.Create(path)) {
    why = target.Error();
    return false;
  }
  if (!WriteAll(target.Descriptor(), bytes.data(), bytes.size())) {
    why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!target.Commit()) {
    why = target.Error();
    return false;
  }
  return true;
}

}  // namespace quelmo

// Writing indexed and true-colour PNG files (render/png_encoder.h makes the bytes).
#include <cerrno>
#include <cstring>

#include "render/png_encoder.h"
#include "render/png_image.h"
#include "runtime/files.h"

namespace quelmo {

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const PaletteTable& palette,
                     std::string* error, std::span<const int> transparent) {
  // ExpandSixBit turns the six-bit registers into an Rgb8Table, which is then written by the
  // overload below with the same checks and error reporting.
  return WriteIndexedPng(path, width, height, pixels, ExpandSixBit(palette), error, transparent);
}

namespace {

// Writes `bytes` beside `path` and renames them into place when complete.
bool WritePngBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                   std::string& why) {
  // Create, the write and Commit run in that order, and any failure returns before Commit is
  // reached.
  ReplacingFile target;
  if (!target.Create(path)) {
    why = target.Error();
    return false;
  }
  if (!WriteAll(target.Descriptor(), bytes.data(), bytes.size())) {
    // errno is read straight after WriteAll fails, before any other call can change it.
    why = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!target.Commit()) {
    why = target.Error();
    return false;
  }
  return true;
}

// False, with the reason in `why`, for a size of nothing or more than `pixels` holds.
bool Fits(int width, int height, std::size_t available, std::size_t bytesPerPixel,
          std::string& why) {
  // Divides the available bytes rather than multiplying the size by bytesPerPixel, and rejects
  // non-positive sizes before the casts. For example, 10 x 10 pixels with 299 RGB bytes gives 299
  // / 3 = 99 < 100, so it returns false.
  if (width <= 0 || height <= 0 ||
      available / bytesPerPixel <
          static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    why = "picture of " + std::to_string(width) + " x " + std::to_string(height) +
          " has too few pixels";
    return false;
  }
  return true;
}

}  // namespace

bool WriteIndexedPng(const std::string& path, int width, int height,
                     std::span<const std::uint8_t> pixels, const Rgb8Table& palette,
                     std::string* error, std::span<const int> transparent) {
  std::string ignored;
  // `why` refers to the caller's string, or to a local one when none is given. It is cleared
  // first, so a success leaves it empty.
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  if (!Fits(width, height, pixels.size(), 1, why)) return false;
  return WritePngBytes(path, EncodeIndexedPng(width, height, pixels, palette, transparent), why);
}

bool WriteRgbPng(const std::string& path, int width, int height, std::span<const std::uint8_t> rgb,
                 std::string* error) {
  std::string ignored;
  std::string& why = error != nullptr ? *error : ignored;
  why.clear();
  if (!Fits(width, height, rgb.size(), 3, why)) return false;
  return WritePngBytes(path, EncodeRgbPng(width, height, rgb), why);
}

}  // namespace quelmo

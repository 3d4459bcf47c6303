// Pictures to make a FLIC from: PNG files (libpng) and the frames of an animated GIF (giflib),
// read one at a time so that memory holds a few pictures however many there are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo::encode {

// One picture: palette indices with their palette (an indexed PNG, a GIF with one colour
// table), or 8-bit RGBA.
struct SourcePicture {
  std::string name;  // for messages: the file, or "FILE frame N"
  std::size_t width = 0;
  std::size_t height = 0;
  bool indexed = false;
  std::vector<std::uint8_t> pixels;  // indices, or 4 bytes a pixel (red, green, blue, alpha)
  Rgb8Table palette{};
  std::size_t paletteSize = 0;  // entries the picture's palette holds
  std::uint32_t delayCs = 0;    // a GIF frame's delay in hundredths of a second; 0: none
};

// A sequence of pictures that can be read again from the start.
class PictureSource {
 public:
  virtual ~PictureSource() = default;
  // The next picture; false at the end, or with `failure` set when one cannot be read.
  virtual bool Next(SourcePicture& picture, std::string& failure) = 0;
  virtual void Restart() = 0;
};

std::unique_ptr<PictureSource> PngFiles(std::vector<std::string> paths);
std::unique_ptr<PictureSource> GifFrames(std::string path);

// Reads one PNG; false with `failure` saying why.
bool ReadPng(const std::string& path, SourcePicture& picture, std::string& failure);

// Names in natural order: runs of digits compare as numbers ("frame-2" before "frame-10").
bool NaturalLess(const std::string& a, const std::string& b);

}  // namespace quelmo::encode

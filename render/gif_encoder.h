// The bytes of a GIF89a file, piece by piece: the screen with its colour table, the loop, each
// image with a colour table of its own or none and its LZW-compressed indices, and the end.
// Pure: bytes are appended to a vector, so the desktop tools and the web page write the same file
// for the same pictures.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo {

// What a viewer does with an image before the next one (the graphic control's disposal).
enum class GifDisposal : std::uint8_t { Keep = 1, Background = 2 };
inline constexpr int kGifNoTransparent = -1;

// "GIF89a" and a `width` x `height` screen with `colours` as the GIF's own table (a power of two
// of them, 2 to 256), or without one when `colours` is empty.
void AppendGifHeader(std::vector<std::uint8_t>& out, int width, int height,
                     std::span<const Rgb8> colours = {});
// The NETSCAPE2.0 extension: the animation loops for ever.
void AppendGifLoop(std::vector<std::uint8_t>& out);
// An image at `left`, `top` of `width` x `height` indices, rows `stride` apart in `pixels`,
// with its own table `colours` (a power of two of them, 2 to 256), the time it stays
// (hundredths), its transparent index or kGifNoTransparent and its disposal. With `colours`
// empty the image is shown in the GIF's table, of `globalColourCount` entries.
void AppendGifImage(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    const std::uint8_t* pixels, std::size_t stride, std::span<const Rgb8> colours,
                    int delayHundredths, int transparent, GifDisposal disposal,
                    int globalColourCount = 256);
// The same with the image data already compressed (as GifLzwEncoder writes it, for the bits of
// the image's table): an image whose indices were compressed before need not be again.
void AppendGifImage(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    std::span<const std::uint8_t> compressed, std::span<const Rgb8> colours,
                    int delayHundredths, int transparent, GifDisposal disposal,
                    int globalColourCount = 256);
// The bits of a table of `colourCount` entries: the size field of its descriptor plus one.
int GifColourBits(int colourCount);
// The trailer that ends the file.
void AppendGifEnd(std::vector<std::uint8_t>& out);

// GIF's LZW for indices of `colourBits` bits (the minimum code size, 2 at least): the code
// size, the codes in data sub-blocks of at most 255 bytes and the empty block that ends them.
// Indices must be below the table's size.
class GifLzwEncoder {
 public:
  GifLzwEncoder();
  void Encode(std::vector<std::uint8_t>& out, int width, int height, const std::uint8_t* pixels,
              std::size_t stride, int colourBits = 8);

 private:
  void Reset();
  void Emit(int code);
  void FlushBlock(bool all);
  int Find(int prefix, std::uint8_t next) const;
  void Add(int prefix, std::uint8_t next, int code);

  std::vector<std::uint8_t>* out_ = nullptr;
  // The code of every (prefix, next) pair, at prefix * 256 + next; 0 (never a pair's code) where
  // there is none. Starting over clears just the entries added. Zeroed by the system as pages
  // are first touched, so a small image costs only the pages its codes use.
  struct FreeCodes {
    void operator()(std::uint16_t* codes) const;
  };
  std::unique_ptr<std::uint16_t[], FreeCodes> codes_;
  std::vector<std::uint32_t> added_;
  int minimumCodeSize_ = 8;
  int nextCode_ = 0;
  int codeBits_ = 0;
  std::uint32_t bitBuffer_ = 0;
  int bitCount_ = 0;
  std::vector<std::uint8_t> block_;
};

}  // namespace quelmo

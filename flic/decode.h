// Frame decoding: the chunks of one frame onto a picture of any size and an 8-bit palette, under
// the rules of whoever reads the file (the player at 320 x 200, or the tools and other sizes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "flic/chunk_types.h"
#include "flic/flic_file.h"
#include "runtime/colour_types.h"

namespace quelmo {

// How a picture's pixels are stored, as the file stores them: one palette index a byte for an
// 8-bit FLIC; a little-endian 16-bit word of RGB 5-5-5 (top bit unused) or 5-6-5; or three bytes
// blue, green, red. Deeper pictures are kept in this layout, so decoders move their pixels as
// bytes.
enum class PixelFormat : std::uint8_t { Indexed8, Rgb555, Rgb565, Bgr24 };

constexpr std::size_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed8:
      break;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565:
      return 2;
    case PixelFormat::Bgr24:
      return 3;
  }
  return 1;
}

// Bits a pixel as a FLIC header's depth field gives them (8, 15, 16, 24).
constexpr unsigned DepthOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed8:
      break;
    case PixelFormat::Rgb555:
      return 15;
    case PixelFormat::Rgb565:
      return 16;
    case PixelFormat::Bgr24:
      return 24;
  }
  return 8;
}

// A pixel as stored, read as one number: the 16-bit word of a 15 or 16-bit pixel (the top bit of
// a 15-bit one kept as stored), or blue | green << 8 | red << 16 for 24 bits; the index for
// 8 bits. These are the bytes of ffmpeg's rgb555le, rgb565le and bgr24, for exact comparison.
constexpr std::uint32_t RawPixel(PixelFormat format, const std::uint8_t* pixel) {
  switch (format) {
    case PixelFormat::Indexed8:
      break;
    case PixelFormat::Rgb555:
    case PixelFormat::Rgb565:
      return static_cast<std::uint32_t>(pixel[0] | pixel[1] << 8);
    case PixelFormat::Bgr24:
      return static_cast<std::uint32_t>(pixel[0] | pixel[1] << 8 | pixel[2] << 16);
  }
  return pixel[0];
}

// A 5 or 6-bit channel as an 8-bit one: its top bits repeat below (v << 3 | v >> 2 for 5 bits,
// v << 2 | v >> 4 for 6), so 0 stays 0 and the highest value becomes 255, as ffmpeg's rgb24
// output gives it.
constexpr std::uint8_t ExpandFiveBit(unsigned value) {
  value &= 0x1F;
  return static_cast<std::uint8_t>(value << 3 | value >> 2);
}
constexpr std::uint8_t ExpandSixBitChannel(unsigned value) {
  value &= 0x3F;
  return static_cast<std::uint8_t>(value << 2 | value >> 4);
}

// A true-colour pixel (not an 8-bit index, which needs its palette) as exact 8-bit RGB.
constexpr Rgb8 PixelRgb8(PixelFormat format, const std::uint8_t* pixel) {
  const std::uint32_t raw = RawPixel(format, pixel);
  switch (format) {
    case PixelFormat::Indexed8:
      break;
    case PixelFormat::Rgb555:
      return {ExpandFiveBit(raw >> 10), ExpandFiveBit(raw >> 5), ExpandFiveBit(raw)};
    case PixelFormat::Rgb565:
      return {ExpandFiveBit(raw >> 11), ExpandSixBitChannel(raw >> 5), ExpandFiveBit(raw)};
    case PixelFormat::Bgr24:
      return {pixel[2], pixel[1], pixel[0]};
  }
  return {};
}

// A picture of any size, row after row: pixel (x, y) at (y * width + x) * BytesPerPixel(format).
struct PictureView {
  std::span<std::uint8_t> pixels;  // width * height pixels of BytesPerPixel(format) bytes
  std::size_t width = 0;
  std::size_t height = 0;
  PixelFormat format = PixelFormat::Indexed8;
};

// How a BYTE_RUN row ends: after as many packets as its leading count byte says (the player at
// 320 x 200, as the format's first readers did), or once its packets have covered the width (the
// count byte skipped: wide pictures need more packets than it can count, and real files leave it
// wrong).
enum class ByteRunRowEnd : std::uint8_t { PacketCount, Width };

// What a frame's decoding does where files differ from the format.
struct DecodeRules {
  ByteRunRowEnd byteRunRows = ByteRunRowEnd::Width;
  // A chunk of a type the player does not know ends the frame as damaged (the chunks before it
  // applied); otherwise it is skipped and counted, and so is a chunk of a type that the picture's
  // depth lacks, except a deep-colour chunk in an 8-bit picture, which ends the frame.
  bool stopAtUnknownChunk = false;
  // A FLI_COPY too short for the picture fills what its data covers; otherwise it is left out.
  bool partialCopy = false;
};
// The player's rules for the 320 x 200 pictures it was made for, ...
inline constexpr DecodeRules kPlayerRules{ByteRunRowEnd::PacketCount, true, true};
// ... and the tools', which every other size plays by too.
inline constexpr DecodeRules kToolRules{ByteRunRowEnd::Width, false, false};

// The pure decoders: `data` is one chunk's data. They read nothing outside `data` and write
// nothing outside `picture`: runs are clipped to its last pixel, not to their row. A view whose
// pixels are fewer than its size says is an empty picture. The 8-bit ones read bytes: over a
// deeper picture, BYTE_RUN runs over each row's bytes (2 or 3 a pixel), as such files store it.
void DecodeByteRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd);
void DecodeDeltaFli(std::span<const std::uint8_t> data, PictureView picture);
void DecodeDeltaFlc(std::span<const std::uint8_t> data, PictureView picture);
// Deeper pictures' run-length and line-coded delta (types 25 and 27, and 7 in deeper files),
// counted in pixels of the picture's format; nothing on an 8-bit picture.
void DecodePixelRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd);
void DecodePixelDelta(std::span<const std::uint8_t> data, PictureView picture);

// What decoding one frame did besides its pixels.
struct FrameOutcome {
  ColourSet writtenColours;  // the palette indices its palette chunks wrote
  bool damaged = false;      // under stopAtUnknownChunk: a chunk of unknown type ended it, ...
  std::uint16_t damagingChunk = 0;  // ... this one
  // Otherwise: the chunks of unknown type (or of a type its depth lacks) it skipped, and the
  // deep-colour chunk type (0: none) that ended an 8-bit frame.
  std::size_t skippedChunks = 0;
  std::uint16_t deepColourChunk = 0;
};

// Applies the chunks of one frame, in file order, to `picture` and `palette`, whose colours are
// exact: COLOR_256 as stored, COLOR_64 expanded to 8 bits. A deeper picture has no palette: its
// palette chunks are passed over. Each chunk's decoder reads only its own
// data (up to its stored size, or to the frame's end where the size runs past it).
FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                         PictureView picture, Rgb8Table& palette, const DecodeRules& rules);

// One chunk of a frame as the walk over the frame finds it.
struct ChunkInFrame {
  std::uint16_t type = 0;
  std::uint32_t storedSize = 0;
  std::span<const std::uint8_t> data;  // from behind its header to its stored end (or frame end)
  std::uint64_t overrun = 0;           // bytes its stored size reaches past the frame's end
};

// Walks the chunks of a frame in file order, `chunkCount` read as a signed 16-bit number: the
// size field alone moves the walk on; a chunk of size 0 (which cannot move it) or one that
// reaches the frame's end is the last. A size of 1 to 5 leaves a chunk no data. `visit` returns
// false to stop.
template <class Visit>
void ForEachChunk(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                  Visit&& visit) {
  const auto count = static_cast<std::int16_t>(chunkCount);
  std::size_t chunkStart = 0;
  for (int chunk = 0; chunk < count; ++chunk) {
    const std::size_t remaining = frameData.size() - chunkStart;
    if (remaining < 6) break;
    const std::uint8_t* at = frameData.data() + chunkStart;
    ChunkInFrame found;
    found.storedSize = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                       static_cast<std::uint32_t>(at[2]) << 16 |
                       static_cast<std::uint32_t>(at[3]) << 24;
    found.type = static_cast<std::uint16_t>(at[4] | at[5] << 8);
    if (found.storedSize > remaining) {
      found.overrun = found.storedSize - remaining;
      found.data = frameData.subspan(chunkStart + 6);
    } else if (found.storedSize == 0) {
      // The last chunk the walk reaches: it may read on to the frame's end, once.
      found.data = frameData.subspan(chunkStart + 6);
    } else if (found.storedSize >= 6) {
      found.data = frameData.subspan(chunkStart + 6, found.storedSize - 6);
    }
    if (!visit(found)) break;
    if (found.storedSize == 0 || found.storedSize >= remaining) break;
    chunkStart += found.storedSize;
  }
}

}  // namespace quelmo

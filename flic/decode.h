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

// How a picture's pixels are stored: one palette index a byte for every 8-bit FLIC; the deep-colour
// formats of 15, 16 and 24 bits would take their place here.
enum class PixelFormat : std::uint8_t { Indexed8 };

constexpr std::size_t BytesPerPixel(PixelFormat format) {
  switch (format) {
    case PixelFormat::Indexed8:
      break;
  }
  return 1;
}

// A picture of any size, row after row: pixel (x, y) at (y * width + x) * BytesPerPixel(format).
struct PictureView {
  std::span<std::uint8_t> pixels;  // width * height pixels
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
  // applied); otherwise it is skipped and counted, and a deep-colour chunk ends the frame.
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
// pixels are fewer than its size says is an empty picture.
void DecodeByteRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd);
void DecodeDeltaFli(std::span<const std::uint8_t> data, PictureView picture);
void DecodeDeltaFlc(std::span<const std::uint8_t> data, PictureView picture);

// What decoding one frame did besides its pixels.
struct FrameOutcome {
  ColourSet writtenColours;  // the palette indices its palette chunks wrote
  bool damaged = false;      // under stopAtUnknownChunk: a chunk of unknown type ended it, ...
  std::uint16_t damagingChunk = 0;  // ... this one
  // Otherwise: the chunks of unknown type it skipped, and the deep-colour chunk type (0: none)
  // that ended the frame.
  std::size_t skippedChunks = 0;
  std::uint16_t deepColourChunk = 0;
};

// Applies the chunks of one frame, in file order, to `picture` and `palette`, whose colours are
// exact: COLOR_256 as stored, COLOR_64 expanded to 8 bits. Each chunk's decoder reads only its own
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

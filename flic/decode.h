// Frame decoding: chunks of one frame onto the picture and the palette (the player's 320 x 200
// picture, or a picture of any size for the tools).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "flic/flic_file.h"
#include "runtime/colour_types.h"

namespace quelmo {

// Chunk types.
enum ChunkType : std::uint16_t {
  kChunkColor256 = 4,
  kChunkDeltaFlc = 7,
  kChunkColor64 = 11,
  kChunkDeltaFli = 12,
  kChunkBlack = 13,
  kChunkByteRun = 15,
  kChunkFliCopy = 16,
  kChunkPostageStamp = 18,
  // Pixels of 15, 16 or 24 bits (deep-colour FLICs), which an 8-bit picture cannot hold.
  kChunkDeepByteRun = 25,
  kChunkDeepCopy = 26,
  kChunkDeepDelta = 27,
};

// The chunk type's name in the FLIC format ("BYTE_RUN"), or "TYPE_<number>" for one it lacks.
std::string ChunkTypeName(std::uint16_t type);
bool IsDeepColourChunk(std::uint16_t type);

// A picture of any size, row after row: pixel (x, y) at y * width + x.
struct PictureView {
  std::span<std::uint8_t> pixels;  // width * height
  std::size_t width = 0;
  std::size_t height = 0;
};

// The pure decoders: `data` is one chunk's data, `pixels` the 320 x 200 picture. They read nothing
// outside `data` and write nothing outside `pixels`.
void DecodeByteRun(std::span<const std::uint8_t> data,
                   std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFli(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFlc(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);
// The same onto a picture of any size: rows of `picture.width`, runs clipped to its last pixel.
// A BYTE_RUN row here ends when its packets have covered the width; its count byte is skipped.
void DecodeByteRun(std::span<const std::uint8_t> data, PictureView picture);
void DecodeDeltaFli(std::span<const std::uint8_t> data, PictureView picture);
void DecodeDeltaFlc(std::span<const std::uint8_t> data, PictureView picture);

// What decoding one frame did besides its pixels.
struct FrameOutcome {
  ColourSet writtenColours;  // the Palette indices its palette chunks wrote
  bool damaged = false;      // a chunk of unknown type ended it, the chunks before it applied
  // DecodeFrameOnto only: the chunks of unknown type it skipped, and the deep-colour chunk
  // type (0: none) that ended the frame.
  std::size_t skippedChunks = 0;
  std::uint16_t deepColourChunk = 0;
};

// Applies the chunks of one frame, in file order, to `picture` (the 64000 pixels of a FrameImage;
// empty or shorter: palette chunks only) and Palette. Each chunk's decoder reads only its own data
// (up to its stored size, or to the frame's end where the size runs past it).
FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, FrameHeader header,
                         std::span<std::uint8_t> picture);

// The tools' form: the chunks of one frame onto `picture` (any size) and `palette`, whose colours
// are exact: COLOR_256 as stored, COLOR_64 expanded to 8 bits. A chunk of a
// type the format lacks (a thumbnail of another program, say) is skipped; a deep-colour chunk
// ends the frame. A FLI_COPY fills the picture only when it holds the whole picture.
FrameOutcome DecodeFrameOnto(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                             PictureView picture, Rgb8Table& palette);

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

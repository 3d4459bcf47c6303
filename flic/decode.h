// Frame decoding: chunks of one frame onto the 320 x 200 picture and the palette.
#pragma once

#include <cstdint>
#include <span>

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
};

// The decoding context the play loop sets before the first frame.
extern std::span<std::uint8_t> FramePixels;  // 64000 pixels of the playing file's FrameImage

// The pure decoders: `data` is one chunk's data, `pixels` the 320 x 200 picture. They read nothing
// outside `data` and write nothing outside `pixels`.
void DecodeByteRun(std::span<const std::uint8_t> data,
                   std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFli(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFlc(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);

// What decoding one frame did besides its pixels.
struct FrameOutcome {
  ColourSet writtenColours;  // the Palette indices its palette chunks wrote
  bool damaged = false;      // a chunk of unknown type ended it, the chunks before it applied
};

// Applies the chunks of one frame, in file order, to FramePixels and Palette.
FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, FrameHeader header);

}  // namespace quelmo

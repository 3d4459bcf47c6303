// Frame decoding: chunks of one frame onto the 320 x 200 picture and the palette.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "flic/flic_file.h"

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
extern FlicFile* CurrentFlic;
extern std::span<std::uint8_t> FramePixels;  // 64000 pixels of CurrentFlic's FrameImage

// The pure decoders: `data` is one chunk's data, `pixels` the 320 x 200 picture. They read nothing
// outside `data` and write nothing outside `pixels`.
void DecodeByteRun(std::span<const std::uint8_t> data,
                   std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFli(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);
void DecodeDeltaFlc(std::span<const std::uint8_t> data,
                    std::span<std::uint8_t, kFramePixelCount> pixels);

// Applies the chunks of one frame, in file order, to FramePixels, Palette and the colour
// registers. An unknown chunk type stops the program with "bad frame in " and the name.
void DecodeFrame(std::span<const std::uint8_t> frameData, FrameHeader header);

// What a damaged frame gets: leaves graphics and ends the program (exit code 0) with `message`
// and the file's name on the text screen, and "frame N is damaged" on standard error (N counts
// the frames from 1). `flic` may be null when no file is being played.
[[noreturn]] void StopForDamagedFrame(std::string_view message, const FlicFile* flic,
                                      std::size_t frameNumber);

}  // namespace quelmo

// A FLIC writer of the project's own: whole animations (FLC or FLI) from indexed pictures, the
// chunk encoders on their own, and a raw builder for hand-made (also deliberately damaged) files.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/flic_bytes.h"
#include "flic/flic_file.h"
#include "runtime/colour_types.h"

namespace quelmo {

using PictureColours = PaletteTable;  // 6-bit components

// One picture of an animation: its palette indices and the colours in force for it.
struct FlicPicture {
  Bytes pixels;  // width x height indices (320 x 200 unless the encoding says), row after row
  PictureColours palette{};
};

enum class FlicFormat {
  Fli,  // COLOR_64 palettes, DELTA_FLI byte-oriented deltas, speed in 1/70 s
  Flc,  // COLOR_256 palettes, DELTA_FLC word-oriented deltas, speed in milliseconds
};

struct FlicEncodeOptions {
  FlicFormat format = FlicFormat::Flc;
  std::uint32_t speed = 70;
  bool ringFrame = true;   // a last frame that turns the last picture back into the first
  int width = kFlicWidth;  // of every picture
  int height = kFlicHeight;
};

// Encodes `pictures` (at least one): the first frame carries the whole palette and a BYTE_RUN
// picture; each later frame carries the palette entries and the pixels that changed, as a delta
// (or a BYTE_RUN when that is smaller, or at an odd width in an FLC). Unchanged frames have no
// chunks. Throws std::invalid_argument for a picture that is not of the options' size,
// std::length_error when a frame's chunks would not fit the player's 65534-byte frame buffer.
Bytes EncodeFlic(std::span<const FlicPicture> pictures, const FlicEncodeOptions& options = {});

// An FLC of `pictures` pictures of width x height, picture k all of colour k + 1, with a ring
// frame: a small fixture of any size.
Bytes PlainColourFlc(int width, int height, int pictures);

// Chunk data (without the 6-byte chunk header) for one chunk of each kind. `before` is the
// picture the delta applies to. A delta of two equal pictures is empty (no rows, no lines).
// Pictures are `width` x `height` (DELTA_FLC: an even width).
Bytes EncodeByteRun(std::span<const std::uint8_t> pixels, int width = kFlicWidth,
                    int height = kFlicHeight);
Bytes EncodeDeltaFli(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                     int width = kFlicWidth, int height = kFlicHeight);
Bytes EncodeDeltaFlc(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                     int width = kFlicWidth, int height = kFlicHeight);
// The entries of `after` that differ from `before` (all 256 when `before` is empty), with 8-bit
// components for COLOR_256 (`eightBit`) or 6-bit ones for COLOR_64. Empty when nothing differs.
Bytes EncodePaletteChunk(const std::optional<PictureColours>& before, const PictureColours& after,
                         bool eightBit);

// A chunk as it stands in a file: 32-bit size (6 + data, or `declaredSize`), 16-bit type, data.
struct RawChunk {
  std::uint16_t type = 0;
  Bytes data;
  std::optional<std::uint32_t> declaredSize;
};

// A frame as it stands in a file: 16-byte header, chunks, then `trailing` bytes.
struct RawFrame {
  std::vector<RawChunk> chunks;
  std::uint16_t magic = kFrameMagic;
  std::optional<std::uint16_t> declaredChunkCount;  // chunks.size() unless set
  std::optional<std::uint32_t> declaredSize;        // the real length unless set
  Bytes trailing;
};

// The 128-byte file header; unset fields take the values the frames give.
struct RawFlicHeader {
  std::uint16_t magic = kFlcMagic;
  std::optional<std::uint16_t> frameCount;  // frames.size() (the ring frame included) unless set
  std::uint16_t width = kFlicWidth;
  std::uint16_t height = kFlicHeight;
  std::uint32_t speed = 70;
  std::optional<std::uint32_t> firstFrameOffset;  // FLC: 128 + prefix length unless set
  std::optional<std::uint32_t> declaredSize;      // the real file length unless set
};

// Lays out a whole file: header, `prefix` (bytes between the header and the first frame), frames.
Bytes BuildRawFlic(const RawFlicHeader& header, std::span<const RawFrame> frames,
                   std::span<const std::uint8_t> prefix = {});

// Frame data as ReadFrameData delivers it (chunks only, no frame header), for decoder tests.
Bytes RawFrameData(const RawFrame& frame);

// Writes `bytes` to `path`; false when that fails.
bool WriteBytesToFile(const std::string& path, std::span<const std::uint8_t> bytes);

}  // namespace quelmo

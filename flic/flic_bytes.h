// FLIC file bytes laid out field by field: little-endian words, chunks, frames and the 128-byte
// file header. The encoder writes its files with these, and tests build their fixtures (damaged
// ones too, through the declared sizes and counts) with the same layout.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "flic/decode.h"
#include "flic/flic_file.h"

namespace quelmo {

using Bytes = std::vector<std::uint8_t>;

inline void SetWord(Bytes& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void SetDoubleWord(Bytes& bytes, std::size_t at, std::uint32_t value) {
  SetWord(bytes, at, static_cast<std::uint16_t>(value));
  SetWord(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

inline void AppendWord(Bytes& bytes, std::uint16_t value) {
  bytes.resize(bytes.size() + 2);
  SetWord(bytes, bytes.size() - 2, value);
}

inline void AppendDoubleWord(Bytes& bytes, std::uint32_t value) {
  bytes.resize(bytes.size() + 4);
  SetDoubleWord(bytes, bytes.size() - 4, value);
}

// Appends a chunk: its 32-bit size (6 + the data, or `declaredSize`), its type, its data.
inline void AppendChunk(Bytes& out, std::uint16_t type, const Bytes& data = {},
                        std::optional<std::uint32_t> declaredSize = std::nullopt) {
  AppendDoubleWord(out, declaredSize.value_or(static_cast<std::uint32_t>(6 + data.size())));
  AppendWord(out, type);
  out.insert(out.end(), data.begin(), data.end());
}

// Appends a frame: the 16-byte header (size 16 + the chunks' bytes, or `declaredSize`; magic;
// chunk count; eight reserved zero bytes), then `chunks`, already laid out.
inline void AppendFrame(Bytes& file, std::uint16_t chunkCount, const Bytes& chunks,
                        std::uint16_t magic = kFrameMagic,
                        std::optional<std::uint32_t> declaredSize = std::nullopt) {
  AppendDoubleWord(
      file, declaredSize.value_or(static_cast<std::uint32_t>(kFrameHeaderBytes + chunks.size())));
  AppendWord(file, magic);
  AppendWord(file, chunkCount);
  file.insert(file.end(), 8, 0);
  file.insert(file.end(), chunks.begin(), chunks.end());
}

// A 128-byte file header: magic, frame count, size, 8 bits per pixel and the first frame's
// offset; every other field zero.
inline Bytes FlicHeaderBytes(std::uint16_t magic, std::uint16_t frameCount,
                             std::uint16_t width = kFlicWidth, std::uint16_t height = kFlicHeight,
                             std::uint32_t firstFrameOffset = kFlicHeaderBytes) {
  Bytes bytes(kFlicHeaderBytes, 0);
  SetWord(bytes, 4, magic);
  SetWord(bytes, 6, frameCount);
  SetWord(bytes, 8, width);
  SetWord(bytes, 10, height);
  SetWord(bytes, 12, 8);
  SetDoubleWord(bytes, 80, firstFrameOffset);
  return bytes;
}

// A well-formed 320 x 200 FLI of `frames` frames, each a single BLACK chunk.
inline Bytes BlackFli(std::uint16_t frames = 1) {
  Bytes file = FlicHeaderBytes(kFliMagic, frames);
  Bytes chunk;
  AppendChunk(chunk, kChunkBlack);
  for (int i = 0; i < frames; ++i) AppendFrame(file, 1, chunk);
  return file;
}

}  // namespace quelmo

// Minimal FLIC file images for tests: a 128-byte header and frames made of raw chunks.
#pragma once

#include <cstdint>
#include <vector>

namespace quelmo::testing {

inline void PutWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<std::uint8_t>(value);
  bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

inline void PutDoubleWord(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
  PutWord(bytes, at, static_cast<std::uint16_t>(value));
  PutWord(bytes, at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A 128-byte file header.
inline std::vector<std::uint8_t> FlicHeaderBytes(std::uint16_t magic, std::uint16_t frameCount,
                                                 std::uint16_t width = 320,
                                                 std::uint16_t height = 200,
                                                 std::uint32_t firstFrameOffset = 128) {
  std::vector<std::uint8_t> bytes(128, 0);
  PutWord(bytes, 4, magic);
  PutWord(bytes, 6, frameCount);
  PutWord(bytes, 8, width);
  PutWord(bytes, 10, height);
  PutWord(bytes, 12, 8);
  PutDoubleWord(bytes, 80, firstFrameOffset);
  return bytes;
}

// Appends a chunk of `type` with `data` to `frame`.
inline void AppendChunk(std::vector<std::uint8_t>& frame, std::uint16_t type,
                        const std::vector<std::uint8_t>& data = {}) {
  std::size_t at = frame.size();
  frame.resize(at + 6);
  PutDoubleWord(frame, at, static_cast<std::uint32_t>(6 + data.size()));
  PutWord(frame, at + 4, type);
  frame.insert(frame.end(), data.begin(), data.end());
}

// Appends a frame (16-byte header, then `chunks`, the chunk bytes already laid out) to `file`.
inline void AppendFrame(std::vector<std::uint8_t>& file, std::uint16_t chunkCount,
                        const std::vector<std::uint8_t>& chunks, std::uint16_t magic = 0xF1FA) {
  std::size_t at = file.size();
  file.resize(at + 16, 0);
  PutDoubleWord(file, at, static_cast<std::uint32_t>(16 + chunks.size()));
  PutWord(file, at + 4, magic);
  PutWord(file, at + 6, chunkCount);
  file.insert(file.end(), chunks.begin(), chunks.end());
}

// A well-formed 320 x 200 FLI of `frames` frames, each a single BLACK chunk.
inline std::vector<std::uint8_t> BlackFli(std::uint16_t frames = 1) {
  std::vector<std::uint8_t> file = FlicHeaderBytes(0xAF11, frames);
  std::vector<std::uint8_t> chunk;
  AppendChunk(chunk, 13);
  for (int i = 0; i < frames; ++i) AppendFrame(file, 1, chunk);
  return file;
}

}  // namespace quelmo::testing

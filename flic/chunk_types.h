// The chunk types of the FLIC format in one table: what each carries and which files know it.
// The decoder, the inspection behind --info and the writers all read it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

enum ChunkType : std::uint16_t {
  kChunkColor256 = 4,
  kChunkDeltaFlc = 7,
  kChunkColor64 = 11,
  kChunkDeltaFli = 12,
  kChunkBlack = 13,
  kChunkByteRun = 15,
  kChunkFliCopy = 16,
  kChunkPostageStamp = 18,
  // Pixels of 15, 16 or 24 bits (deep-colour FLICs).
  kChunkDeepByteRun = 25,
  kChunkDeepCopy = 26,
  kChunkDeepDelta = 27,
};

// What a chunk's data is, and so which decoder takes it.
enum class ChunkContent : std::uint8_t {
  Colours8Bit,  // palette packets with 8-bit components
  Colours6Bit,  // palette packets with 6-bit components
  WordDelta,    // changed lines in packets of pixel pairs (in a deeper file: of pixels)
  ByteDelta,    // changed rows in packets of pixels
  Black,        // every pixel 0
  ByteRun,      // the whole picture, run-length coded by rows of bytes
  Copy,         // the whole picture, uncompressed
  Thumbnail,    // a small picture for file browsers, not shown
  PixelRun,     // the whole picture, run-length coded by rows of 15, 16 or 24-bit pixels
};

// Which files a chunk type belongs to (it is read in either 8-bit kind all the same). In a file
// of 15, 16 or 24 bits a pixel, a type without kFormDeepColour is skipped; in an 8-bit one, a
// type of deeper files alone ends the frame.
enum ChunkForms : std::uint8_t {
  kFormFli = 1,
  kFormFlc = 2,
  kFormDeepColour = 4,
};

struct ChunkTypeRow {
  std::uint16_t type;
  std::string_view name;  // as the format names it
  ChunkContent content;
  std::uint8_t forms;  // ChunkForms
  // One of the eight types the player decodes at 320 x 200; it stops at any other.
  bool knownToPlayer;
};

inline constexpr std::array<ChunkTypeRow, 11> kChunkTypes{{
    {kChunkColor256, "COLOR_256", ChunkContent::Colours8Bit, kFormFlc | kFormDeepColour, true},
    {kChunkDeltaFlc, "DELTA_FLC", ChunkContent::WordDelta, kFormFlc | kFormDeepColour, true},
    {kChunkColor64, "COLOR_64", ChunkContent::Colours6Bit, kFormFli | kFormDeepColour, true},
    {kChunkDeltaFli, "DELTA_FLI", ChunkContent::ByteDelta, kFormFli, true},
    {kChunkBlack, "BLACK", ChunkContent::Black, kFormFli | kFormFlc | kFormDeepColour, true},
    {kChunkByteRun, "BYTE_RUN", ChunkContent::ByteRun, kFormFli | kFormFlc | kFormDeepColour, true},
    {kChunkFliCopy, "FLI_COPY", ChunkContent::Copy, kFormFli | kFormFlc | kFormDeepColour, true},
    {kChunkPostageStamp, "PSTAMP", ChunkContent::Thumbnail, kFormFlc | kFormDeepColour, true},
    {kChunkDeepByteRun, "DTA_BRUN", ChunkContent::PixelRun, kFormDeepColour, false},
    {kChunkDeepCopy, "DTA_COPY", ChunkContent::Copy, kFormDeepColour, false},
    {kChunkDeepDelta, "DTA_LC", ChunkContent::WordDelta, kFormDeepColour, false},
}};

// Every type the format has is below 32: a table by type finds a chunk's row in one step, as the
// decoder does for every chunk.
inline constexpr std::size_t kChunkTypeLimit = 32;
inline constexpr std::array<const ChunkTypeRow*, kChunkTypeLimit> kChunkTypeRows = [] {
  std::array<const ChunkTypeRow*, kChunkTypeLimit> rows{};
  for (const ChunkTypeRow& row : kChunkTypes) rows[row.type] = &row;
  return rows;
}();

// The row of `type`, or nothing for a type the format lacks.
constexpr const ChunkTypeRow* FindChunkType(std::uint16_t type) {
  return type < kChunkTypeLimit ? kChunkTypeRows[type] : nullptr;
}

// The chunk type's name in the FLIC format ("BYTE_RUN"), or "TYPE_<number>" for one it lacks.
std::string ChunkTypeName(std::uint16_t type);
// A type of deeper files alone (25, 26, 27).
bool IsDeepColourChunk(std::uint16_t type);

}  // namespace quelmo

#include "flic/decode.h"

#include <algorithm>
#include <cstring>

#include "flic/byte_reader.h"
#include "flic/palette.h"

namespace quelmo {

std::span<std::uint8_t> FramePixels;

namespace {

using Picture = std::span<std::uint8_t, kFramePixelCount>;

constexpr std::uint64_t kPictureEnd = kFramePixelCount;
constexpr std::uint64_t kRowBytes = kFlicWidth;
constexpr std::uint64_t kRowCount = kFlicHeight;

// Block copies and fills for the short runs that deltas are made of: a few unaligned 8- or
// 16-byte moves, the last one overlapping the one before, instead of the string instructions
// the compiler picks for a variable length (which cost more to start than the run takes).
[[gnu::always_inline]] inline void CopyBytes(std::uint8_t* out, const std::uint8_t* in,
                                             std::size_t count) {
  if (count >= 16) {
    if (count > 128) {
      std::memcpy(out, in, count);
      return;
    }
    for (std::size_t i = 0; i + 16 < count; i += 16) std::memcpy(out + i, in + i, 16);
    std::memcpy(out + count - 16, in + count - 16, 16);
  } else if (count >= 8) {
    std::memcpy(out, in, 8);
    std::memcpy(out + count - 8, in + count - 8, 8);
  } else if (count >= 4) {
    std::memcpy(out, in, 4);
    std::memcpy(out + count - 4, in + count - 4, 4);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = in[i];
  }
}

// Fills `count` bytes with the pixel pair first, second repeated; `count` must be even unless
// the two are the same, so that every store starts in step with the pair.
[[gnu::always_inline]] inline void FillPairs(std::uint8_t* out, std::size_t count,
                                             std::uint8_t first, std::uint8_t second) {
  if (count >= 8) {
    const std::uint8_t pattern[8] = {first, second, first, second, first, second, first, second};
    std::size_t i = 0;
    for (; i + 8 < count; i += 8) std::memcpy(out + i, pattern, 8);
    std::memcpy(out + count - 8, pattern, 8);
  } else {
    for (std::size_t i = 0; i < count; ++i) out[i] = (i & 1) == 0 ? first : second;
  }
}

// The run writers take a linear position (320 * row + column, never negative) and drop whatever
// would land past the picture's last pixel: runs are not clipped to their row, only to the
// picture.
std::size_t RoomFrom(std::uint64_t at, std::size_t count) {
  if (at >= kPictureEnd) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, kPictureEnd - at));
}

[[gnu::always_inline]] inline void FillRun(Picture pixels, std::uint64_t at, std::size_t count,
                                           std::uint8_t value) {
  if (std::size_t room = RoomFrom(at, count)) {
    FillPairs(pixels.data() + at, room, value, value);
  }
}

[[gnu::always_inline]] inline void CopyRun(Picture pixels, std::uint64_t at,
                                           std::span<const std::uint8_t> bytes) {
  if (std::size_t room = RoomFrom(at, bytes.size()))
    CopyBytes(pixels.data() + at, bytes.data(), room);
}

// `words` copies of the pixel pair first, second side by side.
[[gnu::always_inline]] inline void FillWordRun(Picture pixels, std::uint64_t at, std::size_t words,
                                               std::uint8_t first, std::uint8_t second) {
  std::size_t room = RoomFrom(at, 2 * words);
  if (room == 0) return;
  std::uint8_t* out = pixels.data() + at;
  FillPairs(out, room & ~std::size_t{1}, first, second);
  // Clipped at the picture's end after the first pixel of a pair.
  if (room % 2 != 0) out[room - 1] = first;
}

std::uint64_t RowStart(std::uint64_t row) {
  return row * kRowBytes;
}

bool HavePicture() {
  return FramePixels.size() >= kFramePixelCount;
}

// The packets of one delta row, from linear position `at`, in units of one pixel (byte deltas)
// or of a pixel pair (word deltas): a column skip, then a literal of s units or a repeat of -s
// units. False when the data ran out, which ends the chunk.
template <std::size_t kUnit>
[[gnu::always_inline]] inline bool DecodeDeltaPackets(ByteReader& in, Picture pixels,
                                                      std::uint64_t at, std::uint32_t packets) {
  for (std::uint32_t packet = 0; packet < packets; ++packet) {
    std::uint8_t skip = 0;
    std::uint8_t size = 0;
    if (!in.ReadByte(skip) || !in.ReadByte(size)) return false;
    at += skip;
    const auto signedSize = static_cast<std::int8_t>(size);
    if (signedSize >= 0) {
      const std::size_t wanted = kUnit * static_cast<std::size_t>(signedSize);
      std::span<const std::uint8_t> literal = in.Take(wanted);
      CopyRun(pixels, at, literal);
      if (literal.size() < wanted) return false;
      at += wanted;
    } else {
      const auto repeats = static_cast<std::size_t>(-signedSize);
      std::uint8_t first = 0;
      std::uint8_t second = 0;
      if (!in.ReadByte(first)) return false;
      if constexpr (kUnit == 1) {
        FillRun(pixels, at, repeats, first);
      } else {
        if (!in.ReadByte(second)) return false;
        FillWordRun(pixels, at, repeats, first, second);
      }
      at += kUnit * repeats;
    }
  }
  return true;
}
Picture CurrentPicture() {
  return Picture(FramePixels.data(), kFramePixelCount);
}

// Applies one chunk to FramePixels or Palette; false for a type the format does not have.
bool ApplyChunk(std::uint16_t type, std::span<const std::uint8_t> data, FrameOutcome& outcome) {
  // Pixel chunks have nowhere to go unless FramePixels holds a whole picture.
  const bool havePicture = HavePicture();
  switch (type) {
    case kChunkColor256:
      outcome.writtenColours |= DecodePaletteChunk(data, true);
      break;
    case kChunkColor64:
      outcome.writtenColours |= DecodePaletteChunk(data, false);
      break;
    case kChunkPostageStamp:
      break;
    case kChunkDeltaFlc:
      if (havePicture) DecodeDeltaFlc(data, CurrentPicture());
      break;
    case kChunkDeltaFli:
      if (havePicture) DecodeDeltaFli(data, CurrentPicture());
      break;
    case kChunkBlack:
      if (havePicture) std::memset(FramePixels.data(), 0, kFramePixelCount);
      break;
    case kChunkByteRun:
      if (havePicture) DecodeByteRun(data, CurrentPicture());
      break;
    case kChunkFliCopy:
      // A copy chunk cut short fills only as much of the picture as its data covers.
      if (havePicture) {
        std::memcpy(FramePixels.data(), data.data(), std::min(data.size(), kFramePixelCount));
      }
      break;
    default:
      return false;
  }
  return true;
}

}  // namespace

void DecodeByteRun(std::span<const std::uint8_t> data, Picture pixels) {
  ByteReader in(data);
  for (std::uint64_t row = 0; row < kRowCount; ++row) {
    std::uint8_t packets = 0;
    if (!in.ReadByte(packets)) return;
    std::uint64_t at = RowStart(row);
    for (int packet = 0; packet < packets; ++packet) {
      std::uint8_t count = 0;
      if (!in.ReadByte(count)) return;
      if (count < 0x80) {
        std::uint8_t value = 0;
        if (!in.ReadByte(value)) return;
        FillRun(pixels, at, count, value);
        at += count;
      } else {
        const std::size_t wanted = 256u - count;
        std::span<const std::uint8_t> literal = in.Take(wanted);
        CopyRun(pixels, at, literal);
        if (literal.size() < wanted) return;
        at += wanted;
      }
    }
  }
}

void DecodeDeltaFli(std::span<const std::uint8_t> data, Picture pixels) {
  ByteReader in(data);
  std::uint16_t firstRow = 0;
  std::uint16_t rowCount = 0;
  if (!in.ReadWord(firstRow) || !in.ReadWord(rowCount)) return;
  for (std::uint64_t row = firstRow; row < std::uint64_t{firstRow} + rowCount; ++row) {
    // Rows only grow: once below the picture, nothing more of this chunk can land in it.
    if (row >= kRowCount) return;
    std::uint8_t packets = 0;
    if (!in.ReadByte(packets)) return;
    if (!DecodeDeltaPackets<1>(in, pixels, RowStart(row), packets)) return;
  }
}

void DecodeDeltaFlc(std::span<const std::uint8_t> data, Picture pixels) {
  ByteReader in(data);
  std::uint16_t lineCount = 0;
  if (!in.ReadWord(lineCount)) return;
  std::uint64_t row = 0;
  for (std::uint32_t line = 0; line < lineCount; ++line) {
    std::uint16_t packets = 0;
    for (;;) {
      std::uint16_t opcode = 0;
      if (!in.ReadWord(opcode)) return;
      const unsigned kind = opcode >> 14;
      if (kind == 3) {
        // A row skip: the word's magnitude as a negative 16-bit number.
        row += 0x10000u - opcode;
        if (row >= kRowCount) return;
        continue;
      }
      if (kind == 2) {
        pixels[RowStart(row) + (kRowBytes - 1)] = static_cast<std::uint8_t>(opcode);
        if (!in.ReadWord(packets)) return;
        // Only a count may follow a last-pixel word; anything with bit 15 set is not one, and
        // the rest of the chunk cannot be read in step any more.
        if (packets & 0x8000) return;
        break;
      }
      packets = opcode;
      break;
    }
    if (!DecodeDeltaPackets<2>(in, pixels, RowStart(row), packets)) return;
    ++row;
    if (row >= kRowCount) return;
  }
}

FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, FrameHeader header) {
  FrameOutcome outcome;
  const auto chunkCount = static_cast<std::int16_t>(header.chunkCount);
  std::size_t chunkStart = 0;
  for (int chunk = 0; chunk < chunkCount; ++chunk) {
    ByteReader in(frameData.subspan(chunkStart));
    std::uint32_t size = 0;
    std::uint16_t type = 0;
    if (!in.ReadDoubleWord(size) || !in.ReadWord(type)) break;
    // Only the size field moves the walk on; a decoder may read up to the end of the frame.
    if (!ApplyChunk(type, frameData.subspan(chunkStart + 6), outcome)) {
      outcome.damaged = true;
      break;
    }
    // A chunk of size 0 keeps the walk on itself: every remaining count would apply this same
    // chunk again, and applying a chunk a second time changes nothing the first did not.
    if (size == 0) break;
    if (size >= frameData.size() - chunkStart) break;
    chunkStart += size;
  }
  return outcome;
}

}  // namespace quelmo

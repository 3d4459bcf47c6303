#include "flic/decode.h"

#include <algorithm>
#include <cstring>

#include "flic/byte_reader.h"
#include "flic/palette.h"

namespace quelmo {

namespace {

// Where the decoders write: a picture of any size.
struct Canvas {
  std::uint8_t* pixels;
  std::uint64_t width;
  std::uint64_t height;
  std::uint64_t pixelCount;  // width * height, which every run is clipped to
  std::uint64_t Width() const { return width; }
  std::uint64_t Height() const { return height; }
  std::uint64_t PixelCount() const { return pixelCount; }
};

Canvas CanvasOf(PictureView picture) {
  const std::uint64_t count = std::uint64_t{picture.width} * picture.height;
  // A view whose pixels are fewer than its size says is decoded as an empty picture.
  if (picture.pixels.size() < count) return {nullptr, 0, 0, 0};
  return {picture.pixels.data(), picture.width, picture.height, count};
}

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

// The run writers take a linear position (width * row + column, never negative) and drop
// whatever would land past the picture's last pixel: runs are not clipped to their row, only to
// the picture.
std::size_t RoomFrom(const Canvas& canvas, std::uint64_t at, std::size_t count) {
  if (at >= canvas.PixelCount()) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, canvas.PixelCount() - at));
}

[[gnu::always_inline]] inline void FillRun(const Canvas& canvas, std::uint64_t at,
                                           std::size_t count, std::uint8_t value) {
  if (std::size_t room = RoomFrom(canvas, at, count)) {
    FillPairs(canvas.pixels + at, room, value, value);
  }
}

[[gnu::always_inline]] inline void CopyRun(const Canvas& canvas, std::uint64_t at,
                                           std::span<const std::uint8_t> bytes) {
  if (std::size_t room = RoomFrom(canvas, at, bytes.size()))
    CopyBytes(canvas.pixels + at, bytes.data(), room);
}

// `words` copies of the pixel pair first, second side by side.
[[gnu::always_inline]] inline void FillWordRun(const Canvas& canvas, std::uint64_t at,
                                               std::size_t words, std::uint8_t first,
                                               std::uint8_t second) {
  std::size_t room = RoomFrom(canvas, at, 2 * words);
  if (room == 0) return;
  std::uint8_t* out = canvas.pixels + at;
  FillPairs(out, room & ~std::size_t{1}, first, second);
  // Clipped at the picture's end after the first pixel of a pair.
  if (room % 2 != 0) out[room - 1] = first;
}

// The packets of one delta row, from linear position `at`, in units of one pixel (byte deltas)
// or of a pixel pair (word deltas): a column skip, then a literal of s units or a repeat of -s
// units. False when the data ran out, which ends the chunk.
template <std::size_t kUnit>
[[gnu::always_inline]] inline bool DecodeDeltaPackets(ByteReader& in, const Canvas& canvas,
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
      CopyRun(canvas, at, literal);
      if (literal.size() < wanted) return false;
      at += wanted;
    } else {
      const auto repeats = static_cast<std::size_t>(-signedSize);
      std::uint8_t first = 0;
      std::uint8_t second = 0;
      if (!in.ReadByte(first)) return false;
      if constexpr (kUnit == 1) {
        FillRun(canvas, at, repeats, first);
      } else {
        if (!in.ReadByte(second)) return false;
        FillWordRun(canvas, at, repeats, first, second);
      }
      at += kUnit * repeats;
    }
  }
  return true;
}

void ByteRunOnto(std::span<const std::uint8_t> data, const Canvas& canvas, ByteRunRowEnd rowEnd) {
  ByteReader in(data);
  const bool byWidth = rowEnd == ByteRunRowEnd::Width;
  for (std::uint64_t row = 0; row < canvas.Height(); ++row) {
    std::uint8_t packets = 0;
    if (!in.ReadByte(packets)) return;
    const std::uint64_t rowStart = row * canvas.Width();
    std::uint64_t at = rowStart;
    for (int packet = 0; byWidth ? at - rowStart < canvas.Width() : packet < packets; ++packet) {
      std::uint8_t count = 0;
      if (!in.ReadByte(count)) return;
      if (count < 0x80) {
        std::uint8_t value = 0;
        if (!in.ReadByte(value)) return;
        FillRun(canvas, at, count, value);
        // A repeat of 0 pixels would not move a row that ends by its width on: a fault the row
        // cannot end in.
        if (count == 0 && byWidth) return;
        at += count;
      } else {
        const std::size_t wanted = 256u - count;
        std::span<const std::uint8_t> literal = in.Take(wanted);
        CopyRun(canvas, at, literal);
        if (literal.size() < wanted) return;
        at += wanted;
      }
    }
  }
}

void DeltaFliOnto(std::span<const std::uint8_t> data, const Canvas& canvas) {
  ByteReader in(data);
  std::uint16_t firstRow = 0;
  std::uint16_t rowCount = 0;
  if (!in.ReadWord(firstRow) || !in.ReadWord(rowCount)) return;
  for (std::uint64_t row = firstRow; row < std::uint64_t{firstRow} + rowCount; ++row) {
    // Rows only grow: once below the picture, nothing more of this chunk can land in it.
    if (row >= canvas.Height()) return;
    std::uint8_t packets = 0;
    if (!in.ReadByte(packets)) return;
    if (!DecodeDeltaPackets<1>(in, canvas, row * canvas.Width(), packets)) return;
  }
}

void DeltaFlcOnto(std::span<const std::uint8_t> data, const Canvas& canvas) {
  if (canvas.PixelCount() == 0) return;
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
        if (row >= canvas.Height()) return;
        continue;
      }
      if (kind == 2) {
        canvas.pixels[row * canvas.Width() + (canvas.Width() - 1)] =
            static_cast<std::uint8_t>(opcode);
        if (!in.ReadWord(packets)) return;
        // Only a count may follow a last-pixel word; anything with bit 15 set is not one, and
        // the rest of the chunk cannot be read in step any more.
        if (packets & 0x8000) return;
        break;
      }
      packets = opcode;
      break;
    }
    if (!DecodeDeltaPackets<2>(in, canvas, row * canvas.Width(), packets)) return;
    ++row;
    if (row >= canvas.Height()) return;
  }
}

}  // namespace

void DecodeByteRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd) {
  ByteRunOnto(data, CanvasOf(picture), rowEnd);
}

void DecodeDeltaFli(std::span<const std::uint8_t> data, PictureView picture) {
  DeltaFliOnto(data, CanvasOf(picture));
}

void DecodeDeltaFlc(std::span<const std::uint8_t> data, PictureView picture) {
  DeltaFlcOnto(data, CanvasOf(picture));
}

FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                         PictureView picture, Rgb8Table& palette, const DecodeRules& rules) {
  FrameOutcome outcome;
  const Canvas canvas = CanvasOf(picture);
  ForEachChunk(frameData, chunkCount, [&](const ChunkInFrame& chunk) {
    const ChunkTypeRow* row = FindChunkType(chunk.type);
    if (rules.stopAtUnknownChunk && (row == nullptr || !row->knownToPlayer)) {
      outcome.damaged = true;
      outcome.damagingChunk = chunk.type;
      return false;
    }
    if (row == nullptr) {
      ++outcome.skippedChunks;
      return true;
    }
    const std::span<const std::uint8_t> data = chunk.data;
    switch (row->content) {
      case ChunkContent::Colours8Bit:
        outcome.writtenColours |= DecodePaletteChunk(data, true, palette);
        break;
      case ChunkContent::Colours6Bit:
        outcome.writtenColours |= DecodePaletteChunk(data, false, palette);
        break;
      case ChunkContent::Thumbnail:
        break;
      case ChunkContent::WordDelta:
        DeltaFlcOnto(data, canvas);
        break;
      case ChunkContent::ByteDelta:
        DeltaFliOnto(data, canvas);
        break;
      case ChunkContent::Black:
        std::fill_n(canvas.pixels, canvas.PixelCount(), 0);
        break;
      case ChunkContent::ByteRun:
        ByteRunOnto(data, canvas, rules.byteRunRows);
        break;
      case ChunkContent::Copy:
        // A copy too short for the picture fills what it covers, or is left out, not half
        // applied.
        if (rules.partialCopy || data.size() >= canvas.PixelCount()) {
          std::copy_n(data.data(), std::min<std::uint64_t>(data.size(), canvas.PixelCount()),
                      canvas.pixels);
        }
        break;
      case ChunkContent::DeepPixels:
        outcome.deepColourChunk = chunk.type;
        return false;
    }
    return true;
  });
  return outcome;
}

}  // namespace quelmo

#include "flic/decode.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "flic/byte_reader.h"
#include "flic/palette.h"

namespace quelmo {

namespace {

// Where the decoders write: a picture of any size, in pixels (of one byte, or of the picture's
// format for the deeper decoders).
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
  if (picture.pixels.size() / BytesPerPixel(picture.format) < count) return {nullptr, 0, 0, 0};
  return {picture.pixels.data(), picture.width, picture.height, count};
}

// The same picture seen as bytes: one "pixel" a byte, rows of width * BytesPerPixel bytes.
Canvas ByteCanvasOf(const Canvas& canvas, std::size_t bytesPerPixel) {
  return {canvas.pixels, canvas.width * bytesPerPixel, canvas.height,
          canvas.pixelCount * bytesPerPixel};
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

// Pixels of kBytes bytes (1; 2 or 3 in deeper pictures), moved as bytes in the file's own layout.

// `count` copies of the pixel at `pixel`.
template <std::size_t kBytes>
[[gnu::always_inline]] inline void FillPixels(std::uint8_t* out, std::size_t count,
                                              const std::uint8_t* pixel) {
  const std::size_t bytes = kBytes * count;
  if constexpr (kBytes == 1) {
    FillPairs(out, count, *pixel, *pixel);
  } else if constexpr (kBytes == 2) {
    // The pixel's word in 2, 4 or 8-byte stores, the last overlapping the one before (every
    // store starts on a pixel).
    std::uint16_t word;
    std::memcpy(&word, pixel, 2);
    if (bytes >= 8) {
      const std::uint64_t pattern = word * std::uint64_t{0x0001000100010001};
      std::size_t i = 0;
      for (; i + 8 < bytes; i += 8) std::memcpy(out + i, &pattern, 8);
      std::memcpy(out + bytes - 8, &pattern, 8);
    } else if (bytes >= 4) {
      const std::uint32_t pattern = word * std::uint32_t{0x00010001};
      std::memcpy(out, &pattern, 4);
      std::memcpy(out + bytes - 4, &pattern, 4);
    } else if (bytes == 2) {
      std::memcpy(out, &word, 2);
    }
  } else {
    if (count < 8) {
      for (std::size_t i = 0; i < count; ++i, out += 3) std::memcpy(out, pixel, 3);
      return;
    }
    // Sixteen pixels' bytes a store, the last store cut to what is left.
    std::uint8_t pattern[48];
    for (std::size_t i = 0; i < 48; i += 3) std::memcpy(pattern + i, pixel, 3);
    std::size_t i = 0;
    for (; i + 48 <= bytes; i += 48) std::memcpy(out + i, pattern, 48);
    std::memcpy(out + i, pattern, bytes - i);
  }
}

template <std::size_t kBytes>
[[gnu::always_inline]] inline void FillPixelRun(const Canvas& canvas, std::uint64_t at,
                                                std::size_t count, const std::uint8_t* pixel) {
  if (std::size_t room = RoomFrom(canvas, at, count)) {
    FillPixels<kBytes>(canvas.pixels + at * kBytes, room, pixel);
  }
}

// Whole pixels of `bytes` (a literal that the data's end cut short ends at its last whole one).
template <std::size_t kBytes>
[[gnu::always_inline]] inline void CopyPixelRun(const Canvas& canvas, std::uint64_t at,
                                                std::span<const std::uint8_t> bytes) {
  if (std::size_t room = RoomFrom(canvas, at, bytes.size() / kBytes)) {
    CopyBytes(canvas.pixels + at * kBytes, bytes.data(), room * kBytes);
  }
}

// Run-length rows counted in pixels: a count below 0x80 repeats the pixel that follows, one
// above copies 256 - count pixels; rows end as the 8-bit rows do.
template <std::size_t kBytes>
void PixelRunOnto(std::span<const std::uint8_t> data, const Canvas& canvas, ByteRunRowEnd rowEnd) {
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
        const std::span<const std::uint8_t> pixel = in.Take(kBytes);
        if (pixel.size() < kBytes) return;
        FillPixelRun<kBytes>(canvas, at, count, pixel.data());
        if (count == 0 && byWidth) return;
        at += count;
      } else {
        const std::size_t wanted = 256u - count;
        const std::span<const std::uint8_t> literal = in.Take(wanted * kBytes);
        CopyPixelRun<kBytes>(canvas, at, literal);
        if (literal.size() < wanted * kBytes) return;
        at += wanted;
      }
    }
  }
}

// The widest row the run-length rows below decode through a row of their own.
constexpr std::size_t kWidestFastRow = 4096;

// The same rows, ending by their width, at speed: each row is decoded into a buffer of its own
// with room past its end for a run that spills into the rows after it and for whole eight-pixel
// stores past a short run's end (short runs are most of these pictures, and no predictor guesses
// their lengths), then what its packets covered is copied onto the picture, clipped to it. The
// same pixels as PixelRunOnto.
template <std::size_t kBytes>
void PixelRunRowsOnto(std::span<const std::uint8_t> data, const Canvas& canvas) {
  alignas(16) std::uint8_t row[(kWidestFastRow + 128 + 8) * kBytes];
  const std::uint8_t* in = data.data();
  const std::uint8_t* const end = in + data.size();
  const std::uint64_t rowBytes = canvas.Width() * kBytes;
  const std::uint64_t pictureBytes = canvas.PixelCount() * kBytes;
  for (std::uint64_t y = 0; y < canvas.Height(); ++y) {
    if (in == end) return;
    ++in;  // the packet count, passed over
    std::uint8_t* out = row;
    const std::uint8_t* const rowEnd = row + rowBytes;
    bool ended = false;  // the data ran out or went wrong: the chunk ends with this row
    while (out < rowEnd) {
      if (in == end) {
        ended = true;
        break;
      }
      const std::uint8_t count = *in++;
      if (count < 0x80) {
        if (static_cast<std::size_t>(end - in) < kBytes || count == 0) {
          ended = true;
          break;
        }
        if (count <= 8) {
          for (std::size_t i = 0; i < 8; ++i) std::memcpy(out + i * kBytes, in, kBytes);
        } else {
          FillPixels<kBytes>(out, count, in);
        }
        in += kBytes;
        out += count * kBytes;
      } else {
        const std::size_t bytes = (256u - count) * kBytes;
        if (static_cast<std::size_t>(end - in) < bytes) {
          const std::size_t whole = static_cast<std::size_t>(end - in) / kBytes * kBytes;
          std::memcpy(out, in, whole);
          out += whole;
          ended = true;
          break;
        }
        CopyBytes(out, in, bytes);
        in += bytes;
        out += bytes;
      }
    }
    const std::uint64_t at = y * rowBytes;
    std::memcpy(canvas.pixels + at, row,
                std::min<std::uint64_t>(static_cast<std::uint64_t>(out - row), pictureBytes - at));
    if (ended) return;
  }
}

// Run-length rows of deeper pictures by the rules' row end.
template <std::size_t kBytes>
void PixelRunByRulesOnto(std::span<const std::uint8_t> data, const Canvas& canvas,
                         ByteRunRowEnd rowEnd) {
  if (rowEnd == ByteRunRowEnd::Width && canvas.Width() <= kWidestFastRow) {
    PixelRunRowsOnto<kBytes>(data, canvas);
  } else {
    PixelRunOnto<kBytes>(data, canvas, rowEnd);
  }
}

// The line-coded delta counted in pixels: each packet a skip of pixels, then a literal of s
// pixels or a repeat of -s copies of one.
template <std::size_t kBytes>
void PixelDeltaOnto(std::span<const std::uint8_t> data, const Canvas& canvas) {
  if (canvas.PixelCount() == 0) return;
  ByteReader in(data);
  std::uint16_t lineCount = 0;
  if (!in.ReadWord(lineCount)) return;
  std::uint64_t row = 0;
  for (std::uint32_t line = 0; line < lineCount; ++line) {
    std::uint16_t packets = 0;
    for (;;) {
      if (!in.ReadWord(packets)) return;
      const unsigned kind = packets >> 14;
      if (kind == 3) {
        row += 0x10000u - packets;
        if (row >= canvas.Height()) return;
        continue;
      }
      // The last-pixel word of 8-bit pictures of odd width means nothing where every unit is a
      // whole pixel: the rest of the chunk is not read (ffmpeg drops such a frame).
      if (kind == 2) return;
      break;
    }
    std::uint64_t at = row * canvas.Width();
    for (std::uint32_t packet = 0; packet < packets; ++packet) {
      std::uint8_t skip = 0;
      std::uint8_t size = 0;
      if (!in.ReadByte(skip) || !in.ReadByte(size)) return;
      at += skip;
      const auto signedSize = static_cast<std::int8_t>(size);
      if (signedSize >= 0) {
        const std::size_t wanted = kBytes * static_cast<std::size_t>(signedSize);
        const std::span<const std::uint8_t> literal = in.Take(wanted);
        CopyPixelRun<kBytes>(canvas, at, literal);
        if (literal.size() < wanted) return;
        at += static_cast<std::size_t>(signedSize);
      } else {
        const auto repeats = static_cast<std::size_t>(-signedSize);
        const std::span<const std::uint8_t> pixel = in.Take(kBytes);
        if (pixel.size() < kBytes) return;
        FillPixelRun<kBytes>(canvas, at, repeats, pixel.data());
        at += repeats;
      }
    }
    ++row;
    if (row >= canvas.Height()) return;
  }
}

// A deeper picture's copy: rows of an odd width are stored padded to an even number of pixels
// (as ffmpeg reads them, and as files aligned to 16-bit words have them), the pad skipped. A copy
// too short for the picture fills what it covers under `partial`, or is left out.
void CopyPaddedRows(std::span<const std::uint8_t> data, const Canvas& canvas,
                    std::size_t bytesPerPixel, bool partial) {
  if (canvas.PixelCount() == 0) return;
  const std::uint64_t rowBytes = canvas.Width() * bytesPerPixel;
  const std::uint64_t stride = (canvas.Width() + (canvas.Width() & 1)) * bytesPerPixel;
  const std::uint64_t needed = stride * (canvas.Height() - 1) + rowBytes;
  if (!partial && data.size() < needed) return;
  for (std::uint64_t row = 0; row < canvas.Height(); ++row) {
    const std::uint64_t from = row * stride;
    if (from >= data.size()) return;
    std::memcpy(canvas.pixels + row * rowBytes, data.data() + from,
                std::min<std::uint64_t>(rowBytes, data.size() - from));
  }
}

// Calls `decode` with the picture's pixel size as a compile-time constant (2 or 3); nothing for an
// 8-bit picture.
template <class Decode>
void WithDeepPixelSize(PixelFormat format, Decode&& decode) {
  switch (BytesPerPixel(format)) {
    case 2:
      decode(std::integral_constant<std::size_t, 2>{});
      break;
    case 3:
      decode(std::integral_constant<std::size_t, 3>{});
      break;
    default:
      break;
  }
}

// A chunk of 8-bit files alone (or of no file) in a deeper picture is skipped, as a palette
// chunk is.
FrameOutcome DecodeDeepFrame(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                             PictureView picture, const DecodeRules& rules) {
  FrameOutcome outcome;
  const Canvas canvas = CanvasOf(picture);
  const std::size_t bytesPerPixel = BytesPerPixel(picture.format);
  const std::uint64_t pictureBytes = canvas.PixelCount() * bytesPerPixel;
  ForEachChunk(frameData, chunkCount, [&](const ChunkInFrame& chunk) {
    const ChunkTypeRow* row = FindChunkType(chunk.type);
    const bool known = row != nullptr && (row->forms & kFormDeepColour) != 0;
    if (!known) {
      if (rules.stopAtUnknownChunk) {
        outcome.damaged = true;
        outcome.damagingChunk = chunk.type;
        return false;
      }
      ++outcome.skippedChunks;
      return true;
    }
    const std::span<const std::uint8_t> data = chunk.data;
    switch (row->content) {
      case ChunkContent::Colours8Bit:
      case ChunkContent::Colours6Bit:
      case ChunkContent::Thumbnail:
      case ChunkContent::ByteDelta:
        break;
      case ChunkContent::WordDelta:
        WithDeepPixelSize(picture.format,
                          [&](auto bytes) { PixelDeltaOnto<bytes()>(data, canvas); });
        break;
      case ChunkContent::PixelRun:
        WithDeepPixelSize(picture.format, [&](auto bytes) {
          PixelRunByRulesOnto<bytes()>(data, canvas, rules.byteRunRows);
        });
        break;
      case ChunkContent::Black:
        std::fill_n(canvas.pixels, pictureBytes, 0);
        break;
      case ChunkContent::ByteRun:
        PixelRunOnto<1>(data, ByteCanvasOf(canvas, bytesPerPixel), rules.byteRunRows);
        break;
      case ChunkContent::Copy:
        CopyPaddedRows(data, canvas, bytesPerPixel, rules.partialCopy);
        break;
    }
    return true;
  });
  return outcome;
}

}  // namespace

void DecodeByteRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd) {
  const Canvas canvas = CanvasOf(picture);
  PixelRunOnto<1>(data, ByteCanvasOf(canvas, BytesPerPixel(picture.format)), rowEnd);
}

void DecodeDeltaFli(std::span<const std::uint8_t> data, PictureView picture) {
  const Canvas canvas = CanvasOf(picture);
  DeltaFliOnto(data, ByteCanvasOf(canvas, BytesPerPixel(picture.format)));
}

void DecodeDeltaFlc(std::span<const std::uint8_t> data, PictureView picture) {
  DeltaFlcOnto(data, CanvasOf(picture));
}

void DecodePixelRun(std::span<const std::uint8_t> data, PictureView picture, ByteRunRowEnd rowEnd) {
  WithDeepPixelSize(picture.format,
                    [&](auto bytes) { PixelRunOnto<bytes()>(data, CanvasOf(picture), rowEnd); });
}

void DecodePixelDelta(std::span<const std::uint8_t> data, PictureView picture) {
  WithDeepPixelSize(picture.format,
                    [&](auto bytes) { PixelDeltaOnto<bytes()>(data, CanvasOf(picture)); });
}

FrameOutcome DecodeFrame(std::span<const std::uint8_t> frameData, std::uint16_t chunkCount,
                         PictureView picture, Rgb8Table& palette, const DecodeRules& rules) {
  if (picture.format != PixelFormat::Indexed8) {
    return DecodeDeepFrame(frameData, chunkCount, picture, rules);
  }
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
    if ((row->forms & (kFormFli | kFormFlc)) == 0) {
      outcome.deepColourChunk = chunk.type;
      return false;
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
        PixelRunOnto<1>(data, canvas, rules.byteRunRows);
        break;
      case ChunkContent::Copy:
        // A copy too short for the picture fills what it covers, or is left out, not half
        // applied.
        if (rules.partialCopy || data.size() >= canvas.PixelCount()) {
          std::copy_n(data.data(), std::min<std::uint64_t>(data.size(), canvas.PixelCount()),
                      canvas.pixels);
        }
        break;
      case ChunkContent::PixelRun:
        break;
    }
    return true;
  });
  return outcome;
}

}  // namespace quelmo

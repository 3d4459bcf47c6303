#include "flic/flic_encoder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

#include "flic/decode.h"
#include "runtime/colour_types.h"

namespace quelmo {

namespace {

void RequirePicture(std::span<const std::uint8_t> pixels, int width, int height) {
  if (width < 1 || height < 1 ||
      pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) {
    throw std::invalid_argument("a FLIC picture must hold width x height pixels");
  }
}

// How the delta encoders cut a row into units: single pixels (DELTA_FLI) or pixel pairs
// (DELTA_FLC). A packet's column skip is one byte, so it can jump at most kMaxSkipPixels.
struct DeltaUnits {
  int pixelsPerUnit;
  int maxLiteralUnits;  // positive counts
  int maxRepeatUnits;   // negative counts
  int minRepeatUnits;   // shorter repeats go into literal runs
};
constexpr int kMaxSkipPixels = 255;
constexpr DeltaUnits kFliUnits{1, 127, 128, 3};
constexpr DeltaUnits kFlcUnits{2, 127, 128, 2};

class RowUnits {
 public:
  RowUnits(std::span<const std::uint8_t> row, const DeltaUnits& units) : row_(row), units_(units) {}
  int Count() const { return static_cast<int>(row_.size()) / units_.pixelsPerUnit; }
  bool Equal(int a, int b) const {
    const int size = units_.pixelsPerUnit;
    return std::equal(row_.begin() + a * size, row_.begin() + (a + 1) * size,
                      row_.begin() + b * size);
  }
  // Units equal to unit `at`, from `at` on, up to `end` and the longest repeat.
  int RepeatLength(int at, int end) const {
    int length = 1;
    while (at + length < end && length < units_.maxRepeatUnits && Equal(at, at + length)) ++length;
    return length;
  }
  void Append(Bytes& out, int first, int count) const {
    const auto begin = row_.begin() + first * units_.pixelsPerUnit;
    out.insert(out.end(), begin, begin + count * units_.pixelsPerUnit);
  }

 private:
  std::span<const std::uint8_t> row_;
  const DeltaUnits& units_;
};

// Appends the packets that turn row `before` into row `after`; returns how many there are.
int EncodeDeltaRow(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                   const DeltaUnits& units, Bytes& out) {
  const RowUnits source(after, units);
  const int count = source.Count();
  const int size = units.pixelsPerUnit;
  auto changed = [&](int unit) {
    return !std::equal(before.begin() + unit * size, before.begin() + (unit + 1) * size,
                       after.begin() + unit * size);
  };
  const int maxSkipUnits = kMaxSkipPixels / size;
  int packets = 0;
  int cursor = 0;  // the unit the decoder's column stands at
  while (true) {
    int next = cursor;
    while (next < count && !changed(next)) ++next;
    if (next == count) break;
    // A gap wider than one skip byte carries its last unchanged units as literal pixels.
    const int start = cursor + std::min(next - cursor, maxSkipUnits);
    int end = next;
    while (end < count && changed(end)) ++end;

    int skip = (start - cursor) * size;
    for (int at = start; at < end;) {
      out.push_back(static_cast<std::uint8_t>(skip));
      skip = 0;
      ++packets;
      const int repeat = source.RepeatLength(at, end);
      if (repeat >= units.minRepeatUnits) {
        out.push_back(static_cast<std::uint8_t>(-repeat));
        source.Append(out, at, 1);
        at += repeat;
        continue;
      }
      int literalEnd = at + 1;
      while (literalEnd < end && literalEnd - at < units.maxLiteralUnits &&
             source.RepeatLength(literalEnd, end) < units.minRepeatUnits) {
        ++literalEnd;
      }
      out.push_back(static_cast<std::uint8_t>(literalEnd - at));
      source.Append(out, at, literalEnd - at);
      at = literalEnd;
    }
    cursor = end;
  }
  return packets;
}

std::span<const std::uint8_t> Row(std::span<const std::uint8_t> pixels, int y, int width) {
  return pixels.subspan(static_cast<std::size_t>(y) * width, static_cast<std::size_t>(width));
}

bool RowsEqual(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, int y, int width) {
  const auto rowA = Row(a, y, width);
  return std::equal(rowA.begin(), rowA.end(), Row(b, y, width).begin());
}

// A chunk padded to an even length, as FLIC writers keep them.
RawChunk EvenChunk(std::uint16_t type, Bytes data) {
  if (data.size() % 2 != 0) data.push_back(0);
  return RawChunk{type, std::move(data), std::nullopt};
}

// The chunks that turn picture `before` (none for the first frame) into `after`.
RawFrame EncodeFrame(const FlicPicture* before, const FlicPicture& after,
                     const FlicEncodeOptions& options) {
  const FlicFormat format = options.format;
  const int width = options.width;
  const int height = options.height;
  const bool flc = format == FlicFormat::Flc;
  RawFrame frame;
  std::optional<PictureColours> oldColours;
  if (before != nullptr) oldColours = before->palette;
  Bytes palette = EncodePaletteChunk(oldColours, after.palette, flc);
  if (!palette.empty()) {
    frame.chunks.push_back(EvenChunk(flc ? kChunkColor256 : kChunkColor64, std::move(palette)));
  }
  if (before == nullptr) {
    frame.chunks.push_back(EvenChunk(kChunkByteRun, EncodeByteRun(after.pixels, width, height)));
  } else if (before->pixels != after.pixels) {
    // DELTA_FLC moves in pixel pairs: a picture of odd width is stored whole.
    const bool deltaFits = !flc || width % 2 == 0;
    Bytes delta = !deltaFits ? Bytes()
                  : flc      ? EncodeDeltaFlc(before->pixels, after.pixels, width, height)
                             : EncodeDeltaFli(before->pixels, after.pixels, width, height);
    Bytes whole = EncodeByteRun(after.pixels, width, height);
    if (!deltaFits || whole.size() < delta.size()) {
      frame.chunks.push_back(EvenChunk(kChunkByteRun, std::move(whole)));
    } else {
      frame.chunks.push_back(EvenChunk(flc ? kChunkDeltaFlc : kChunkDeltaFli, std::move(delta)));
    }
  }
  return frame;
}

}  // namespace

Bytes EncodeByteRun(std::span<const std::uint8_t> pixels, int width, int height) {
  RequirePicture(pixels, width, height);
  constexpr int kMinRepeat = 3;
  constexpr int kMaxRepeat = 127;
  constexpr int kMaxLiteral = 128;
  Bytes out;
  for (int y = 0; y < height; ++y) {
    const auto row = Row(pixels, y, width);
    auto repeatAt = [&](int x) {
      int length = 1;
      while (x + length < width && length < kMaxRepeat && row[x + length] == row[x]) ++length;
      return length;
    };
    const std::size_t countAt = out.size();
    out.push_back(0);
    int packets = 0;
    for (int x = 0; x < width;) {
      ++packets;
      const int repeat = repeatAt(x);
      if (repeat >= kMinRepeat) {
        out.push_back(static_cast<std::uint8_t>(repeat));
        out.push_back(row[x]);
        x += repeat;
        continue;
      }
      int end = x + 1;
      while (end < width && end - x < kMaxLiteral && repeatAt(end) < kMinRepeat) ++end;
      out.push_back(static_cast<std::uint8_t>(256 - (end - x)));
      out.insert(out.end(), row.begin() + x, row.begin() + end);
      x = end;
    }
    // At most two packets per four pixels (a short literal and a repeat of three): 160 a row
    // of 320. Decoders go by the row's width; a wider row's count is stored as far as it fits.
    out[countAt] = static_cast<std::uint8_t>(std::min(packets, 255));
  }
  return out;
}

Bytes EncodeDeltaFli(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                     int width, int height) {
  RequirePicture(before, width, height);
  RequirePicture(after, width, height);
  int first = 0;
  while (first < height && RowsEqual(before, after, first, width)) ++first;
  int last = height - 1;
  while (last >= first && RowsEqual(before, after, last, width)) --last;
  Bytes out;
  if (first > last) {
    AppendWord(out, 0);
    AppendWord(out, 0);
    return out;
  }
  AppendWord(out, static_cast<std::uint16_t>(first));
  AppendWord(out, static_cast<std::uint16_t>(last - first + 1));
  for (int y = first; y <= last; ++y) {
    const std::size_t countAt = out.size();
    out.push_back(0);
    const int packets = EncodeDeltaRow(Row(before, y, width), Row(after, y, width), kFliUnits, out);
    // Packets cover at least one pixel and are split only at a change of kind: at most 160.
    out[countAt] = static_cast<std::uint8_t>(packets);
  }
  return out;
}

Bytes EncodeDeltaFlc(std::span<const std::uint8_t> before, std::span<const std::uint8_t> after,
                     int width, int height) {
  RequirePicture(before, width, height);
  RequirePicture(after, width, height);
  Bytes out;
  AppendWord(out, 0);  // line count, set below
  int lines = 0;
  int nextRow = 0;  // the row the decoder stands at
  for (int y = 0; y < height; ++y) {
    if (RowsEqual(before, after, y, width)) continue;
    if (y > nextRow) AppendWord(out, static_cast<std::uint16_t>(-(y - nextRow)));
    const std::size_t countAt = out.size();
    AppendWord(out, 0);
    const int packets = EncodeDeltaRow(Row(before, y, width), Row(after, y, width), kFlcUnits, out);
    SetWord(out, countAt, static_cast<std::uint16_t>(packets));
    ++lines;
    nextRow = y + 1;
  }
  SetWord(out, 0, static_cast<std::uint16_t>(lines));
  return out;
}

Bytes EncodePaletteChunk(const std::optional<PictureColours>& before, const PictureColours& after,
                         bool eightBit) {
  auto component = [eightBit](std::uint8_t value) {
    return eightBit ? ExpandSixBit(value) : static_cast<std::uint8_t>(value & 0x3F);
  };
  auto changed = [&](int i) { return !before.has_value() || (*before)[i] != after[i]; };
  Bytes out;
  AppendWord(out, 0);  // packet count, set below
  int packets = 0;
  int index = 0;  // the decoder's running colour index
  while (true) {
    int first = index;
    while (first < 256 && !changed(first)) ++first;
    if (first == 256) break;
    int end = first;
    while (end < 256 && changed(end)) ++end;
    out.push_back(static_cast<std::uint8_t>(first - index));
    out.push_back(static_cast<std::uint8_t>(end - first));  // 256 entries are written as 0
    for (int i = first; i < end; ++i) {
      out.push_back(component(after[i].red));
      out.push_back(component(after[i].green));
      out.push_back(component(after[i].blue));
    }
    ++packets;
    index = end;
  }
  if (packets == 0) return {};
  SetWord(out, 0, static_cast<std::uint16_t>(packets));
  return out;
}

Bytes RawFrameData(const RawFrame& frame) {
  Bytes out;
  for (const RawChunk& chunk : frame.chunks) {
    AppendChunk(out, chunk.type, chunk.data, chunk.declaredSize);
  }
  out.insert(out.end(), frame.trailing.begin(), frame.trailing.end());
  return out;
}

Bytes BuildRawFlic(const RawFlicHeader& header, std::span<const RawFrame> frames,
                   std::span<const std::uint8_t> prefix) {
  const bool flc = header.magic == kFlcMagic;
  // An FLI's first-frame offset stays zero unless asked for: FLI readers do not look at it.
  const std::uint32_t firstFrameOffset =
      flc ? header.firstFrameOffset.value_or(
                static_cast<std::uint32_t>(kFlicHeaderBytes + prefix.size()))
          : header.firstFrameOffset.value_or(0);
  Bytes out = FlicHeaderBytes(header.magic,
                              header.frameCount.value_or(static_cast<std::uint16_t>(frames.size())),
                              header.width, header.height, firstFrameOffset);
  // Room for the prefix first: inserting into the header vector at full capacity makes GCC 12
  // (-O3) warn of a copy past its 128 bytes on the reallocating path (-Warray-bounds).
  out.reserve(out.size() + prefix.size());
  out.insert(out.end(), prefix.begin(), prefix.end());
  std::vector<std::uint32_t> frameOffsets;
  for (const RawFrame& frame : frames) {
    frameOffsets.push_back(static_cast<std::uint32_t>(out.size()));
    AppendFrame(out,
                frame.declaredChunkCount.value_or(static_cast<std::uint16_t>(frame.chunks.size())),
                RawFrameData(frame), frame.magic, frame.declaredSize);
  }
  SetDoubleWord(out, 0, header.declaredSize.value_or(static_cast<std::uint32_t>(out.size())));
  SetDoubleWord(out, 16, header.speed);
  if (flc) {
    SetWord(out, 14, 3);  // flags: written completely
    SetDoubleWord(out, 84, frameOffsets.size() > 1 ? frameOffsets[1] : 0);
  }
  return out;
}

Bytes EncodeFlic(std::span<const FlicPicture> pictures, const FlicEncodeOptions& options) {
  if (pictures.empty()) throw std::invalid_argument("an animation needs at least one picture");
  for (const FlicPicture& picture : pictures)
    RequirePicture(picture.pixels, options.width, options.height);
  std::vector<RawFrame> frames;
  frames.push_back(EncodeFrame(nullptr, pictures.front(), options));
  for (std::size_t k = 1; k < pictures.size(); ++k) {
    frames.push_back(EncodeFrame(&pictures[k - 1], pictures[k], options));
  }
  if (options.ringFrame) {
    frames.push_back(EncodeFrame(&pictures.back(), pictures.front(), options));
  }
  // The player reads a frame's chunks into its 65534-byte buffer; a larger frame would not play.
  for (const RawFrame& frame : frames) {
    if (RawFrameData(frame).size() > kScratchBufferBytes) {
      throw std::length_error("a frame's chunks exceed the player's frame buffer");
    }
  }
  RawFlicHeader header;
  header.magic = options.format == FlicFormat::Flc ? kFlcMagic : kFliMagic;
  header.frameCount = static_cast<std::uint16_t>(pictures.size());
  header.width = static_cast<std::uint16_t>(options.width);
  header.height = static_cast<std::uint16_t>(options.height);
  header.speed = options.speed;
  return BuildRawFlic(header, frames);
}

bool WriteBytesToFile(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out.flush());
}

Bytes PlainColourFlc(int width, int height, int pictures) {
  std::vector<FlicPicture> plain(static_cast<std::size_t>(pictures));
  for (std::size_t k = 0; k < plain.size(); ++k) {
    plain[k].pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                           static_cast<std::uint8_t>(k + 1));
  }
  FlicEncodeOptions options;
  options.width = width;
  options.height = height;
  return EncodeFlic(plain, options);
}

}  // namespace quelmo

// The chunk data of one picture or one change of picture, with the fewest bytes each chunk type
// allows: every line is split into skips, runs and literals by dynamic programming over its
// pixels, not first-fit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo::encode {

using Bytes = std::vector<std::uint8_t>;

// A picture of `width` x `height` palette indices, row after row.
struct PictureRef {
  std::span<const std::uint8_t> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
};

// A picture of 15, 16 or 24 bits a pixel: each pixel's stored value (its `bytes` bytes as a
// little-endian number), row after row.
struct DeepPictureRef {
  std::span<const std::uint32_t> pixels;
  std::size_t width = 0;
  std::size_t height = 0;
  std::size_t bytes = 2;  // 2 or 3
};

// Encodes the chunk data (without the 6-byte chunk header) of BYTE_RUN, DELTA_FLI and DELTA_FLC,
// and of the deeper pictures' run-length (type 25) and line-coded delta (type 27).
// The scratch space grows to the widest line once and is kept for the next picture.
class PacketEncoder {
 public:
  // The whole picture, line by line.
  void ByteRun(PictureRef picture, Bytes& out);
  // The change from `before` to `after` (the same size); nothing when no pixel changed, or when
  // a line would need more packets than the chunk type can count.
  std::optional<Bytes> DeltaFli(PictureRef before, PictureRef after);
  std::optional<Bytes> DeltaFlc(PictureRef before, PictureRef after);
  // The same, counted in pixels of 2 or 3 bytes.
  void PixelRun(DeepPictureRef picture, Bytes& out);
  std::optional<Bytes> PixelDelta(DeepPictureRef before, DeepPictureRef after);

  // Bytes of one line's packets alone, as the dynamic programming finds them (for tests that
  // compare with an exhaustive search).
  std::size_t ByteRunLineCost(std::span<const std::uint8_t> line);
  std::size_t DeltaFliLineCost(std::span<const std::uint8_t> before,
                               std::span<const std::uint8_t> after);
  std::size_t DeltaFlcLineCost(std::span<const std::uint8_t> before,
                               std::span<const std::uint8_t> after);

 private:
  // One packet of a line: a column skip, then a literal (count > 0) or a run (count < 0) of
  // `unit`-pixel units.
  struct Packet {
    std::size_t skip = 0;
    std::size_t start = 0;
    int count = 0;
  };
  // Plans a delta line: packets of `unit` pixels (1: DELTA_FLI and deeper deltas, 2: DELTA_FLC)
  // over the first `width` pixels of kBytes bytes each; returns its cost in bytes (packets
  // alone).
  template <class Pixel, std::size_t kBytes>
  std::size_t PlanDeltaLine(const Pixel* before, const Pixel* after, std::size_t width, int unit);
  template <class Pixel, std::size_t kBytes>
  std::size_t PlanByteRunLine(const Pixel* line, std::size_t width);

  void Reserve(std::size_t width);

  std::vector<std::uint32_t> cost_;    // cost from a column, between packets
  std::vector<std::uint32_t> start_;   // cost from a column where a packet starts
  std::vector<std::int32_t> choice_;   // the packet that starts there: > 0 literal, < 0 run
  std::vector<std::uint32_t> jumpTo_;  // the column where the packet from a column starts
  std::vector<std::uint32_t> run_;     // repeated units from a column
  std::vector<std::uint32_t> nextChange_;
  std::vector<std::uint32_t> window_;        // columns of the sliding minimum
  std::vector<std::uint32_t> valueScratch_;  // and their values
  std::vector<Packet> packets_;
};

// COLOR_256 (8-bit components) or COLOR_64 (6-bit) data for the entries of `colours` in `write`:
// one packet for each stretch of entries to write. Empty when `write` is empty.
Bytes PaletteChunkData(const Rgb8Table& colours, const ColourSet& write, bool sixBit);

}  // namespace quelmo::encode

// The committed table of per-frame hashes of sample files decoded by an independent decoder
// (flic/tests/sample_frame_hashes.tsv), and the same hashes of a picture of ours.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "display/graphics.h"

namespace quelmo::testing {

struct FrameHashes {
  std::uint32_t pixels = 0;   // CRC-32 of the palette indices
  std::uint32_t colours = 0;  // CRC-32 of the 6-bit components of each pixel's colour
  friend bool operator==(const FrameHashes&, const FrameHashes&) = default;
};

// CRC-32 as zlib computes it, fed a byte at a time.
class Crc32 {
 public:
  void Add(std::uint8_t byte) { crc_ = Table()[(crc_ ^ byte) & 0xFF] ^ (crc_ >> 8); }
  std::uint32_t Value() const { return ~crc_; }

 private:
  static const std::array<std::uint32_t, 256>& Table() {
    static const auto table = [] {
      std::array<std::uint32_t, 256> entries{};
      for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        entries[i] = c;
      }
      return entries;
    }();
    return table;
  }
  std::uint32_t crc_ = 0xFFFFFFFFu;
};

inline FrameHashes HashPicture(std::span<const std::uint8_t> pixels,
                               const std::array<Rgb, 256>& palette) {
  Crc32 indices;
  Crc32 colours;
  for (std::uint8_t pixel : pixels) {
    indices.Add(pixel);
    colours.Add(palette[pixel].red);
    colours.Add(palette[pixel].green);
    colours.Add(palette[pixel].blue);
  }
  return {indices.Value(), colours.Value()};
}

// The same for the tools' exact 8-bit colours: the table holds ffmpeg's 8-bit components shifted
// down to 6 bits, and so is compared here.
inline FrameHashes HashPicture(std::span<const std::uint8_t> pixels, const Rgb8Table& palette) {
  std::array<Rgb, 256> six{};
  for (std::size_t i = 0; i < palette.size(); ++i) {
    six[i] = {static_cast<std::uint8_t>(palette[i].red >> 2),
              static_cast<std::uint8_t>(palette[i].green >> 2),
              static_cast<std::uint8_t>(palette[i].blue >> 2)};
  }
  return HashPicture(pixels, six);
}

// The table's rows by file, in play order (the last row of a file is the wrap to its start).
inline std::map<std::string, std::vector<FrameHashes>> ReadFrameHashTable() {
  std::map<std::string, std::vector<FrameHashes>> table;
  std::ifstream in(QUELMO_SOURCE_DIR "/flic/tests/sample_frame_hashes.tsv");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string file;
    std::size_t frame = 0;
    std::size_t ffmpegFrame = 0;
    FrameHashes hashes;
    fields >> file >> frame >> ffmpegFrame >> std::hex >> hashes.pixels >> hashes.colours;
    auto& rows = table[file];
    EXPECT_EQ(frame, rows.size() + 1) << file << ": rows out of order";
    rows.push_back(hashes);
  }
  return table;
}

}  // namespace quelmo::testing

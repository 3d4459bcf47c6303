// The project's own deflate and PNG chunks: what the web page writes its pictures with (no zlib
// is at hand to the web build offline). The desktop writes through libpng (png_encoder.cpp).
#include "render/png_encoder.h"

#include <algorithm>
#include <string_view>

namespace quelmo {
namespace {

// Writes bits from the least significant one up, as deflate packs them.
class BitWriter {
 public:
  // Appends the low `count` bits of `value` after the bits already pending, and `value` must have
  // no bits set at or above `count` or they would spill into later fields. Whole bytes leave at
  // once, so at most 7 bits stay pending and a count of up to 32 still fits the 64-bit buffer.
  explicit BitWriter(std::vector<std::uint8_t>& out) : out_(out) {}
  void Bits(std::uint32_t value, int count) {
    buffer_ |= static_cast<std::uint64_t>(value) << count_;
    count_ += count;
    while (count_ >= 8) {
      out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
      buffer_ >>= 8;
      count_ -= 8;
    }
  }
  // A Huffman code goes most significant bit first.
  void Code(std::uint32_t code, int length) {
    // The bits are reversed so that Bits, which sends the lowest bit first, puts the code's top
    // bit out first: code 0b110 of length 3 becomes 0b011.
    std::uint32_t reversed = 0;
    for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1u) << (length - 1 - i);
    Bits(reversed, length);
  }
  void Finish() {
    // Pads the last partial byte with zero bits, and the reset lets anything appended afterwards
    // start on a byte boundary.
    if (count_ > 0) out_.push_back(static_cast<std::uint8_t>(buffer_ & 0xFF));
    buffer_ = 0;
    count_ = 0;
  }

 private:
  std::vector<std::uint8_t>& out_;
  std::uint64_t buffer_ = 0;
  int count_ = 0;
};

// The fixed literal/length code of `symbol` (0 to 287).
void FixedLiteral(BitWriter& bits, int symbol) {
  // For example, symbol 65 goes out as 0x71 in 8 bits, symbol 200 as 0x1C8 in 9 bits, and the
  // end-of-block symbol 256 as 0 in 7 bits.
  if (symbol < 144)
    bits.Code(0x30 + symbol, 8);
  else if (symbol < 256)
    bits.Code(0x190 + symbol - 144, 9);
  else if (symbol < 280)
    bits.Code(symbol - 256, 7);
  else
    bits.Code(0xC0 + symbol - 280, 8);
}

// For each deflate length and distance code, the value that code starts at and how many extra bits
// choose the value above it.
constexpr std::array<int, 29> kLengthBase = {3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                             15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                             67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::array<int, 29> kLengthExtra = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                              2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<int, 30> kDistanceBase = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr std::array<int, 30> kDistanceExtra = {0, 0, 0,  0,  1,  1,  2,  2,  3,  3,
                                                4, 4, 5,  5,  6,  6,  7,  7,  8,  8,
                                                9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Sends one back-reference, so length must lie in 3 to 258 and distance in 1 to 32768, the ranges
// these tables cover.
void Match(BitWriter& bits, int length, int distance) {
  // upper_bound minus one finds the last base not above length: length 12 gives index 8 (base 11),
  // so symbol 265 is sent with one extra bit holding 1.
  const int lengthCode =
      static_cast<int>(std::upper_bound(kLengthBase.begin(), kLengthBase.end(), length) -
                       kLengthBase.begin()) -
      1;
  FixedLiteral(bits, 257 + lengthCode);
  bits.Bits(static_cast<std::uint32_t>(length - kLengthBase[lengthCode]), kLengthExtra[lengthCode]);
  // Distance 100 gives code 13 (base 97), which goes out as a fixed 5-bit code followed by 5 extra
  // bits holding 3.
  const int distanceCode =
      static_cast<int>(std::upper_bound(kDistanceBase.begin(), kDistanceBase.end(), distance) -
                       kDistanceBase.begin()) -
      1;
  bits.Code(static_cast<std::uint32_t>(distanceCode), 5);
  bits.Bits(static_cast<std::uint32_t>(distance - kDistanceBase[distanceCode]),
            kDistanceExtra[distanceCode]);
}

constexpr int kWindow = 32768;
constexpr int kShortestMatch = 3;
constexpr int kLongestMatch = 258;
// Caps the candidates tried for each position, which bounds time on repetitive data but can miss a
// longer match further down the chain.
constexpr int kChainLimit = 64;
constexpr int kHashBits = 15;

void AppendBigEndian(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out.push_back(static_cast<std::uint8_t>(value >> shift));
}

#ifdef __EMSCRIPTEN__
// The table is built once, on the first call. The complement on entry and on exit lets a result be
// passed back as `crc` to continue over more bytes.
std::uint32_t Crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  crc = ~crc;
  for (const std::uint8_t byte : bytes) crc = table[(crc ^ byte) & 0xFF] ^ (crc >> 8);
  return ~crc;
}

void AppendChunk(std::vector<std::uint8_t>& out, std::string_view type,
                 std::span<const std::uint8_t> body) {
  AppendBigEndian(out, static_cast<std::uint32_t>(body.size()));
  // The length counts only the body, but the CRC covers type and body, so it is taken from where
  // the type begins.
  const std::size_t typeAt = out.size();
  out.insert(out.end(), type.begin(), type.end());
  out.insert(out.end(), body.begin(), body.end());
  AppendBigEndian(out, Crc32(std::span(out).subspan(typeAt)));
}

#endif

}  // namespace

std::vector<std::uint8_t> ZlibCompress(std::span<const std::uint8_t> data) {
  std::vector<std::uint8_t> out = {0x78, 0x01};
  BitWriter bits(out);
  bits.Bits(1, 1);  // the only block, and the last
  bits.Bits(1, 2);  // fixed codes
  // Greedy LZ77 over hash chains of three-byte strings.
  std::vector<std::int32_t> head(std::size_t{1} << kHashBits, -1);
  std::vector<std::int32_t> previous(kWindow, -1);
  const auto size = static_cast<std::int64_t>(data.size());
  auto hashAt = [&](std::int64_t at) {
    return ((data[at] << 10) ^ (data[at + 1] << 5) ^ data[at + 2]) & ((1 << kHashBits) - 1);
  };
  auto insert = [&](std::int64_t at) {
    // Positions with fewer than three bytes left are never hashed, because hashAt reads two bytes
    // ahead.
    if (at + kShortestMatch > size) return;
    const int hash = hashAt(at);
    previous[at % kWindow] = head[hash];
    head[hash] = static_cast<std::int32_t>(at);
  };
  std::int64_t at = 0;
  while (at < size) {
    int bestLength = 0;
    std::int64_t bestFrom = 0;
    if (at + kShortestMatch <= size) {
      const std::int64_t longest = std::min<std::int64_t>(kLongestMatch, size - at);
      // A hash collision only costs time, because each candidate's bytes are compared directly. A
      // match may run past `at` and overlap itself, which deflate allows.
      std::int64_t candidate = head[hashAt(at)];
      for (int chain = 0; candidate >= 0 && at - candidate <= kWindow && chain < kChainLimit;
           ++chain) {
        int length = 0;
        while (length < longest && data[candidate + length] == data[at + length]) ++length;
        if (length > bestLength) {
          bestLength = length;
          bestFrom = candidate;
          if (length == longest) break;
        }
        const std::int32_t next = previous[candidate % kWindow];
        if (next >= candidate) break;  // the slot was taken by a later position
        candidate = next;
      }
    }
    // The search is greedy. The longest match found is taken at once, and every position it covers
    // enters the chains so later searches can reach it. A find shorter than three bytes is sent as
    // a literal instead.
    if (bestLength >= kShortestMatch) {
      Match(bits, bestLength, static_cast<int>(at - bestFrom));
      for (int i = 0; i < bestLength; ++i) insert(at + i);
      at += bestLength;
    } else {
      FixedLiteral(bits, data[at]);
      insert(at);
      ++at;
    }
  }
  // Sends the end-of-block symbol. Finish then pads to a whole byte so the checksum starts
  // aligned.
  FixedLiteral(bits, 256);
  bits.Finish();
  // Adler-32 of the data.
  std::uint32_t a = 1, b = 0;
  // Adler-32: a starts at 1 and b at 0, both kept modulo 65521. The single byte 97 gives a = b =
  // 98, appended as 0x00620062, and empty data leaves the checksum at 1.
  for (const std::uint8_t byte : data) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  AppendBigEndian(out, b << 16 | a);
  return out;
}

std::vector<std::uint8_t> PngAlphaEntries(std::span<const int> transparent) {
  std::vector<std::uint8_t> alpha;
  for (const int index : transparent) {
    // Indices outside 0 to 255 are skipped, and a repeated index only sets the same entry again.
    if (index < 0 || index > 255) continue;
    // New entries are filled with 255, so transparent {3, 1} gives {255, 0, 255, 0}.
    if (alpha.size() <= static_cast<std::size_t>(index))
      alpha.resize(static_cast<std::size_t>(index) + 1, 255);
    alpha[static_cast<std::size_t>(index)] = 0;
  }
  return alpha;
}

#ifdef __EMSCRIPTEN__
namespace {

// A PNG of unfiltered rows of `rowBytes` each: IHDR of `colourType`, the chunks `extra` puts
// between it and the pixels, IDAT, IEND.
template <class Extra>
std::vector<std::uint8_t> PngOfRows(int width, int height, std::size_t rowBytes,
                                    std::uint8_t colourType, std::span<const std::uint8_t> pixels,
                                    Extra&& extra) {
  std::vector<std::uint8_t> rows;
  // `pixels` must hold at least rowBytes * height bytes, and each row gains one filter byte ahead
  // of its samples.
  rows.reserve((rowBytes + 1) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    rows.push_back(0);  // no filter
    const auto* row = pixels.data() + static_cast<std::size_t>(y) * rowBytes;
    rows.insert(rows.end(), row, row + rowBytes);
  }
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  AppendBigEndian(header, static_cast<std::uint32_t>(width));
  AppendBigEndian(header, static_cast<std::uint32_t>(height));
  // 8 bits, the colour type, deflate, no filter, no interlace.
  header.insert(header.end(), {8, colourType, 0, 0, 0});
  AppendChunk(out, "IHDR", header);
  // `extra` runs after IHDR and before IDAT, which is where PLTE and tRNS have to go.
  extra(out);
  AppendChunk(out, "IDAT", ZlibCompress(rows));
  AppendChunk(out, "IEND", {});
  return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeIndexedPng(int width, int height,
                                           std::span<const std::uint8_t> pixels,
                                           const std::array<Rgb8, 256>& colours,
                                           std::span<const int> transparent) {
  return PngOfRows(width, height, static_cast<std::size_t>(width), 3, pixels,
                   [&](std::vector<std::uint8_t>& out) {
                     // The palette always has all 256 entries (768 bytes), whichever indices the
                     // pixels use.
                     std::vector<std::uint8_t> palette;
                     for (const Rgb8& colour : colours)
                       palette.insert(palette.end(), {colour.red, colour.green, colour.blue});
                     AppendChunk(out, "PLTE", palette);
                     // tRNS follows PLTE and is left out when no index is transparent.
                     if (const std::vector<std::uint8_t> alpha = PngAlphaEntries(transparent);
                         !alpha.empty())
                       AppendChunk(out, "tRNS", alpha);
                   });
}

std::vector<std::uint8_t> EncodeRgbPng(int width, int height, std::span<const std::uint8_t> rgb) {
  // Colour type 2, three bytes a pixel, with no chunks between the header and the data.
  return PngOfRows(width, height, 3 * static_cast<std::size_t>(width), 2, rgb,
                   [](std::vector<std::uint8_t>&) {});
}

#endif

}  // namespace quelmo

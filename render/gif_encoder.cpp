/*
 * Builds GIF89a bytes by appending to a caller's vector: the header with an optional global table,
 * the looping extension, each image's graphic control, descriptor and optional local table, and
 * the trailer. Image data is either LZW-compressed here by GifLzwEncoder or handed in already
 * compressed. The encoder looks up (prefix, next index) pairs in a flat table of 4096 × 256 codes
 * and packs variable-width codes, least significant bit first, into sub-blocks of at most 255
 * bytes. Encode points out_ at the caller's vector only for the length of the call.
 */
#include "render/gif_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace quelmo {
namespace {

constexpr int kLargestCodeBits = 12;
// 4096 codes of at most 12 bits; the pair table holds kCodeLimit × 256 entries.
constexpr int kCodeLimit = 1 << kLargestCodeBits;

void AppendWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

void AppendColours(std::vector<std::uint8_t>& out, std::span<const Rgb8> colours) {
  for (const Rgb8& colour : colours) out.insert(out.end(), {colour.red, colour.green, colour.blue});
}

}  // namespace

// The smallest width from 1 to 8 with 2^bits at least colourCount: 5 colours give 3, 1 gives 1,
// 300 stops at 8.
int GifColourBits(int colourCount) {
  int bits = 1;
  while (bits < 8 && (1 << bits) < colourCount) ++bits;
  return bits;
}

void AppendGifHeader(std::vector<std::uint8_t>& out, int width, int height,
                     std::span<const Rgb8> colours) {
  const char signature[] = "GIF89a";
  out.insert(out.end(), signature, signature + 6);
  AppendWord(out, width);
  AppendWord(out, height);
  // 8 bits of colour resolution, and the global table's size when there is one.
  const int bits = GifColourBits(static_cast<int>(colours.size()));
  // 0x70 sets the colour resolution field to 7; 0x80 flags a global table and the low three bits
  // hold bits − 1, so 16 colours give 0xF3.
  out.push_back(static_cast<std::uint8_t>(0x70 | (colours.empty() ? 0 : 0x80 | (bits - 1))));
  out.push_back(0);  // background index
  out.push_back(0);  // no aspect ratio
  AppendColours(out, colours);
}

void AppendGifLoop(std::vector<std::uint8_t>& out) {
  // Application extension with an 11-byte identifier, then a 3-byte sub-block (1, loop count 0 for
  // ever) and the empty block that ends it.
  const std::uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                               'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  out.insert(out.end(), loop, loop + sizeof loop);
}

namespace {

// The graphic control (disposal, delay, transparency) and the image descriptor with its own table
// when it has one; the bits of the image's table.
int AppendImageHead(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    std::span<const Rgb8> colours, int delayHundredths, int transparent,
                    GifDisposal disposal, int globalColourCount) {
  out.push_back(0x21);
  out.push_back(0xF9);
  out.push_back(4);
  // Disposal goes in bits 2–4 (Keep gives 0x04, Background 0x08); bit 0 says a transparent index
  // follows.
  out.push_back(static_cast<std::uint8_t>(static_cast<int>(disposal) << 2 |
                                          (transparent != kGifNoTransparent ? 1 : 0)));
  AppendWord(out, delayHundredths);
  out.push_back(static_cast<std::uint8_t>(transparent != kGifNoTransparent ? transparent : 0));
  out.push_back(0);
  // The image separator; the byte before ends the graphic control block.
  out.push_back(0x2C);
  AppendWord(out, left);
  AppendWord(out, top);
  AppendWord(out, width);
  AppendWord(out, height);
  // With no local table the code size follows the global table's size, which is the table the
  // decoder will use.
  const int bits =
      GifColourBits(colours.empty() ? globalColourCount : static_cast<int>(colours.size()));
  out.push_back(static_cast<std::uint8_t>(colours.empty() ? 0 : 0x80 | (bits - 1)));
  AppendColours(out, colours);
  return bits;
}

}  // namespace

void AppendGifImage(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    const std::uint8_t* pixels, std::size_t stride, std::span<const Rgb8> colours,
                    int delayHundredths, int transparent, GifDisposal disposal,
                    int globalColourCount) {
  const int bits = AppendImageHead(out, left, top, width, height, colours, delayHundredths,
                                   transparent, disposal, globalColourCount);
  GifLzwEncoder encoder;
  encoder.Encode(out, width, height, pixels, stride, bits);
}

void AppendGifImage(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    std::span<const std::uint8_t> compressed, std::span<const Rgb8> colours,
                    int delayHundredths, int transparent, GifDisposal disposal,
                    int globalColourCount) {
  AppendImageHead(out, left, top, width, height, colours, delayHundredths, transparent, disposal,
                  globalColourCount);
  // `compressed` must already begin with the minimum code size and end with the empty sub-block,
  // as Encode writes them.
  out.insert(out.end(), compressed.begin(), compressed.end());
}

void AppendGifEnd(std::vector<std::uint8_t>& out) {
  out.push_back(0x3B);
}

GifLzwEncoder::GifLzwEncoder()
    : codes_(static_cast<std::uint16_t*>(
          std::calloc(std::size_t{kCodeLimit} * 256, sizeof(std::uint16_t)))) {
  // calloc leaves every entry 0, which Find reads as no code.
  if (!codes_) throw std::bad_alloc();
  added_.reserve(kCodeLimit);
}

void GifLzwEncoder::FreeCodes::operator()(std::uint16_t* codes) const {
  std::free(codes);
}

void GifLzwEncoder::Reset() {
  // Zeroing only the entries added since the last start keeps a reset from touching all of the
  // million entries.
  for (const std::uint32_t at : added_) codes_[at] = 0;
  added_.clear();
  // With a minimum code size of 8: clear is 256, end 257, the first free code 258, and codes start
  // 9 bits wide.
  nextCode_ = (1 << minimumCodeSize_) + 2;
  codeBits_ = minimumCodeSize_ + 1;
}

int GifLzwEncoder::Find(int prefix, std::uint8_t next) const {
  const std::uint16_t code = codes_[static_cast<std::size_t>(prefix) << 8 | next];
  // 0 can never be an added code, since added codes start at clear + 2, which is at least 6.
  return code != 0 ? code : -1;
}

void GifLzwEncoder::Add(int prefix, std::uint8_t next, int code) {
  const auto at = static_cast<std::uint32_t>(prefix) << 8 | next;
  codes_[at] = static_cast<std::uint16_t>(code);
  added_.push_back(at);
}

void GifLzwEncoder::Emit(int code) {
  // The buffer holds at most 7 leftover bits plus one 12-bit code, so 32 bits suffice.
  bitBuffer_ |= static_cast<std::uint32_t>(code) << bitCount_;
  bitCount_ += codeBits_;
  while (bitCount_ >= 8) {
    block_.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  if (block_.size() >= 255) FlushBlock(false);
}

// Moves full sub-blocks (all of what is held when `all`) to the output.
void GifLzwEncoder::FlushBlock(bool all) {
  std::size_t at = 0;
  // Without `all`, a tail shorter than 255 bytes stays in block_ for later codes.
  while (block_.size() - at >= 255 || (all && at < block_.size())) {
    const std::size_t count = std::min<std::size_t>(255, block_.size() - at);
    out_->push_back(static_cast<std::uint8_t>(count));
    out_->insert(out_->end(), block_.begin() + static_cast<std::ptrdiff_t>(at),
                 block_.begin() + static_cast<std::ptrdiff_t>(at + count));
    at += count;
  }
  block_.erase(block_.begin(), block_.begin() + static_cast<std::ptrdiff_t>(at));
}

void GifLzwEncoder::Encode(std::vector<std::uint8_t>& out, int width, int height,
                           const std::uint8_t* pixels, std::size_t stride, int colourBits) {
  // One-bit indices are coded with two bits, as the format asks.
  minimumCodeSize_ = std::clamp(colourBits, 2, 8);
  const int clearCode = 1 << minimumCodeSize_;
  const int endCode = clearCode + 1;
  out_ = &out;
  block_.clear();
  bitBuffer_ = 0;
  bitCount_ = 0;
  // The minimum code size byte precedes the sub-blocks.
  out.push_back(static_cast<std::uint8_t>(minimumCodeSize_));
  Reset();
  Emit(clearCode);
  // −1 means no string is pending; the first pixel starts one.
  int prefix = -1;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = pixels + static_cast<std::size_t>(y) * stride;
    for (int x = 0; x < width; ++x) {
      const std::uint8_t next = row[x];
      if (prefix < 0) {
        prefix = next;
        continue;
      }
      const int found = Find(prefix, next);
      if (found >= 0) {
        prefix = found;
        continue;
      }
      Emit(prefix);
      // At 4096 codes nothing more is added: a clear code follows the emitted prefix, and the
      // current pixel begins a new string.
      if (nextCode_ < kCodeLimit) {
        // The decoder widens its codes once the table reaches the current width.
        if (nextCode_ == 1 << codeBits_ && codeBits_ < kLargestCodeBits) ++codeBits_;
        Add(prefix, next, nextCode_++);
      } else {
        // A full table starts over.
        Emit(clearCode);
        Reset();
      }
      prefix = next;
    }
  }
  // An image of zero width or height leaves prefix at −1, so only the clear and end codes are
  // written.
  if (prefix >= 0) Emit(prefix);
  Emit(endCode);
  // A last partial byte holds the end code's remaining bits.
  if (bitCount_ > 0) {
    block_.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ = 0;
    bitCount_ = 0;
  }
  FlushBlock(true);
  // The empty sub-block ends the image data.
  out.push_back(0);
  out_ = nullptr;
}

}  // namespace quelmo

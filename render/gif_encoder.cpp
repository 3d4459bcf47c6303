#include "render/gif_encoder.h"

#include <algorithm>

namespace quelmo {
namespace {

constexpr int kMinimumCodeSize = 8;
constexpr int kClearCode = 1 << kMinimumCodeSize;
constexpr int kEndCode = kClearCode + 1;
constexpr int kLargestCodeBits = 12;
constexpr int kCodeLimit = 1 << kLargestCodeBits;

void AppendWord(std::vector<std::uint8_t>& out, int value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xFF));
}

}  // namespace

void AppendGifHeader(std::vector<std::uint8_t>& out, int width, int height) {
  const char signature[] = "GIF89a";
  out.insert(out.end(), signature, signature + 6);
  AppendWord(out, width);
  AppendWord(out, height);
  // No global colour table; 8 bits of colour resolution.
  out.push_back(0x70);
  out.push_back(0);  // background index
  out.push_back(0);  // no aspect ratio
}

void AppendGifLoop(std::vector<std::uint8_t>& out) {
  const std::uint8_t loop[] = {0x21, 0xFF, 11,  'N', 'E', 'T', 'S', 'C', 'A', 'P',
                               'E',  '2',  '.', '0', 3,   1,   0,   0,   0};
  out.insert(out.end(), loop, loop + sizeof loop);
}

void AppendGifImage(std::vector<std::uint8_t>& out, int left, int top, int width, int height,
                    const std::uint8_t* pixels, std::size_t stride,
                    const std::array<Rgb8, 256>& colours, int delayHundredths, int transparent,
                    GifDisposal disposal) {
  // The graphic control: disposal, delay and transparency.
  out.push_back(0x21);
  out.push_back(0xF9);
  out.push_back(4);
  out.push_back(static_cast<std::uint8_t>(static_cast<int>(disposal) << 2 |
                                          (transparent != kGifNoTransparent ? 1 : 0)));
  AppendWord(out, delayHundredths);
  out.push_back(static_cast<std::uint8_t>(transparent != kGifNoTransparent ? transparent : 0));
  out.push_back(0);
  // The image descriptor with a local table of 256 colours.
  out.push_back(0x2C);
  AppendWord(out, left);
  AppendWord(out, top);
  AppendWord(out, width);
  AppendWord(out, height);
  out.push_back(0x87);
  for (const Rgb8& colour : colours) {
    out.push_back(colour.red);
    out.push_back(colour.green);
    out.push_back(colour.blue);
  }
  GifLzwEncoder encoder;
  encoder.Encode(out, width, height, pixels, stride);
}

void AppendGifEnd(std::vector<std::uint8_t>& out) {
  out.push_back(0x3B);
}

GifLzwEncoder::GifLzwEncoder() : keys_(kSlots, -1), codes_(kSlots, 0) {}

void GifLzwEncoder::Reset() {
  std::fill(keys_.begin(), keys_.end(), -1);
  nextCode_ = kEndCode + 1;
  codeBits_ = kMinimumCodeSize + 1;
}

int GifLzwEncoder::Find(int prefix, std::uint8_t next) const {
  const std::int32_t key = prefix << 8 | next;
  for (std::size_t slot = static_cast<std::size_t>(key) * 2654435761u % kSlots;;
       slot = (slot + 1) % kSlots) {
    if (keys_[slot] == key) return codes_[slot];
    if (keys_[slot] < 0) return -1;
  }
}

void GifLzwEncoder::Add(int prefix, std::uint8_t next, int code) {
  const std::int32_t key = prefix << 8 | next;
  std::size_t slot = static_cast<std::size_t>(key) * 2654435761u % kSlots;
  while (keys_[slot] >= 0) slot = (slot + 1) % kSlots;
  keys_[slot] = key;
  codes_[slot] = static_cast<std::int16_t>(code);
}

void GifLzwEncoder::Emit(int code) {
  bitBuffer_ |= static_cast<std::uint32_t>(code) << bitCount_;
  bitCount_ += codeBits_;
  while (bitCount_ >= 8) {
    block_.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ >>= 8;
    bitCount_ -= 8;
  }
  FlushBlock(false);
}

// Moves full sub-blocks (all of what is held when `all`) to the output.
void GifLzwEncoder::FlushBlock(bool all) {
  std::size_t at = 0;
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
                           const std::uint8_t* pixels, std::size_t stride) {
  out_ = &out;
  block_.clear();
  bitBuffer_ = 0;
  bitCount_ = 0;
  out.push_back(kMinimumCodeSize);
  Reset();
  Emit(kClearCode);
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
      if (nextCode_ < kCodeLimit) {
        // The decoder widens its codes once the table reaches the current width.
        if (nextCode_ == 1 << codeBits_ && codeBits_ < kLargestCodeBits) ++codeBits_;
        Add(prefix, next, nextCode_++);
      } else {
        // A full table starts over.
        Emit(kClearCode);
        Reset();
      }
      prefix = next;
    }
  }
  if (prefix >= 0) Emit(prefix);
  Emit(kEndCode);
  if (bitCount_ > 0) {
    block_.push_back(static_cast<std::uint8_t>(bitBuffer_ & 0xFF));
    bitBuffer_ = 0;
    bitCount_ = 0;
  }
  FlushBlock(true);
  out.push_back(0);
  out_ = nullptr;
}

}  // namespace quelmo

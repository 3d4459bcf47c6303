// A little-endian reader over a block of bytes that can never step past the block's end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelmo {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data)
      : cursor_(data.data()), end_(data.data() + data.size()) {}

  std::size_t Remaining() const { return static_cast<std::size_t>(end_ - cursor_); }

  // Each read gives false, and leaves the reader where it was, when the bytes are not there.
  bool ReadByte(std::uint8_t& value) {
    if (cursor_ == end_) return false;
    value = *cursor_++;
    return true;
  }
  bool ReadWord(std::uint16_t& value) {
    if (Remaining() < 2) return false;
    value = static_cast<std::uint16_t>(cursor_[0] | cursor_[1] << 8);
    cursor_ += 2;
    return true;
  }
  bool ReadDoubleWord(std::uint32_t& value) {
    if (Remaining() < 4) return false;
    value = static_cast<std::uint32_t>(cursor_[0]) | static_cast<std::uint32_t>(cursor_[1]) << 8 |
            static_cast<std::uint32_t>(cursor_[2]) << 16 |
            static_cast<std::uint32_t>(cursor_[3]) << 24;
    cursor_ += 4;
    return true;
  }

  // Takes up to `count` bytes: all of them, or what is left when the data ends first.
  std::span<const std::uint8_t> Take(std::size_t count) {
    std::size_t taken = count < Remaining() ? count : Remaining();
    std::span<const std::uint8_t> bytes(cursor_, taken);
    cursor_ += taken;
    return bytes;
  }

 private:
  const std::uint8_t* cursor_;
  const std::uint8_t* end_;
};

}  // namespace quelmo

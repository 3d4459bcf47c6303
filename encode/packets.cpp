#include "encode/packets.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace quelmo::encode {

namespace {

constexpr std::uint32_t kUnreachable = std::numeric_limits<std::uint32_t>::max() / 4;

// Byte runs: a repeat of 1 to 127 pixels costs 2 bytes, a literal of 1 to 128 costs 1 + n.
constexpr std::size_t kByteRunMaxRepeat = 127;
constexpr std::size_t kByteRunMaxLiteral = 128;
// Delta packets: a literal of 1 to 127 units, a repeat of 1 to 128; a column skip of up to 255.
constexpr std::size_t kDeltaMaxLiteral = 127;
constexpr std::size_t kDeltaMaxRepeat = 128;
constexpr std::size_t kMaxSkip = 255;

// Packets of skip 255 and no pixels that a skip longer than a byte needs in front of its packet.
constexpr std::size_t FillerPackets(std::size_t skip) {
  return skip == 0 ? 0 : (skip - 1) / kMaxSkip;
}

void AppendWord(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// The minimum of value[k] over a window of columns that moves towards the line's start: columns
// enter on the left and leave on the right, in the order they entered. A column holds kBytes
// bytes of pixel.
template <std::size_t kBytes>
class SlidingMinimum {
 public:
  SlidingMinimum(std::vector<std::uint32_t>& storage, const std::vector<std::uint32_t>& cost)
      : columns_(storage), cost_(cost) {}
  void Reset() { head_ = tail_ = 0; }
  // Value of a column: what the packets from it cost, plus the column itself (a literal's bytes
  // grow with the columns it covers).
  std::uint32_t Value(std::uint32_t column) const {
    return column * static_cast<std::uint32_t>(kBytes) + cost_[column];
  }
  void Enter(std::uint32_t column) {
    if (cost_[column] >= kUnreachable) return;
    const std::uint32_t value = Value(column);
    while (tail_ > head_ && Value(columns_[tail_ - 1]) >= value) --tail_;
    columns_[tail_++] = column;
  }
  void LeaveBeyond(std::size_t last) {
    while (tail_ > head_ && columns_[head_] > last) ++head_;
  }
  bool Empty() const { return tail_ == head_; }
  std::uint32_t Best() const { return columns_[head_]; }

 private:
  std::vector<std::uint32_t>& columns_;
  const std::vector<std::uint32_t>& cost_;
  std::size_t head_ = 0;
  std::size_t tail_ = 0;
};

// A pixel's value as the file stores it: its low `bytes` bytes, little-endian.
void AppendPixel(Bytes& out, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i)
    out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Writes one line's run-length packets as planned in `choice` (> 0 a literal, < 0 a run): their
// count, then each packet's count byte and pixels, which `append(first, count)` writes.
template <class Pixel, class Append>
void WriteRunLine(std::span<const std::int32_t> choice, const Pixel* line, std::size_t width,
                  Bytes& out, Append append) {
  std::size_t packets = 0;
  for (std::size_t i = 0; i < width; i += static_cast<std::size_t>(std::abs(choice[i]))) ++packets;
  // Pictures wider than a byte can count keep the low byte; readers end a line by its width.
  out.push_back(static_cast<std::uint8_t>(std::min<std::size_t>(packets, 255)));
  for (std::size_t i = 0; i < width;) {
    const std::int32_t packet = choice[i];
    if (packet < 0) {
      out.push_back(static_cast<std::uint8_t>(-packet));
      append(line + i, 1);
      i += static_cast<std::size_t>(-packet);
    } else {
      out.push_back(static_cast<std::uint8_t>(256 - packet));
      append(line + i, static_cast<std::size_t>(packet));
      i += static_cast<std::size_t>(packet);
    }
  }
}

}  // namespace

void PacketEncoder::Reserve(std::size_t width) {
  if (cost_.size() >= width + 2) return;
  cost_.resize(width + 2);
  start_.resize(width + 2);
  choice_.resize(width + 2);
  jumpTo_.resize(width + 2);
  run_.resize(width + 2);
  nextChange_.resize(width + 2);
  window_.resize(2 * (width + 2));
}

template <class Pixel, std::size_t kBytes>
std::size_t PacketEncoder::PlanByteRunLine(const Pixel* line, std::size_t width) {
  Reserve(width);
  run_[width - 1] = 1;
  for (std::size_t i = width - 1; i-- > 0;) run_[i] = line[i] == line[i + 1] ? run_[i + 1] + 1 : 1;
  cost_[width] = 0;
  SlidingMinimum<kBytes> literalEnds(window_, cost_);
  for (std::size_t i = width; i-- > 0;) {
    literalEnds.Enter(static_cast<std::uint32_t>(i + 1));
    literalEnds.LeaveBeyond(i + kByteRunMaxLiteral);
    const std::size_t repeat = std::min<std::size_t>(run_[i], kByteRunMaxRepeat);
    std::uint32_t best = static_cast<std::uint32_t>(1 + kBytes) + cost_[i + repeat];
    std::int32_t choice = -static_cast<std::int32_t>(repeat);
    const std::uint32_t end = literalEnds.Best();
    const std::uint32_t literal =
        1 + literalEnds.Value(end) - static_cast<std::uint32_t>(i * kBytes);
    if (literal < best) {
      best = literal;
      choice = static_cast<std::int32_t>(end - i);
    }
    cost_[i] = best;
    choice_[i] = choice;
  }
  return cost_[0];
}

void PacketEncoder::ByteRun(PictureRef picture, Bytes& out) {
  const std::size_t width = picture.width;
  for (std::size_t row = 0; row < picture.height; ++row) {
    const std::uint8_t* line = picture.pixels.data() + row * width;
    PlanByteRunLine<std::uint8_t, 1>(line, width);
    WriteRunLine(choice_, line, width, out, [&out](const std::uint8_t* first, std::size_t count) {
      out.insert(out.end(), first, first + count);
    });
  }
}

template <class Pixel, std::size_t kBytes>
std::size_t PacketEncoder::PlanDeltaLine(const Pixel* before, const Pixel* after, std::size_t width,
                                         int unit) {
  Reserve(width);
  const std::size_t step = static_cast<std::size_t>(unit);
  nextChange_[width] = static_cast<std::uint32_t>(width);
  std::size_t last = width;  // the last changed column
  for (std::size_t i = width; i-- > 0;) {
    const bool changed = before[i] != after[i];
    nextChange_[i] = changed ? static_cast<std::uint32_t>(i) : nextChange_[i + 1];
    if (changed && last == width) last = i;
  }
  packets_.clear();
  if (last == width) {
    cost_[0] = 0;
    return 0;
  }
  // Repeated units from each column: pixels (unit 1) or pixel pairs (unit 2).
  run_[width] = 0;
  if (step == 1) {
    run_[width - 1] = 1;
    for (std::size_t i = width - 1; i-- > 0;)
      run_[i] = after[i] == after[i + 1] ? run_[i + 1] + 1 : 1;
  } else {
    run_[width - 1] = 0;
    for (std::size_t i = width - 1; i-- > 0;) {
      const bool sameNext =
          i + 3 < width && after[i + 2] == after[i] && after[i + 3] == after[i + 1];
      run_[i] = 1 + (sameNext ? run_[i + 2] : 0);
    }
  }
  // Past the last change nothing costs anything: packets may end anywhere there.
  for (std::size_t k = last + 1; k <= width; ++k) cost_[k] = 0;
  start_[width] = kUnreachable;
  // Literals from a column end at columns of the same parity (unit 2): two sliding minimums
  // of (column + cost from it), the even one in the lower half of the storage, the odd one in
  // the upper half. Beyond the last change the cost is 0, so the nearest such end is the best
  // of them and the walk starts just after it.
  struct Window {
    std::uint32_t* columns;
    std::uint32_t* values;
    std::size_t head = 0;
    std::size_t tail = 0;
    void Enter(std::uint32_t column, std::uint32_t value) {
      while (tail > head && values[tail - 1] >= value) --tail;
      columns[tail] = column;
      values[tail++] = value;
    }
  };
  if (valueScratch_.size() < window_.size()) valueScratch_.resize(window_.size());
  Window windows[2] = {{window_.data(), valueScratch_.data()},
                       {window_.data() + width + 2, valueScratch_.data() + width + 2}};
  const std::size_t maxLiteralPixels = kDeltaMaxLiteral * step;
  for (std::size_t i = last + 1; i-- > 0;) {
    Window& ends = windows[step == 2 ? (i & 1) : 0];
    const std::size_t end = i + step;
    if (end <= width && cost_[end] < kUnreachable)
      ends.Enter(static_cast<std::uint32_t>(end),
                 static_cast<std::uint32_t>(end * kBytes) + cost_[end]);
    while (ends.tail > ends.head && ends.columns[ends.head] > i + maxLiteralPixels) ++ends.head;
    std::uint32_t best = kUnreachable;
    std::int32_t choice = 0;
    if (run_[i] > 0) {
      const std::size_t repeat = std::min<std::size_t>(run_[i], kDeltaMaxRepeat);
      best = static_cast<std::uint32_t>(2 + step * kBytes) + cost_[i + repeat * step];
      choice = -static_cast<std::int32_t>(repeat);
    }
    if (ends.tail > ends.head) {
      const std::uint32_t literal =
          2 + ends.values[ends.head] - static_cast<std::uint32_t>(i * kBytes);
      if (literal < best) {
        best = literal;
        choice = static_cast<std::int32_t>((ends.columns[ends.head] - i) / step);
      }
    }
    start_[i] = best;
    choice_[i] = choice;
    // Between packets: skip to the next change (or, for pixel pairs, to the column before it)
    // and start a packet there.
    const std::size_t change = nextChange_[i];
    std::uint32_t between = kUnreachable;
    std::uint32_t jump = static_cast<std::uint32_t>(change);
    if (start_[change] < kUnreachable)
      between = static_cast<std::uint32_t>(2 * FillerPackets(change - i)) + start_[change];
    if (step == 2 && change > i && start_[change - 1] < kUnreachable) {
      const std::uint32_t earlier =
          static_cast<std::uint32_t>(2 * FillerPackets(change - 1 - i)) + start_[change - 1];
      if (earlier < between) {
        between = earlier;
        jump = static_cast<std::uint32_t>(change - 1);
      }
    }
    cost_[i] = between;
    jumpTo_[i] = jump;
  }
  // The packets, in order (none when the line cannot be covered: an odd width's last pixel
  // that no pixel pair can reach).
  if (cost_[0] >= kUnreachable) return cost_[0];
  for (std::size_t i = 0; nextChange_[i] < width;) {
    const std::size_t at = jumpTo_[i];
    std::size_t skip = at - i;
    while (skip > kMaxSkip) {
      packets_.push_back({kMaxSkip, 0, 0});
      skip -= kMaxSkip;
    }
    packets_.push_back({skip, at, choice_[at]});
    i = at + static_cast<std::size_t>(std::abs(choice_[at])) * step;
  }
  return cost_[0];
}

std::optional<Bytes> PacketEncoder::DeltaFli(PictureRef before, PictureRef after) {
  const std::size_t width = after.width;
  std::size_t first = after.height;
  std::size_t last = 0;
  for (std::size_t row = 0; row < after.height; ++row) {
    if (std::memcmp(before.pixels.data() + row * width, after.pixels.data() + row * width, width) !=
        0) {
      first = std::min(first, row);
      last = row;
    }
  }
  if (first == after.height || first > 0xFFFF || last - first + 1 > 0xFFFF) return std::nullopt;
  Bytes out;
  AppendWord(out, static_cast<std::uint16_t>(first));
  AppendWord(out, static_cast<std::uint16_t>(last - first + 1));
  for (std::size_t row = first; row <= last; ++row) {
    const std::uint8_t* was = before.pixels.data() + row * width;
    const std::uint8_t* now = after.pixels.data() + row * width;
    if (std::memcmp(was, now, width) == 0) {
      out.push_back(0);
      continue;
    }
    PlanDeltaLine<std::uint8_t, 1>(was, now, width, 1);
    if (packets_.size() > 255) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(packets_.size()));
    for (const Packet& packet : packets_) {
      out.push_back(static_cast<std::uint8_t>(packet.skip));
      if (packet.count >= 0) {
        out.push_back(static_cast<std::uint8_t>(packet.count));
        out.insert(out.end(), now + packet.start, now + packet.start + packet.count);
      } else {
        out.push_back(static_cast<std::uint8_t>(packet.count));
        out.push_back(now[packet.start]);
      }
    }
  }
  return out;
}

std::optional<Bytes> PacketEncoder::DeltaFlc(PictureRef before, PictureRef after) {
  const std::size_t width = after.width;
  const bool odd = width % 2 != 0;
  Bytes out;
  AppendWord(out, 0);  // the line count, set at the end
  std::size_t lines = 0;
  std::size_t skippedRows = 0;
  for (std::size_t row = 0; row < after.height; ++row) {
    const std::uint8_t* was = before.pixels.data() + row * width;
    const std::uint8_t* now = after.pixels.data() + row * width;
    if (std::memcmp(was, now, width) == 0) {
      ++skippedRows;
      continue;
    }
    while (skippedRows > 0) {
      const std::size_t skip = std::min<std::size_t>(skippedRows, 0x4000);
      AppendWord(out, static_cast<std::uint16_t>(0x10000 - skip));
      skippedRows -= skip;
    }
    // An odd width's last pixel: inside the packets, or by a last-pixel word (2 bytes).
    bool lastPixelWord = false;
    if (odd && was[width - 1] != now[width - 1] && width > 1) {
      const std::size_t whole = PlanDeltaLine<std::uint8_t, 1>(was, now, width, 2);
      const std::size_t withoutLast = PlanDeltaLine<std::uint8_t, 1>(was, now, width - 1, 2) + 2;
      lastPixelWord = withoutLast < whole;
      if (!lastPixelWord) PlanDeltaLine<std::uint8_t, 1>(was, now, width, 2);
    } else if (odd && width == 1) {
      lastPixelWord = true;
      packets_.clear();
    } else {
      PlanDeltaLine<std::uint8_t, 1>(was, now, width, 2);
    }
    if (packets_.size() >= 0x4000) return std::nullopt;
    if (lastPixelWord) AppendWord(out, static_cast<std::uint16_t>(0x8000 | now[width - 1]));
    AppendWord(out, static_cast<std::uint16_t>(packets_.size()));
    for (const Packet& packet : packets_) {
      out.push_back(static_cast<std::uint8_t>(packet.skip));
      if (packet.count >= 0) {
        out.push_back(static_cast<std::uint8_t>(packet.count));
        out.insert(out.end(), now + packet.start, now + packet.start + 2 * packet.count);
      } else {
        out.push_back(static_cast<std::uint8_t>(packet.count));
        out.push_back(now[packet.start]);
        out.push_back(now[packet.start + 1]);
      }
    }
    ++lines;
  }
  if (lines == 0 || lines > 0xFFFF) return std::nullopt;
  out[0] = static_cast<std::uint8_t>(lines);
  out[1] = static_cast<std::uint8_t>(lines >> 8);
  return out;
}

void PacketEncoder::PixelRun(DeepPictureRef picture, Bytes& out) {
  const std::size_t width = picture.width;
  for (std::size_t row = 0; row < picture.height; ++row) {
    const std::uint32_t* line = picture.pixels.data() + row * width;
    if (picture.bytes == 3) {
      PlanByteRunLine<std::uint32_t, 3>(line, width);
    } else {
      PlanByteRunLine<std::uint32_t, 2>(line, width);
    }
    WriteRunLine(choice_, line, width, out,
                 [&out, &picture](const std::uint32_t* first, std::size_t count) {
                   for (std::size_t k = 0; k < count; ++k)
                     AppendPixel(out, first[k], picture.bytes);
                 });
  }
}

std::optional<Bytes> PacketEncoder::PixelDelta(DeepPictureRef before, DeepPictureRef after) {
  const std::size_t width = after.width;
  Bytes out;
  AppendWord(out, 0);  // the line count, set at the end
  std::size_t lines = 0;
  std::size_t skippedRows = 0;
  for (std::size_t row = 0; row < after.height; ++row) {
    const std::uint32_t* was = before.pixels.data() + row * width;
    const std::uint32_t* now = after.pixels.data() + row * width;
    if (std::equal(was, was + width, now)) {
      ++skippedRows;
      continue;
    }
    while (skippedRows > 0) {
      const std::size_t skip = std::min<std::size_t>(skippedRows, 0x4000);
      AppendWord(out, static_cast<std::uint16_t>(0x10000 - skip));
      skippedRows -= skip;
    }
    if (after.bytes == 3) {
      PlanDeltaLine<std::uint32_t, 3>(was, now, width, 1);
    } else {
      PlanDeltaLine<std::uint32_t, 2>(was, now, width, 1);
    }
    if (packets_.size() >= 0x4000) return std::nullopt;
    AppendWord(out, static_cast<std::uint16_t>(packets_.size()));
    for (const Packet& packet : packets_) {
      out.push_back(static_cast<std::uint8_t>(packet.skip));
      out.push_back(static_cast<std::uint8_t>(packet.count));
      if (packet.count >= 0) {
        for (int k = 0; k < packet.count; ++k) AppendPixel(out, now[packet.start + k], after.bytes);
      } else {
        AppendPixel(out, now[packet.start], after.bytes);
      }
    }
    ++lines;
  }
  if (lines == 0 || lines > 0xFFFF) return std::nullopt;
  out[0] = static_cast<std::uint8_t>(lines);
  out[1] = static_cast<std::uint8_t>(lines >> 8);
  return out;
}

std::size_t PacketEncoder::ByteRunLineCost(std::span<const std::uint8_t> line) {
  return line.empty() ? 0 : PlanByteRunLine<std::uint8_t, 1>(line.data(), line.size());
}

std::size_t PacketEncoder::DeltaFliLineCost(std::span<const std::uint8_t> before,
                                            std::span<const std::uint8_t> after) {
  return after.empty()
             ? 0
             : PlanDeltaLine<std::uint8_t, 1>(before.data(), after.data(), after.size(), 1);
}

std::size_t PacketEncoder::DeltaFlcLineCost(std::span<const std::uint8_t> before,
                                            std::span<const std::uint8_t> after) {
  const std::size_t width = after.size();
  if (width == 0) return 0;
  std::size_t cost = width > 1 || before[0] == after[0]
                         ? PlanDeltaLine<std::uint8_t, 1>(before.data(), after.data(), width, 2)
                         : kUnreachable;
  if (width % 2 != 0 && before[width - 1] != after[width - 1]) {
    const std::size_t withoutLast =
        width == 1 ? 2
                   : PlanDeltaLine<std::uint8_t, 1>(before.data(), after.data(), width - 1, 2) + 2;
    cost = std::min(cost, withoutLast);
  }
  return cost;
}

Bytes PaletteChunkData(const Rgb8Table& colours, const ColourSet& write, bool sixBit) {
  Bytes out;
  if (write.none()) return out;
  AppendWord(out, 0);
  std::size_t packets = 0;
  std::size_t next = 0;  // the running index
  for (std::size_t i = 0; i < 256;) {
    if (!write[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < 256 && write[end]) ++end;
    out.push_back(static_cast<std::uint8_t>(i - next));
    out.push_back(static_cast<std::uint8_t>(end - i));  // 256 is written as 0
    for (std::size_t entry = i; entry < end; ++entry) {
      const Rgb8& colour = colours[entry];
      const int shift = sixBit ? 2 : 0;
      out.push_back(static_cast<std::uint8_t>(colour.red >> shift));
      out.push_back(static_cast<std::uint8_t>(colour.green >> shift));
      out.push_back(static_cast<std::uint8_t>(colour.blue >> shift));
    }
    ++packets;
    next = end;
    i = end;
  }
  out[0] = static_cast<std::uint8_t>(packets);
  out[1] = static_cast<std::uint8_t>(packets >> 8);
  return out;
}

}  // namespace quelmo::encode

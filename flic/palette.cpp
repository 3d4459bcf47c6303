#include "flic/palette.h"

#include "flic/byte_reader.h"

namespace quelmo {

namespace {

// Walks the chunk's packets and hands each colour written, as stored, to `store(index, r, g, b)`.
template <class Store>
ColourSet ForEachPaletteEntry(std::span<const std::uint8_t> data, Store&& store) {
  ColourSet written;
  ByteReader in(data);
  std::uint16_t packetWord = 0;
  if (!in.ReadWord(packetWord)) return written;
  const auto packets = static_cast<std::int16_t>(packetWord);
  // The running index wraps at 256, as the colour registers' own index does.
  std::uint8_t index = 0;
  for (int packet = 0; packet < packets; ++packet) {
    std::uint8_t skip = 0;
    std::uint8_t count = 0;
    if (!in.ReadByte(skip) || !in.ReadByte(count)) return written;
    index = static_cast<std::uint8_t>(index + skip);
    const int entries = count == 0 ? 256 : count;
    for (int entry = 0; entry < entries; ++entry, ++index) {
      std::span<const std::uint8_t> rgb = in.Take(3);
      if (rgb.size() < 3) return written;
      store(index, rgb[0], rgb[1], rgb[2]);
      written.set(index);
    }
  }
  return written;
}

}  // namespace

ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit,
                             Rgb8Table& palette) {
  return ForEachPaletteEntry(
      data, [&](std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
        palette[index] = eightBit ? Rgb8{red, green, blue} : ExpandSixBit(Rgb{red, green, blue});
      });
}

}  // namespace quelmo

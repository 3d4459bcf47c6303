#include "flic/palette.h"

#include "flic/byte_reader.h"

namespace quelmo {

PaletteTable Palette{};

ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit) {
  return DecodePaletteChunk(data, eightBit, Palette);
}

ColourSet DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit,
                             PaletteTable& palette) {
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
      const int shift = eightBit ? 2 : 0;
      palette[index] = Rgb{static_cast<std::uint8_t>(rgb[0] >> shift),
                           static_cast<std::uint8_t>(rgb[1] >> shift),
                           static_cast<std::uint8_t>(rgb[2] >> shift)};
      written.set(index);
    }
  }
  return written;
}

}  // namespace quelmo

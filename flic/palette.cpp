#include "flic/palette.h"

#include "flic/byte_reader.h"

namespace quelmo {

PaletteTable Palette{};
ColourSet ProtectedColours;

void DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit) {
  ByteReader in(data);
  std::uint16_t packetWord = 0;
  if (!in.ReadWord(packetWord)) return;
  const auto packets = static_cast<std::int16_t>(packetWord);
  // The running index wraps at 256, as the colour registers' own index does.
  std::uint8_t index = 0;
  for (int packet = 0; packet < packets; ++packet) {
    std::uint8_t skip = 0;
    std::uint8_t count = 0;
    if (!in.ReadByte(skip) || !in.ReadByte(count)) return;
    index = static_cast<std::uint8_t>(index + skip);
    const int entries = count == 0 ? 256 : count;
    for (int entry = 0; entry < entries; ++entry, ++index) {
      std::span<const std::uint8_t> rgb = in.Take(3);
      if (rgb.size() < 3) return;
      const int shift = eightBit ? 2 : 0;
      Rgb colour{static_cast<std::uint8_t>(rgb[0] >> shift),
                 static_cast<std::uint8_t>(rgb[1] >> shift),
                 static_cast<std::uint8_t>(rgb[2] >> shift)};
      Palette[index] = colour;
      if (!ProtectedColours.test(index)) {
        VgaWriteRegister(index, colour.red, colour.green, colour.blue);
      }
    }
  }
}

void WritePalette(const PaletteTable& palette) {
  for (int i = 0; i < 256; ++i) {
    if (ProtectedColours.test(i)) continue;
    VgaWriteRegister(static_cast<std::uint8_t>(i), palette[i].red, palette[i].green,
                     palette[i].blue);
  }
}

void ReadPalette(PaletteTable& palette) {
  VgaReadRegisters(palette);
}

}  // namespace quelmo

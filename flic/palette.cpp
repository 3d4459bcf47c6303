#include "flic/palette.h"

namespace quelmo {

PaletteTable Palette{};
ColourSet ProtectedColours;

void DecodePaletteChunk(std::span<const std::uint8_t> data, bool eightBit) {
  // Placeholder until the decoding work lands.
  (void)data;
  (void)eightBit;
}

void WritePalette(const PaletteTable& palette) {
  for (int i = 0; i < 256; ++i) {
    if (ProtectedColours.test(i)) continue;
    VgaWriteRegister(static_cast<std::uint8_t>(i), palette[i].red, palette[i].green, palette[i].blue);
  }
}

void ReadPalette(PaletteTable& palette) { VgaReadRegisters(palette); }

}  // namespace quelmo

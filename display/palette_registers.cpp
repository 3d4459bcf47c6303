/*
 * Sends palette tables to the colour registers through VgaWriteRegister, skipping indices held in
 * ProtectedColours, and reads every register back through VgaReadRegisters.
 */
#include "display/palette_registers.h"

#include "display/graphics.h"

namespace quelmo {

ColourSet ProtectedColours;

void WritePaletteEntries(const PaletteTable& palette, const ColourSet& indices) {
  for (int i = 0; i < 256; ++i) {
    if (!indices.test(i) || ProtectedColours.test(i)) continue;
    VgaWriteRegister(static_cast<std::uint8_t>(i), palette[i].red, palette[i].green,
                     palette[i].blue);
  }
}

void WritePalette(const PaletteTable& palette) {
  // set() marks every index; protected ones still drop out in WritePaletteEntries.
  WritePaletteEntries(palette, ColourSet().set());
}

void ReadPalette(PaletteTable& palette) {
  VgaReadRegisters(palette);
}

}  // namespace quelmo

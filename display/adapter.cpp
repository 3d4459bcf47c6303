/*
 * Classifies the display from video BIOS answers. ProbeDisplay turns the display-combination code,
 * or failing that the EGA information and equipment list, into a kind number. DetectAdapter stores
 * VGA for kinds 5 and 6 and none otherwise, then ProbeVesa's signature check overrides both.
 */
#include "display/adapter.h"

namespace quelmo {

std::uint8_t AdapterClass = kAdapterNone;

std::uint8_t ProbeDisplay(const VideoBios& bios) {
  const auto combination = bios.ReadDisplayCombination();
  if (combination.al == 0x1A) {
    switch (combination.bl) {
      case 0x00:
        return 0;
      case 0x01:
        return 1;
      case 0x02:
        return 2;
      case 0x04:
        return 4;
      case 0x05:
        return 3;
      case 0x07:
        return 5;
      case 0x08:
        return 6;
      default:
        // Any unlisted code, when the call is supported, counts as kind 2.
        return 2;
    }
  }
  const std::uint16_t bx = bios.ReadEgaInformation().bx;
  if (bx == 0x0010) {
    // No EGA BIOS: the initial video mode of the equipment list, bits 4 and 5.
    const int initialMode = (bios.ReadEquipmentList() >> 4) & 3;
    return initialMode == 3 ? 1 : 2;
  }
  const std::uint8_t bh = static_cast<std::uint8_t>(bx >> 8);
  // An EGA BIOS answered: kind 4 when BH is 0, otherwise 3.
  return bh == 0 ? 4 : 3;
}

bool ProbeVesa(const VideoBios& bios) {
  const auto information = bios.ReadVesaInformation();
  const auto& s = information.signature;
  return s[0] == 'V' && s[1] == 'E' && s[2] == 'S' && s[3] == 'A' && information.al == 0x4F;
}

void DetectAdapter(const VideoBios& bios) {
  const std::uint8_t kind = ProbeDisplay(bios);
  AdapterClass = (kind == 5 || kind == 6) ? kAdapterVga : kAdapterNone;
  // VESA wins regardless of kind, so a VESA signature alone gives kAdapterVesa.
  if (ProbeVesa(bios)) AdapterClass = kAdapterVesa;
}

}  // namespace quelmo

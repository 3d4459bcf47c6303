// Display adapter detection: which class of display the program runs on.
#pragma once

#include <array>
#include <cstdint>

namespace quelmo {

// 0: a VESA extension is present (window display possible); 4: VGA only (full screen only);
// 5: no VGA.
inline constexpr std::uint8_t kAdapterVesa = 0;
inline constexpr std::uint8_t kAdapterVga = 4;
inline constexpr std::uint8_t kAdapterNone = 5;
extern std::uint8_t AdapterClass;

// The answers of the video BIOS services the probes ask.
class VideoBios {
 public:
  virtual ~VideoBios() = default;
  struct DisplayCombination {
    std::uint8_t al;  // 0x1A when the call is supported
    std::uint8_t bl;  // active display code
  };
  struct EgaInformation {
    std::uint16_t bx;  // 0x0010 unchanged when no EGA BIOS answered
  };
  struct VesaInformation {
    std::uint8_t al;                        // 0x4F when the function is supported
    std::array<std::uint8_t, 4> signature;  // first four bytes written to the buffer
  };
  virtual DisplayCombination ReadDisplayCombination() const = 0;
  virtual EgaInformation ReadEgaInformation() const = 0;
  virtual std::uint16_t ReadEquipmentList() const = 0;
  virtual VesaInformation ReadVesaInformation() const = 0;
};

// A BIOS answering as a machine with the given display code (0x00 none, 0x08 VGA colour) and,
// when `vesa` is set, a VESA extension.
class FixedVideoBios : public VideoBios {
 public:
  FixedVideoBios(std::uint8_t displayCode, bool vesa) : displayCode_(displayCode), vesa_(vesa) {}
  DisplayCombination ReadDisplayCombination() const override { return {0x1A, displayCode_}; }
  EgaInformation ReadEgaInformation() const override { return {0x0010}; }
  std::uint16_t ReadEquipmentList() const override { return 0; }
  VesaInformation ReadVesaInformation() const override {
    if (vesa_) return {0x4F, {'V', 'E', 'S', 'A'}};
    return {0x00, {0, 0, 0, 0}};
  }

 private:
  std::uint8_t displayCode_;
  bool vesa_;
};

std::uint8_t ProbeDisplay(const VideoBios& bios);
bool ProbeVesa(const VideoBios& bios);
// Sets AdapterClass from the two probes.
void DetectAdapter(const VideoBios& bios);

}  // namespace quelmo

// Placeholder: replaced by the in-memory kernel.
#include "display/graphics.h"

namespace quelmo {

namespace { Screen screen; std::array<Rgb,256> defaults{}; }
const Screen& GfxScreen() { return screen; }
std::int16_t GfxInstallDriver(std::string_view, GfxDetectFunction) { return 1; }
std::int16_t GfxRegisterDriver(const void*) { return 0; }
void InitGraph(std::int16_t&, std::int16_t&, std::string_view) {}
void GfxSetMode(int) {}
int GfxGetMode() { return 0; }
void GfxRestoreText() {}
void GfxClose() {}
int GfxMaxX() { return 319; }
int GfxMaxY() { return 199; }
void GfxSetLine(int, std::uint16_t, int) {}
void GfxSetColour(int) {}
void GfxSetFill(int, int) {}
void GfxSetTextStyle(int, int, int) {}
void GfxLine(int, int, int, int) {}
void GfxRectangle(int, int, int, int) {}
void GfxCircle(int, int, int) {}
void GfxFilledArc(int, int, int, int, int) {}
void GfxFillPoly(std::span<const GfxPoint>) {}
void GfxBar(int, int, int, int) {}
void GfxFloodFill(int, int, int) {}
void GfxText(int, int, std::string_view) {}
void GfxGetImage(int, int, int, int, std::span<std::uint8_t>) {}
void GfxPutImage(int, int, std::span<const std::uint8_t>, int) {}
void GfxSetPaletteEntry(int, int, int, int) {}
void VgaWriteRegister(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t) {}
void VgaReadRegisters(std::array<Rgb, 256>&) {}
void GfxResetKernel() {}
const std::array<Rgb, 256>& GfxDefaultRegisters() { return defaults; }

}  // namespace quelmo

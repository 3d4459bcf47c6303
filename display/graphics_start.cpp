/*
 * Starts graphics through the built-in driver and resets the display's modules. StartGraphics
 * installs the driver with DriverDetect as its detector, registers the token image, and then calls
 * InitGraph. ResetDisplay always resets the kernel and the protected colours, and under Whole it
 * also clears the adapter class and the keyboard queue.
 */
#include "display/graphics_start.h"

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/keyboard.h"
#include "display/palette_registers.h"

namespace quelmo {

std::int16_t GraphDriverNumber = 0;
std::int16_t GraphModeNumber = 0;

namespace {
// The driver is compiled in; its "image" is only a token for the registration call.
constexpr char kBuiltInDriverImage[] = "BGI256V2";
}  // namespace

void ResetDisplay(ModuleReset reset) {
  GfxResetKernel();
  ProtectedColours.reset();
  if (reset == ModuleReset::Whole) {
    AdapterClass = kAdapterNone;
    KeyboardClear();
  }
}

void StartGraphics() {
  GraphDriverNumber = GfxInstallDriver("BGI256V2", DriverDetect);
  GraphModeNumber = GfxRegisterDriver(kBuiltInDriverImage);
  // The registration's result is overwritten, so InitGraph is always given kModeStart.
  GraphModeNumber = kModeStart;
  InitGraph(GraphDriverNumber, GraphModeNumber, "");
}

std::int16_t DriverDetect() {
  if (AdapterClass == kAdapterVga) return kMode320x200;
  if (AdapterClass == kAdapterVesa) return kMode640x480;
  return -1;
}

}  // namespace quelmo

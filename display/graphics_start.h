// Taking the screen from text into graphics through the built-in 256-colour driver.
#pragma once

#include <cstdint>

#include "runtime/module_reset.h"

namespace quelmo {

extern std::int16_t GraphDriverNumber;
extern std::int16_t GraphModeNumber;

void StartGraphics();

// The display's part of a reset: the graphics kernel reset and no colour protected; under Whole
// also no adapter and an empty keyboard queue.
void ResetDisplay(ModuleReset reset);
// The mode for the adapter class: 0 on plain VGA, 2 with VESA, -1 declines the driver.
std::int16_t DriverDetect();

}  // namespace quelmo

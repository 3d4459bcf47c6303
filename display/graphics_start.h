// Taking the screen from text into graphics through the built-in 256-colour driver.
#pragma once

#include <cstdint>

namespace quelmo {

extern std::int16_t GraphDriverNumber;
extern std::int16_t GraphModeNumber;

void StartGraphics();
// The mode for the adapter class: 0 on plain VGA, 2 with VESA, -1 declines the driver.
std::int16_t DriverDetect();

}  // namespace quelmo

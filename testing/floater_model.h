// The random generator and FLOATER's drift worked out from their rules on their own, kept apart
// from the program's copies, for tests that follow the floating image pass by pass.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quelmo::testing {

struct ReferenceRandom {
  std::uint32_t seed = 0;
  std::uint16_t Below(std::uint16_t n) {
    seed = seed * 134775813u + 1u;
    return n == 0 ? 0 : static_cast<std::uint16_t>((seed >> 16) % n);
  }
};

// Where the image is after each pass: it starts over the plain backdrop at 170, 150 with steps
// 2 and 1 in directions drawn from a fresh generator, and stays put while full-screen.
struct FloaterModel {
  ReferenceRandom random;
  int x = 170;
  int y = 150;
  int stepX = 2;
  int stepY = 1;
  bool right = false;
  bool down = false;
  bool full = false;

  FloaterModel() {
    right = random.Below(2) != 0;
    down = random.Below(2) != 0;
  }
  void Toggle() {
    full = !full;
    x = full ? 0 : 170;
    y = full ? 0 : 150;
  }
  void Step() {
    if (full) return;
    if (x == 0 || x == 319) {
      right = !right;
      stepX = random.Below(4) + 1;
    }
    if (y == 0 || y == 279) {
      down = !down;
      stepY = random.Below(4) + 1;
    }
    x = std::clamp(right ? x + stepX : x - stepX, 0, 319);
    y = std::clamp(down ? y + stepY : y - stepY, 0, 279);
  }
};

}  // namespace quelmo::testing

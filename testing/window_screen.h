// Tests of what is drawn in window display start from a fresh 640 x 480 screen with nothing
// protected.
#pragma once

#include <gtest/gtest.h>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "testing/started_modules.h"

namespace quelmo::testing {

class WindowScreenTest : public StartedModulesTest {
 protected:
  void SetUp() override {
    AdapterClass = kAdapterVesa;
    StartGraphics();
    GfxSetMode(kMode640x480);
  }

  // Fills the whole screen with `colour`, so that untouched pixels are told from drawn ones.
  static void FillScreen(int colour) {
    GfxSetFill(kFillSolid, colour);
    GfxBar(0, 0, GfxMaxX(), GfxMaxY());
  }
};

}  // namespace quelmo::testing

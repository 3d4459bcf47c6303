// Tests of what is drawn in window display start from a fresh 640 x 480 screen with nothing
// protected.
#pragma once

#include <gtest/gtest.h>

#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/palette.h"

namespace quelmo::testing {

class WindowScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxResetKernel();
    AdapterClass = kAdapterVesa;
    StartGraphics();
    GfxSetMode(kMode640x480);
    ProtectedColours.reset();
    Palette = {};
  }
  void TearDown() override {
    ProtectedColours.reset();
    GfxResetKernel();
  }

  // Fills the whole screen with `colour`, so that untouched pixels are told from drawn ones.
  static void FillScreen(int colour) {
    GfxSetFill(kFillSolid, colour);
    GfxBar(0, 0, GfxMaxX(), GfxMaxY());
  }
};

}  // namespace quelmo::testing

/*
 * Tests how the graphics kernel starts and how it picks a mode from the adapter class. The fixture
 * resets the kernel before each test and saves the global `AdapterClass`, which every test
 * overwrites, then puts it back afterwards. `StartGraphics` with a named driver starts in the
 * start mode. `DriverDetect` maps adapter classes to modes, and `InitGraph` with driver 0 goes
 * through that detection function.
 */
#include "display/graphics_start.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sstream>

#include "display/adapter.h"
#include "display/console.h"
#include "display/graphics.h"
#include "runtime/runtime.h"
#include "testing/stop_code.h"

namespace quelmo {
namespace {

class GraphicsStartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GfxResetKernel();
    // Saved after the reset, so that `TearDown` can restore whatever value the kernel reset left
    // for the tests that follow.
    savedAdapterClass_ = AdapterClass;
  }
  void TearDown() override { AdapterClass = savedAdapterClass_; }

 private:
  std::uint8_t savedAdapterClass_ = 0;
};

TEST_F(GraphicsStartTest, StartsInMode127At320x200BeforeAnyModeSwitch) {
  // Detection would choose 640 x 480 here; it is not asked, since the driver is named.
  AdapterClass = kAdapterVesa;
  StartGraphics();
  EXPECT_EQ(GfxGetMode(), kModeStart);
  EXPECT_EQ(GfxMaxX(), 319);
  EXPECT_EQ(GfxMaxY(), 199);
  EXPECT_TRUE(GfxScreen().graphicsShown);
  // The start mode is left only through `GfxSetMode`, which then reports the new mode and size.
  GfxSetMode(kMode640x480);
  EXPECT_EQ(GfxGetMode(), kMode640x480);
  EXPECT_EQ(GfxMaxY(), 479);
}

TEST_F(GraphicsStartTest, DriverDetectTable) {
  struct Case {
    std::uint8_t adapterClass;
    std::int16_t mode;
  };
  // VGA maps to 320 x 200 and VESA to 640 x 480. No adapter, and the unlisted classes 1 and 255,
  // all give -1, which declines the driver.
  const Case cases[] = {{kAdapterVga, kMode320x200},
                        {kAdapterVesa, kMode640x480},
                        {kAdapterNone, -1},
                        {1, -1},
                        {255, -1}};
  for (const Case& c : cases) {
    AdapterClass = c.adapterClass;
    EXPECT_EQ(DriverDetect(), c.mode) << "adapter class " << int{c.adapterClass};
  }
}

// Started with driver number 0 the kernel asks the detection function.
TEST_F(GraphicsStartTest, DetectionChoosesTheModeOrDeclinesTheDriver) {
  GfxInstallDriver("BGI256V2", DriverDetect);
  AdapterClass = kAdapterVesa;
  std::int16_t driver = 0;
  std::int16_t mode = 0;
  InitGraph(driver, mode, "");
  // A positive driver number means detection accepted the driver and `mode` was filled in from it.
  EXPECT_GT(driver, 0);
  EXPECT_EQ(mode, kMode640x480);
  EXPECT_EQ(GfxMaxX(), 639);

  GfxResetKernel();
  GfxInstallDriver("BGI256V2", DriverDetect);
  AdapterClass = kAdapterNone;
  driver = 0;
  InitGraph(driver, mode, "");
  // A negative driver number means the driver was declined and graphics stays uninitialised, so
  // the next drawing call makes the error stop.
  EXPECT_LT(driver, 0);
  std::ostringstream console;
  // Console output goes to a string stream so that the stop's message can be compared. `std::cout`
  // is restored before the checks.
  ConsoleSetOutput(console, false);
  const int code = testing::StopCodeOf([] { GfxText(5, 5, "Loading"); }).value_or(-1);
  ConsoleSetOutput(std::cout, false);
  EXPECT_EQ(code, 1);
  EXPECT_EQ(console.str(), "BGI Error: Graphics not initialized (use InitGraph)\n");
}

}  // namespace
}  // namespace quelmo

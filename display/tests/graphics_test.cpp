/*
 * Exercises the graphics kernel through its public calls and then inspects the `Screen` that
 * `GfxScreen` exposes. The areas covered are start and mode switching, the two error stops, lines,
 * rectangles, circles, arcs, polygons, bars, flood fill, text, indexed and true-colour images, and
 * the colour registers. Small helpers turn the screen into point sets, counts and extents, so that
 * expectations can be written as rectangles. The fixture resets the kernel before every test.
 * `Start` runs `InitGraph` in the start mode, and `Enter` then switches to a chosen mode, which
 * clears the screen. Tests that measure the host's changed area or change count first empty the
 * area with `GfxScreenForHost().changed.Take`, and only then run the operation under test.
 */
#include "display/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "display/console.h"
#include "display/font8x8.h"
#include "display/host.h"
#include "runtime/runtime.h"
#include "testing/fake_host.h"
#include "testing/stop_code.h"

namespace quelmo {
namespace {

using Points = std::set<std::pair<int, int>>;

std::uint8_t Px(int x, int y) {
  // Reads the colour index, not any true-colour value, of one pixel of the current screen.
  return GfxScreen().At(x, y);
}

// Every pixel that is not colour 0.
Points Painted() {
  // Every mode switch clears the screen to 0, so right after `Enter` this set is exactly what the
  // test has drawn.
  Points points;
  const Screen& screen = GfxScreen();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) != 0) points.insert({x, y});
    }
  }
  return points;
}

// All points of the rectangle x1..x2, y1..y2 (inclusive), clipped to the current screen.
Points Block(int x1, int y1, int x2, int y2) {
  Points points;
  const Screen& screen = GfxScreen();
  // Clamping both ranges to the screen keeps huge or off-screen corners such as INT_MIN and
  // INT_MAX cheap. A range that lies wholly off the screen, or has x1 > x2, gives an empty set.
  for (int y = std::max(y1, 0); y <= std::min(y2, screen.height - 1); ++y) {
    for (int x = std::max(x1, 0); x <= std::min(x2, screen.width - 1); ++x) points.insert({x, y});
  }
  return points;
}

Points Minus(Points points, const Points& removed) {
  // `points` is taken by value, so the caller's set is left unchanged and the difference is
  // returned.
  for (const auto& point : removed) points.erase(point);
  return points;
}

std::size_t CountColour(int colour) {
  std::size_t count = 0;
  // Counts raw index values over the whole pixel vector, in whatever mode is current.
  for (std::uint8_t pixel : GfxScreen().pixels) count += pixel == colour ? 1 : 0;
  return count;
}

void PaintWholeScreen(int colour) {
  // This leaves the fill style set to solid in `colour`. Later bars in the same test use that
  // state unless they set their own.
  GfxSetFill(kFillSolid, colour);
  GfxBar(0, 0, GfxMaxX(), GfxMaxY());
}

// Runs `action` and returns the exit code and console output of the stop it makes, if any.
struct Stop {
  int code;
  std::string output;
};
std::optional<Stop> StopOf(const std::function<void()>& action) {
  std::ostringstream console;
  // While `action` runs, the console writes into `console`. It is switched back to `std::cout`
  // whether or not a stop happened.
  ConsoleSetOutput(console, false);
  const std::optional<int> code = testing::StopCodeOf(action);
  ConsoleSetOutput(std::cout, false);
  // No stop gives nullopt, so callers can test both "stops" and "does not stop" with `has_value`.
  if (!code) return std::nullopt;
  return Stop{*code, console.str()};
}

class GraphicsTest : public ::testing::Test {
 protected:
  void SetUp() override { GfxResetKernel(); }

  static void Start() {
    // The driver is installed without a detection function, and the number it returns is passed to
    // `InitGraph`, so no adapter class is consulted.
    std::int16_t driver = GfxInstallDriver("BGI256V2", nullptr);
    std::int16_t mode = kModeStart;
    InitGraph(driver, mode, "");
  }
  static void Enter(int mode) {
    Start();
    // The mode switch clears the screen and resets registers and drawing state, so each `Enter`
    // starts from a blank screen.
    GfxSetMode(mode);
  }
};

// --- Start, modes and the state a mode switch resets ---

TEST_F(GraphicsTest, InitGraphStartsAs320x200WithMode127) {
  Start();
  EXPECT_EQ(GfxGetMode(), kModeStart);
  EXPECT_EQ(GfxMaxX(), 319);
  EXPECT_EQ(GfxMaxY(), 199);
  const Screen& screen = GfxScreen();
  EXPECT_TRUE(screen.graphicsShown);
  EXPECT_EQ(screen.pixels.size(), 320u * 200u);
  EXPECT_EQ(CountColour(0), 320u * 200u);
  // The start leaves the colour registers equal to the default table.
  EXPECT_EQ(screen.registers, GfxDefaultRegisters());
  // Default drawing state: colour 255, thin lines.
  GfxLine(10, 10, 20, 10);
  EXPECT_EQ(Painted(), Block(10, 10, 20, 10));
  EXPECT_EQ(Px(15, 10), 255);
}

struct ModeCase {
  const char* name;
  int mode;
  int width;
  int height;
};
class ModeTest : public GraphicsTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(ModeTest, SetModeClearsScreenAndResetsRegistersAndDrawingState) {
  const ModeCase& mode = GetParam();
  Start();
  // Leave every piece of state changed before the switch.
  PaintWholeScreen(7);
  VgaWriteRegister(3, 1, 2, 3);
  VgaWriteRegister(255, 0, 0, 0);
  GfxSetColour(9);
  GfxSetFill(kFillCrossHatch, 12);
  GfxSetLine(kLineSolid, 0, 3);
  GfxSetTextStyle(0, 0, 4);

  GfxSetMode(mode.mode);
  const Screen& screen = GfxScreen();
  EXPECT_EQ(GfxGetMode(), mode.mode);
  EXPECT_EQ(GfxMaxX(), mode.width - 1);
  EXPECT_EQ(GfxMaxY(), mode.height - 1);
  ASSERT_EQ(screen.pixels.size(), static_cast<std::size_t>(mode.width) * mode.height);
  EXPECT_EQ(CountColour(0), screen.pixels.size());
  EXPECT_EQ(screen.registers, GfxDefaultRegisters());

  GfxLine(10, 10, 20, 10);  // colour 255, one pixel thick
  EXPECT_EQ(Painted(), Block(10, 10, 20, 10));
  EXPECT_EQ(Px(10, 10), 255);
  GfxBar(30, 30, 39, 37);  // solid fill 255
  // The line gave 11 pixels (x 10..20), and the bar adds 10 x 8 = 80 (x 30..39, y 30..37), all in
  // colour 255.
  EXPECT_EQ(CountColour(255), 11u + 80u);
  GfxText(50, 50, "_");  // size 1: the underscore is the cell's bottom row, 8 pixels
  EXPECT_EQ(Painted().size(), 11u + 80u + 8u);
  // Taking away the upper left 50 x 50 removes the line and the bar. What remains is the
  // underscore, on row 50 + 7 = 57 at x 50..57.
  EXPECT_EQ(Minus(Painted(), Block(0, 0, 49, 49)), Block(50, 57, 57, 57));
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest,
                         ::testing::Values(ModeCase{"Mode0", kMode320x200, 320, 200},
                                           ModeCase{"Mode2", kMode640x480, 640, 480}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, ModeTheDriverDoesNotOfferChangesNothing) {
  Enter(kMode640x480);
  GfxBar(0, 0, 0, 0);
  // Mode 5 is not offered by this driver. The bar's pixel at (0, 0) surviving shows that the
  // screen was not cleared either.
  GfxSetMode(5);
  EXPECT_EQ(GfxGetMode(), kMode640x480);
  EXPECT_EQ(GfxMaxX(), 639);
  EXPECT_EQ(Px(0, 0), 255);
}

TEST_F(GraphicsTest, DefaultRegistersAreTheVgaPaletteWithWhite255) {
  struct Expected {
    int index;
    Rgb colour;
  };
  const Expected cases[] = {
      {0, {0, 0, 0}},      {1, {0, 0, 42}},    {6, {42, 21, 0}},  {7, {42, 42, 42}},
      {8, {21, 21, 21}},   {15, {63, 63, 63}}, {16, {0, 0, 0}},   {23, {24, 24, 24}},
      {31, {63, 63, 63}},  {32, {0, 0, 63}},   {36, {63, 0, 63}}, {40, {63, 0, 0}},
      {44, {63, 63, 0}},   {48, {0, 63, 0}},   {52, {0, 63, 63}}, {56, {31, 31, 63}},
      {80, {45, 45, 63}},  {104, {0, 0, 28}},  {112, {28, 0, 0}}, {176, {0, 0, 16}},
      {247, {11, 12, 16}}, {248, {0, 0, 0}},   {254, {0, 0, 0}},  {255, {63, 63, 63}},
  };
  // Spot checks at chosen indices. The loop below then requires every register to fit in six bits,
  // 0..63.
  const auto& registers = GfxDefaultRegisters();
  for (const Expected& expected : cases) {
    EXPECT_EQ(registers[expected.index], expected.colour) << "register " << expected.index;
  }
  for (const Rgb& rgb : registers) {
    EXPECT_LE(std::max({rgb.red, rgb.green, rgb.blue}), 63);
  }
}

// An animation's frame put over the one before: the host converts only what differs.
TEST_F(GraphicsTest, PutCopyNotesOnlyThePixelsItChanges) {
  Enter(kMode640x480);
  const Screen& screen = GfxScreen();
  std::vector<std::uint8_t> image(GfxImageBytes(40, 30));
  // The grab is taken from the blank screen, so every pixel byte is 0 after the 4-byte header.
  // Pixel (column, row) is at byte 4 + row * 40 + column.
  GfxGetImage(0, 0, 39, 29, image);
  image[4 + 5 * 40 + 7] = 3;
  image[4 + 20 * 40 + 30] = 4;
  image[4 + 29 * 40 + 39] = 5;
  // `Take` empties the changed area, so that `Area` afterwards reflects only the put that follows.
  GfxScreenForHost().changed.Take(screen.width, screen.height);
  GfxPutImage(100, 50, image, PutCopy);
  // The three altered pixels land at (107, 55), (130, 70) and (139, 79). The area is their
  // bounding box, not the whole 40 x 30 put.
  EXPECT_EQ(screen.changed.Area(), (ScreenRect{107, 55, 139, 79}));
  EXPECT_EQ(screen.At(130, 70), 4);
  EXPECT_EQ(screen.At(139, 79), 5);

  GfxScreenForHost().changed.Take(screen.width, screen.height);
  const std::uint64_t before = screen.changeCount;
  // Every pixel already matches, so the changed area stays empty. The change count still rises,
  // because a put counts as drawing whether or not it changes anything.
  GfxPutImage(100, 50, image, PutCopy);
  EXPECT_TRUE(screen.changed.Area().Empty()) << "the same picture again";
  EXPECT_GT(screen.changeCount, before) << "yet counted as drawn";
}

TEST_F(GraphicsTest, ChangeCountGrowsOnPixelsRegistersAndModeOnly) {
  Start();
  const Screen& screen = GfxScreen();
  // Reports whether `action` raised `screen.changeCount`, which is what the host polls to learn
  // that something was drawn.
  auto grows = [&](const std::function<void()>& action) {
    const std::uint64_t before = screen.changeCount;
    action();
    return screen.changeCount > before;
  };
  EXPECT_TRUE(grows([] { GfxSetMode(kMode640x480); }));
  EXPECT_TRUE(grows([] { GfxLine(0, 0, 5, 5); }));
  EXPECT_TRUE(grows([] { GfxBar(1, 1, 2, 2); }));
  EXPECT_TRUE(grows([] { VgaWriteRegister(1, 2, 3, 4); }));
  EXPECT_TRUE(grows([] { GfxSetPaletteEntry(1, 5, 6, 7); }));
  // Register 1 already holds 5, 6, 7 from the palette call above, so writing the same colour is
  // not counted.
  EXPECT_FALSE(grows([] { VgaWriteRegister(1, 5, 6, 7); })) << "the same colour again";
  GfxScreenForHost().changed.Take(screen.width, screen.height);
  // This write does change a register, but it changes no pixel, so the changed area stays empty.
  VgaWriteRegister(2, 9, 9, 9);
  EXPECT_TRUE(screen.changed.Area().Empty()) << "a register write changes no pixel";
  std::vector<std::uint8_t> image(GfxImageBytes(2, 2));
  // Reading an image leaves both pixels and count unchanged.
  EXPECT_FALSE(grows([&] { GfxGetImage(0, 0, 1, 1, image); }));
  EXPECT_TRUE(grows([&] { GfxPutImage(10, 10, image, PutCopy); }));
  // Setting drawing state and querying the mode change nothing on the screen, so none of them is
  // counted.
  EXPECT_FALSE(grows([] {
    GfxSetColour(3);
    GfxSetFill(kFillSolid, 4);
    GfxSetLine(kLineSolid, 0, 3);
    GfxSetTextStyle(0, 0, 0);
    GfxGetMode();
  }));
}

// The host converts only the changed area of the screen, so an operation that changes a pixel
// outside it would leave that pixel stale in the window.
struct ChangedAreaCase {
  const char* name;
  std::function<void()> draw;
  // Lets gtest print the case's name instead of the bytes of a struct that holds a
  // `std::function`.
  friend void PrintTo(const ChangedAreaCase& c, std::ostream* out) { *out << c.name; }
};

class ChangedAreaTest : public GraphicsTest,
                        public ::testing::WithParamInterface<ChangedAreaCase> {};

TEST_P(ChangedAreaTest, CoversEveryChangedPixelAndStaysOnTheScreen) {
  Enter(kMode640x480);
  const Screen& screen = GfxScreen();
  // A busy background, so that fills, inversions and copies change pixels everywhere they go.
  for (int y = 0; y <= GfxMaxY(); y += 7) {
    GfxSetColour(static_cast<std::uint8_t>(20 + y % 5));
    GfxLine(0, y, GfxMaxX(), y);
  }
  GfxSetColour(9);
  // The colour-9 outline is the border that the flood-fill case fills inside.
  GfxRectangle(200, 150, 420, 330);
  // Snapshot of the indices, used to find every pixel the operation altered.
  const std::vector<std::uint8_t> before = screen.pixels;
  GfxScreenForHost().changed.Take(screen.width, screen.height);

  GetParam().draw();

  const ScreenRect& area = screen.changed.Area();
  // Each case is chosen to change something, so an empty area here would mean nothing was noted.
  ASSERT_FALSE(area.Empty());
  EXPECT_GE(area.left, 0);
  EXPECT_GE(area.top, 0);
  EXPECT_LT(area.right, screen.width);
  EXPECT_LT(area.bottom, screen.height);
  int outside = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const bool inArea = x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
      // Any pixel that differs from the snapshot but lies outside the noted area would stay stale
      // in the host's window.
      if (!inArea && screen.At(x, y) != before[static_cast<std::size_t>(y) * screen.width + x]) {
        ++outside;
      }
    }
  }
  EXPECT_EQ(outside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Operations, ChangedAreaTest,
    ::testing::Values(ChangedAreaCase{"ThickLineOffTheLeftEdge",
                                      [] {
                                        GfxSetLine(kLineSolid, 0, 3);
                                        GfxSetColour(3);
                                        // Starts 50 pixels left of the screen, so both the
                                        // clipping and the thickness are at the left edge.
                                        GfxLine(-50, 10, 100, 300);
                                      }},
                      ChangedAreaCase{"ThickRectangle",
                                      [] {
                                        GfxSetLine(kLineSolid, 0, 3);
                                        GfxSetColour(4);
                                        GfxRectangle(30, 40, 600, 470);
                                      }},
                      ChangedAreaCase{"ThickCircleOverTheCorner",
                                      [] {
                                        GfxSetLine(kLineSolid, 0, 3);
                                        GfxSetColour(5);
                                        // The centre is 10 pixels from the right edge and the
                                        // bottom edge, with radius 40, so most of the circle lies
                                        // beyond the corner.
                                        GfxCircle(630, 470, 40);
                                      }},
                      ChangedAreaCase{"FilledArc",
                                      [] {
                                        GfxSetFill(kFillCrossHatch, 6);
                                        // Angles 30..200 at radius 90, with a cross-hatch fill, so
                                        // many of the filled pixels are written as 0.
                                        GfxFilledArc(300, 240, 30, 200, 90);
                                      }},
                      ChangedAreaCase{
                          "FillPoly",
                          [] {
                            GfxSetFill(kFillSolid, 7);
                            // The vertex at x 900 is beyond the right edge of the 640-wide screen.
                            GfxFillPoly(std::vector<GfxPoint>{{10, 400}, {900, 20}, {300, 479}});
                          }},
                      ChangedAreaCase{"ClippedBar",
                                      [] {
                                        GfxSetFill(kFillSolid, 8);
                                        // Clipped on the left and on the bottom.
                                        GfxBar(-20, 460, 50, 600);
                                      }},
                      ChangedAreaCase{"FloodFillInsideTheOutline",
                                      [] {
                                        GfxSetFill(kFillSolid, 10);
                                        // Fills the inside of the colour-9 rectangle drawn before
                                        // the snapshot, over the striped background.
                                        GfxFloodFill(300, 200, 9);
                                      }},
                      ChangedAreaCase{"TextAtTheRightEdge",
                                      [] {
                                        GfxSetColour(11);
                                        GfxSetTextStyle(0, 0, 2);
                                        // At size 2 each cell is 16 wide, so six characters from x
                                        // 600 run past the right edge at 639.
                                        GfxText(600, 100, "QUELMO");
                                      }},
                      ChangedAreaCase{"PutImageInvertOverTheBottomEdge",
                                      [] {
                                        std::vector<std::uint8_t> image(GfxImageBytes(40, 30));
                                        GfxGetImage(0, 0, 39, 29, image);
                                        // Rows 470..499 run past the bottom edge at 479. Inverting
                                        // changes every pixel that lands on the screen.
                                        GfxPutImage(500, 470, image, PutInvert);
                                      }}),
    [](const ::testing::TestParamInfo<ChangedAreaCase>& info) { return info.param.name; });

// --- The two error stops, and leaving graphics ---

struct StopCase {
  const char* name;
  std::function<void()> action;
};

const std::vector<StopCase>& DrawingOperations() {
  // One entry for every operation that needs graphics shown, built once. Both stop tests iterate
  // it, and the first adds the queries as well.
  static const std::vector<StopCase> operations = {
      {"Line", [] { GfxLine(0, 0, 1, 1); }},
      {"Rectangle", [] { GfxRectangle(0, 0, 1, 1); }},
      {"Circle", [] { GfxCircle(5, 5, 2); }},
      {"FilledArc", [] { GfxFilledArc(5, 5, 0, 360, 2); }},
      {"FillPoly",
       [] {
         GfxFillPoly(std::vector<GfxPoint>{{0, 0}, {4, 0}, {0, 4}});
       }},
      {"Bar", [] { GfxBar(0, 0, 1, 1); }},
      {"FloodFill", [] { GfxFloodFill(1, 1, 4); }},
      {"Text", [] { GfxText(0, 0, "Loading"); }},
      {"GetImage",
       [] {
         std::vector<std::uint8_t> image(GfxImageBytes(2, 2));
         GfxGetImage(0, 0, 1, 1, image);
       }},
      {"PutImage",
       [] {
         // The header gives width and height as 0 + 1 = 1, so this is a 1 x 1 image of colour 9.
         const std::vector<std::uint8_t> image = {0, 0, 0, 0, 9};
         GfxPutImage(0, 0, image, PutCopy);
       }},
      {"SetPaletteEntry", [] { GfxSetPaletteEntry(255, 4, 4, 4); }},
  };
  return operations;
}

TEST_F(GraphicsTest, OperationsBeforeInitGraphStopWithGraphicsNotInitialized) {
  std::vector<StopCase> operations = DrawingOperations();
  operations.push_back({"SetMode", [] { GfxSetMode(kMode320x200); }});
  operations.push_back({"GetMode", [] { GfxGetMode(); }});
  operations.push_back({"MaxX", [] { GfxMaxX(); }});
  operations.push_back({"MaxY", [] { GfxMaxY(); }});
  operations.push_back({"SetColour", [] { GfxSetColour(1); }});
  for (const StopCase& operation : operations) {
    SCOPED_TRACE(operation.name);
    // Reset for each operation, so that no earlier action leaves graphics initialised.
    GfxResetKernel();
    const std::optional<Stop> stop = StopOf(operation.action);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->code, 1);
    EXPECT_EQ(stop->output, "BGI Error: Graphics not initialized (use InitGraph)\n");
  }
}

// The queries are left out here: after `GfxRestoreText` they still answer, as the next test
// checks.
TEST_F(GraphicsTest, DrawingAfterRestoreTextStopsWithNotInGraphicsMode) {
  for (const StopCase& operation : DrawingOperations()) {
    SCOPED_TRACE(operation.name);
    GfxResetKernel();
    Enter(kMode640x480);
    GfxRestoreText();
    const std::optional<Stop> stop = StopOf(operation.action);
    ASSERT_TRUE(stop.has_value());
    EXPECT_EQ(stop->code, 1);
    // The message text is compared exactly, including the double space after the colon.
    EXPECT_EQ(stop->output, "BGI Error:  Not in graphics mode\n");
  }
}

TEST_F(GraphicsTest, RestoreTextThenSetModeDrawsAgain) {
  testing::FakeHost host;
  // While `hostInUse` lives, kernel calls to the host reach `host`, which counts them.
  const HostInUse hostInUse(host);
  Enter(kMode640x480);
  GfxRestoreText();
  EXPECT_EQ(host.restoreTextCalls, 1);
  EXPECT_FALSE(GfxScreen().graphicsShown);
  EXPECT_EQ(GfxGetMode(), kMode640x480);  // queries still answer

  // A mode switch shows graphics again after `GfxRestoreText`, without another `InitGraph`.
  GfxSetMode(kMode320x200);
  EXPECT_TRUE(GfxScreen().graphicsShown);
  EXPECT_FALSE(StopOf([] { GfxBar(0, 0, 3, 3); }).has_value());
  // The bar 0..3 by 0..3 in the default solid fill of 255 gives 16 pixels.
  EXPECT_EQ(CountColour(255), 16u);
}

TEST_F(GraphicsTest, CloseCallsHostAndReturnsToNotInitialised) {
  testing::FakeHost host;
  const HostInUse hostInUse(host);
  Enter(kMode320x200);
  // The host is told to close, and the kernel goes back to the state before `InitGraph`.
  GfxClose();
  EXPECT_EQ(host.closeCalls, 1);
  EXPECT_FALSE(GfxScreen().graphicsShown);
  const std::optional<Stop> stop = StopOf([] { GfxText(0, 0, "x"); });
  ASSERT_TRUE(stop.has_value());
  EXPECT_EQ(stop->output, "BGI Error: Graphics not initialized (use InitGraph)\n");
}

// --- Lines and rectangles ---

TEST_F(GraphicsTest, LineIsTheSameBothWaysAndEndsExactly) {
  Enter(kMode320x200);
  // dx 4, dy 2: shallow, so one pixel per column x 2..6. The set pins down how ties in the row
  // choice are rounded.
  GfxLine(2, 1, 6, 3);
  const Points forward = Painted();
  EXPECT_EQ(forward, (Points{{2, 1}, {3, 2}, {4, 2}, {5, 3}, {6, 3}}));
  GfxResetKernel();
  Enter(kMode320x200);
  // Drawn in reverse on a fresh screen, the line must give the same pixels, so the direction of
  // drawing never changes the choice of rows.
  GfxLine(6, 3, 2, 1);
  EXPECT_EQ(Painted(), forward);

  GfxResetKernel();
  Enter(kMode320x200);
  GfxLine(5, 5, 8, 15);  // steep: one pixel per row
  const Points steep = Painted();
  // dy 10 is the major axis, giving 11 rows, and both endpoints are drawn exactly.
  EXPECT_EQ(steep.size(), 11u);
  EXPECT_TRUE(steep.contains({5, 5}));
  EXPECT_TRUE(steep.contains({8, 15}));
}

struct ClipLineCase {
  const char* name;
  int x1, y1, x2, y2;
  // The expected pixels are those of the points where `onLine` holds.
  std::function<bool(int, int)> onLine;
};
class LineClipTest : public GraphicsTest, public ::testing::WithParamInterface<ClipLineCase> {};

TEST_P(LineClipTest, OnlyTheOnScreenPartIsDrawn) {
  const ClipLineCase& line = GetParam();
  Enter(kMode320x200);
  GfxLine(line.x1, line.y1, line.x2, line.y2);
  Points expected;
  // The expected set is built by testing every on-screen point against the predicate.
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      if (line.onLine(x, y)) expected.insert({x, y});
    }
  }
  EXPECT_EQ(Painted(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Edges, LineClipTest,
    ::testing::Values(
        ClipLineCase{"AcrossLeftAndRight", -50, 100, 400, 100, [](int, int y) { return y == 100; }},
        ClipLineCase{"AcrossTopAndBottom", 150, -50, 150, 300, [](int x, int) { return x == 150; }},
        ClipLineCase{"WholeIntRange", INT_MIN, 7, INT_MAX, 7, [](int, int y) { return y == 7; }},
        ClipLineCase{"WholeIntRangeUpright", 0, INT_MAX, 0, INT_MIN,
                     [](int x, int) { return x == 0; }},
        ClipLineCase{"HugeDiagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
                     [](int x, int y) { return x == y; }},
        ClipLineCase{"DiagonalFromTopLeft", -1000, -1000, 1000, 1000,
                     [](int x, int y) { return x == y; }},
        ClipLineCase{"RightEdge", 319, 10, 330, 10,
                     [](int x, int y) { return x == 319 && y == 10; }},
        ClipLineCase{"BottomEdge", 10, 199, 10, 250,
                     [](int x, int y) { return x == 10 && y == 199; }},
        ClipLineCase{"OffScreen", -5, -5, -100, 300, [](int, int) { return false; }},
        ClipLineCase{"FarOffScreen", INT_MAX, INT_MIN, INT_MAX, INT_MAX,
                     [](int, int) { return false; }}),
    [](const auto& info) { return std::string(info.param.name); });

struct ThickLineCase {
  const char* name;
  int x1, y1, x2, y2;
  Points expected;
};
class ThickLineTest : public GraphicsTest, public ::testing::WithParamInterface<ThickLineCase> {};

TEST_P(ThickLineTest, ThreePixelsAcrossTheMajorAxisWithSquareEnds) {
  const ThickLineCase& line = GetParam();
  Enter(kMode640x480);
  // Thickness 3 with the solid style widens lines by one pixel on each side of the centre line.
  GfxSetLine(kLineSolid, 0, 3);
  GfxLine(line.x1, line.y1, line.x2, line.y2);
  EXPECT_EQ(Painted(), line.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ThickLineTest,
    ::testing::Values(ThickLineCase{"Horizontal", 10, 10, 20, 10, Block(10, 9, 20, 11)},
                      ThickLineCase{"Vertical", 30, 20, 30, 5, Block(29, 5, 31, 20)},
                      ThickLineCase{"Diagonal", 10, 10, 13, 13,
                                    Points{{10, 9},
                                           {10, 10},
                                           {10, 11},
                                           {11, 10},
                                           {11, 11},
                                           {11, 12},
                                           {12, 11},
                                           {12, 12},
                                           {12, 13},
                                           {13, 12},
                                           {13, 13},
                                           {13, 14}}},
                      ThickLineCase{"AtTheTopEdge", 5, 0, 8, 0, Block(5, 0, 8, 1)},
                      ThickLineCase{"Point", 7, 7, 7, 7, Block(7, 6, 7, 8)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, RectangleOutlinesInEitherCornerOrder) {
  Enter(kMode320x200);
  GfxSetColour(4);
  // The corners are given high first. The outline is the same as for (10, 10, 20, 18), including
  // the corner pixel (20, 18).
  GfxRectangle(20, 18, 10, 10);
  EXPECT_EQ(Painted(), Minus(Block(10, 10, 20, 18), Block(11, 11, 19, 17)));
  EXPECT_EQ(Px(20, 18), 4);
}

TEST_F(GraphicsTest, ThickRectangleHasFullCorners) {
  Enter(kMode640x480);
  GfxSetLine(kLineSolid, 0, 3);
  GfxRectangle(10, 10, 20, 20);
  // Each side is three wide, centred on the edge at 9..11 and 19..21. The corners are solid, so
  // the ring is the 9..21 square minus 12..18.
  EXPECT_EQ(Painted(), Minus(Block(9, 9, 21, 21), Block(12, 12, 18, 18)));
}

TEST_F(GraphicsTest, RectangleClipsAtEveryEdge) {
  Enter(kMode320x200);
  // A rectangle on the screen's border draws exactly the outermost ring of pixels.
  GfxRectangle(0, 0, 319, 199);
  EXPECT_EQ(Painted(), Minus(Block(0, 0, 319, 199), Block(1, 1, 318, 198)));
  GfxResetKernel();
  Enter(kMode320x200);
  GfxSetLine(kLineSolid, 0, 3);
  // Its three-wide sides lie near the int extremes, far off every edge, so nothing is drawn.
  GfxRectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
  // The thick left side covers x -2..0 and the right one x 319..321, so only the screen's
  // outermost ring shows.
  GfxRectangle(-1, -1, 320, 200);  // its inner ring is the screen's edge
  EXPECT_EQ(Painted(), Minus(Block(0, 0, 319, 199), Block(1, 1, 318, 198)));
}

// --- Circles and discs ---

// The pixels of colour `colour` in rows and columns around a centre, as extents.
struct Extents {
  int left, right, top, bottom;
};
Extents ExtentsOf(int colour) {
  // Starting inverted means a colour that never appears leaves left > right and top > bottom.
  Extents extents{INT_MAX, INT_MIN, INT_MAX, INT_MIN};
  const Screen& screen = GfxScreen();
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      if (screen.At(x, y) != colour) continue;
      extents = {std::min(extents.left, x), std::max(extents.right, x), std::min(extents.top, y),
                 std::max(extents.bottom, y)};
    }
  }
  return extents;
}

TEST_F(GraphicsTest, CircleIsRoundClosedAndThin) {
  Enter(kMode640x480);
  GfxSetColour(5);
  GfxCircle(345, 60, 30);
  const Extents extents = ExtentsOf(5);
  // Extents reach exactly radius 30 from (345, 60) in each direction.
  EXPECT_EQ(extents.left, 315);
  EXPECT_EQ(extents.right, 375);
  EXPECT_EQ(extents.top, 30);
  EXPECT_EQ(extents.bottom, 90);
  // Thin: no pixel has the centre's row neighbour on the outline just inside it.
  EXPECT_EQ(Px(316, 60), 0);
  EXPECT_EQ(Px(345, 31), 0);
  // Every outline pixel lies about r from the centre.
  for (const auto& [x, y] : Painted()) {
    const double distance = std::hypot(x - 345, y - 60);
    EXPECT_NEAR(distance, 30.0, 1.0) << x << "," << y;
  }
  // Closed: a flood fill from the centre stays inside.
  GfxSetFill(kFillSolid, 6);
  GfxFloodFill(345, 60, 5);
  EXPECT_EQ(Px(0, 0), 0);
  // (367, 82) is about 31.1 from the centre, just outside the radius of 30. (365, 80) below is
  // about 28.3, inside.
  EXPECT_EQ(Px(345 + 22, 60 + 22), 0);  // outside, beyond the diagonal
  EXPECT_EQ(Px(345 + 20, 60 + 20), 6);  // inside
}

TEST_F(GraphicsTest, ThickCircleCoversRadiiEitherSide) {
  Enter(kMode640x480);
  GfxSetLine(kLineSolid, 0, 3);
  GfxCircle(100, 100, 15);
  const Extents extents = ExtentsOf(255);
  // Thickness 3 puts outline pixels at radii 14..16, so the left extent is 100 - 16 = 84.
  EXPECT_EQ(extents.left, 84);
  EXPECT_EQ(extents.right, 116);
  EXPECT_EQ(extents.top, 84);
  for (int x : {84, 85, 86}) EXPECT_EQ(Px(x, 100), 255) << x;
  // Radius 13 on the centre row is left empty.
  EXPECT_EQ(Px(87, 100), 0);
  for (const auto& [x, y] : Painted()) {
    EXPECT_NEAR(std::hypot(x - 100, y - 100), 15.0, 2.0) << x << "," << y;
  }
}

TEST_F(GraphicsTest, CirclesClipAndHugeRadiiStayCheap) {
  Enter(kMode320x200);
  // Radius 0 draws the centre pixel alone.
  GfxCircle(0, 0, 0);
  EXPECT_EQ(Painted(), (Points{{0, 0}}));
  GfxCircle(319, 199, 5);  // three quarters off the screen
  EXPECT_EQ(Px(314, 199), 255);
  EXPECT_EQ(Px(319, 194), 255);
  const Points visible = Painted();
  // The visible quarter of the radius-5 circle has 9 pixels, plus the one from the radius-0 circle
  // before it.
  EXPECT_EQ(visible.size(), 1u + 8u);
  // These circles, with INT extremes for centre or radius, and the negative radius, add no visible
  // pixel. The calls must also return without walking outlines far off the screen.
  GfxCircle(160, 100, INT_MAX);  // entirely outside the screen
  GfxCircle(INT_MIN, INT_MIN, INT_MAX);
  GfxSetLine(kLineSolid, 0, 3);
  GfxCircle(INT_MAX, INT_MAX, INT_MAX);
  GfxCircle(100, 100, -4);
  EXPECT_EQ(Painted(), visible);
}

TEST_F(GraphicsTest, FullArcIsAFilledOutlinedDisc) {
  Enter(kMode640x480);
  GfxSetColour(9);
  GfxSetFill(kFillSolid, 3);
  GfxSetLine(kLineSolid, 0, 3);
  // Arguments are centre, start angle, end angle, radius. 0..360 is the whole disc.
  GfxFilledArc(440, 30, 0, 360, 4);
  EXPECT_EQ(Px(440, 30), 3);
  EXPECT_EQ(Px(443, 30), 9);  // radii 3 to 5 are outline
  EXPECT_EQ(Px(445, 30), 9);
  EXPECT_EQ(Px(446, 30), 0);
  const Extents outline = ExtentsOf(9);
  EXPECT_EQ(outline.left, 435);
  EXPECT_EQ(outline.bottom, 35);
  // The fill in colour 3 reaches radius 2 (x 442), and everything beyond it up to the thick
  // outline is colour 9.
  EXPECT_EQ(ExtentsOf(3).right, 442);
}

TEST_F(GraphicsTest, PartialArcIsAWedge) {
  Enter(kMode640x480);
  GfxSetColour(9);
  GfxSetFill(kFillSolid, 3);
  GfxFilledArc(100, 100, 0, 90, 20);  // the upper right quarter
  // Screen y grows downward, so the upper right quarter has y <= 100 and x >= 100. (110, 90) is
  // inside it.
  EXPECT_EQ(Px(110, 90), 3);
  EXPECT_EQ(Px(90, 110), 0);
  EXPECT_EQ(Px(110, 110), 0);
  // Both bounding radii, at 0 and 90 degrees, are drawn in the outline colour out to the full
  // radius.
  EXPECT_EQ(Px(120, 100), 9);
  EXPECT_EQ(Px(100, 80), 9);
}

TEST_F(GraphicsTest, ArcsWithExtremeValuesStayOnTheScreen) {
  Enter(kMode320x200);
  GfxSetFill(kFillSolid, 3);
  // Angles spanning the whole int range and radius INT_MAX still give a disc that covers every
  // pixel.
  GfxFilledArc(160, 100, INT_MIN, INT_MAX, INT_MAX);  // a disc covering the screen
  EXPECT_EQ(CountColour(3), 320u * 200u);
  GfxSetFill(kFillSolid, 4);
  // A far-off centre, angles near INT_MIN, and a negative radius must neither overflow nor stray
  // outside the screen. Only some colour-4 pixels are required.
  GfxFilledArc(INT_MAX, INT_MIN, 10, 100, INT_MAX);  // a wedge from far away
  GfxFilledArc(160, 100, INT_MIN, INT_MIN + 90, INT_MAX);
  GfxFilledArc(160, 100, 0, 360, -1);
  EXPECT_GT(CountColour(4), 0u);
}

// --- Polygons and bars ---

TEST_F(GraphicsTest, FillPolyFillsAndOutlinesTheClosedShape) {
  Enter(kMode320x200);
  GfxSetColour(7);
  GfxSetFill(kFillSolid, 5);
  const std::vector<GfxPoint> square = {{10, 10}, {20, 10}, {20, 20}, {10, 20}};
  GfxFillPoly(square);
  // The polygon's edges are inclusive, so it covers 10..20 in both directions.
  EXPECT_EQ(Painted(), Block(10, 10, 20, 20));
  // The fill covers only the interior. 11..19 gives 9 x 9 = 81 pixels, and the edges keep the
  // outline colour.
  EXPECT_EQ(CountColour(5), 81u);  // 11..19 squared
  // The edge from the last vertex back to the first is drawn, so the shape closes.
  EXPECT_EQ(Px(10, 15), 7);        // the closing edge is drawn
  EXPECT_EQ(Px(20, 20), 7);

  // Concave: the notch cut into the bottom edge stays empty.
  const std::vector<GfxPoint> notched = {{40, 0}, {60, 0}, {60, 20}, {50, 10}, {40, 20}};
  GfxFillPoly(notched);
  // At y 17 the notch spans about x 43..57, so (41, 17) is inside the shape and (45, 17) is in the
  // notch.
  EXPECT_EQ(Px(45, 5), 5);
  EXPECT_EQ(Px(41, 17), 5);
  EXPECT_EQ(Px(45, 17), 0);
  EXPECT_EQ(Px(50, 15), 0);
  EXPECT_EQ(Px(50, 21), 0);

  // A bevel edge as the boxes draw it: a three-pixel trapezoid.
  GfxSetColour(253);
  GfxSetFill(kFillSolid, 249);
  // Top row 99..126, bottom row 102..123. Each row down loses one pixel at each end.
  const std::vector<GfxPoint> bevel = {{99, 49}, {126, 49}, {123, 52}, {102, 52}};
  GfxFillPoly(bevel);
  // Taking away the region of the earlier shapes leaves the trapezoid: its bounding box minus the
  // three-step corners listed on each side.
  EXPECT_EQ(Minus(Painted(), Block(0, 0, 60, 30)),
            Minus(Block(99, 49, 126, 52), Points{{99, 50},
                                                 {99, 51},
                                                 {99, 52},
                                                 {100, 51},
                                                 {100, 52},
                                                 {101, 52},
                                                 {126, 50},
                                                 {126, 51},
                                                 {126, 52},
                                                 {125, 51},
                                                 {125, 52},
                                                 {124, 52}}));
  EXPECT_EQ(Px(110, 50), 249);
}

TEST_F(GraphicsTest, FillPolyClipsHugeShapes) {
  Enter(kMode320x200);
  GfxSetFill(kFillSolid, 5);
  const std::vector<GfxPoint> everything = {
      {INT_MIN, INT_MIN}, {INT_MAX, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}};
  // Vertices at the int extremes must give the whole screen in the fill colour, with no overflow
  // in the edge arithmetic.
  GfxFillPoly(everything);
  EXPECT_EQ(CountColour(5), 320u * 200u);
  // An empty list and a single point draw nothing, not even off-screen.
  GfxFillPoly(std::vector<GfxPoint>{});
  GfxFillPoly(std::vector<GfxPoint>{{400, 400}});
  EXPECT_EQ(CountColour(5), 320u * 200u);
}

struct BarCase {
  const char* name;
  int x1, y1, x2, y2;
  Points expected;
};
class BarTest : public GraphicsTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P(BarTest, FillsTheClippedRectangleWithoutOutline) {
  const BarCase& bar = GetParam();
  Enter(kMode320x200);
  GfxSetColour(1);  // an outline colour that must not appear
  GfxSetFill(kFillSolid, 6);
  GfxBar(bar.x1, bar.y1, bar.x2, bar.y2);
  EXPECT_EQ(Painted(), bar.expected);
  // Bars fill only. The drawing colour is never used for an outline.
  EXPECT_EQ(CountColour(1), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Clipping, BarTest,
    ::testing::Values(BarCase{"Inside", 10, 10, 12, 11, Block(10, 10, 12, 11)},
                      BarCase{"Inverted", 12, 11, 10, 10, Block(10, 10, 12, 11)},
                      BarCase{"TopLeft", -5, -5, 2, 2, Block(0, 0, 2, 2)},
                      BarCase{"BottomRight", 318, 198, 400, 300, Block(318, 198, 319, 199)},
                      BarCase{"LeftEdgeOnly", INT_MIN, 50, 0, 52, Block(0, 50, 0, 52)},
                      BarCase{"RightEdgeOnly", 319, 50, INT_MAX, 52, Block(319, 50, 319, 52)},
                      BarCase{"TopEdgeOnly", 5, INT_MIN, 6, 0, Block(5, 0, 6, 0)},
                      BarCase{"BottomEdgeOnly", 5, 199, 6, INT_MAX, Block(5, 199, 6, 199)},
                      BarCase{"WholeIntRange", INT_MIN, INT_MIN, INT_MAX, INT_MAX,
                              Block(0, 0, 319, 199)},
                      BarCase{"OffLeft", -10, -10, -1, 300, Points{}},
                      BarCase{"OffRight", 320, 0, INT_MAX, 199, Points{}},
                      BarCase{"OffBelow", 0, 200, 319, INT_MAX, Points{}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, CrossHatchFollowsScreenCoordinatesAndClearsToZero) {
  Enter(kMode640x480);
  PaintWholeScreen(7);
  // Pattern rows for the cross-hatch test. Pixel (x, y) is set when bit (0x80 >> x % 8) of row y %
  // 8 is set.
  constexpr std::uint8_t kRows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};
  GfxSetFill(kFillCrossHatch, 251);
  GfxBar(442, 282, 524, 342);
  for (int y = 282; y <= 342; ++y) {
    for (int x = 442; x <= 524; ++x) {
      const bool set = (kRows[y % 8] & (0x80 >> (x % 8))) != 0;
      // Clear pattern bits are written as 0, not left as the colour-7 background. The pattern is
      // anchored to screen coordinates, not to the bar's corner.
      ASSERT_EQ(Px(x, y), set ? 251 : 0) << x << "," << y;
    }
  }
  // Pixels just left and right of the bar keep the background.
  EXPECT_EQ(Px(441, 300), 7);
  EXPECT_EQ(Px(525, 300), 7);
  // Bars at different origins agree where they overlap.
  std::vector<std::uint8_t> first(GfxImageBytes(16, 16));
  GfxGetImage(448, 288, 463, 303, first);
  // A second bar from a different corner must give identical pixels over the shared 16 x 16
  // region, because both take the pattern from screen coordinates.
  GfxBar(445, 285, 470, 310);
  std::vector<std::uint8_t> second(GfxImageBytes(16, 16));
  GfxGetImage(448, 288, 463, 303, second);
  EXPECT_EQ(first, second);
}

// --- Flood fill ---

TEST_F(GraphicsTest, FloodFillStopsAtTheBorderAndOverwritesOtherColours) {
  Enter(kMode320x200);
  GfxSetColour(4);
  GfxRectangle(10, 10, 30, 30);
  GfxSetColour(9);
  // The interior line is colour 9, not the border colour, so the fill paints over it.
  GfxLine(15, 15, 25, 15);  // inside, not border: filled over
  GfxSetFill(kFillSolid, 6);
  GfxFloodFill(20, 20, 4);
  EXPECT_EQ(Painted(), Block(10, 10, 30, 30));
  // The interior 11..29 is 19 x 19 = 361 pixels, and the border of 21 x 4 - 4 = 80 pixels is
  // untouched.
  EXPECT_EQ(CountColour(6), 19u * 19u);
  EXPECT_EQ(CountColour(4), 80u);
}

TEST_F(GraphicsTest, FloodFillStartingOnBorderOrOffScreenDoesNothing) {
  Enter(kMode320x200);
  GfxSetColour(4);
  GfxRectangle(10, 10, 30, 30);
  GfxSetFill(kFillSolid, 6);
  // A start on a border pixel, one off the left edge, or one at y INT_MAX fills nothing.
  GfxFloodFill(10, 20, 4);
  GfxFloodFill(-1, 5, 4);
  GfxFloodFill(5, INT_MAX, 4);
  EXPECT_EQ(CountColour(6), 0u);
}

TEST_F(GraphicsTest, FloodFillDoesNotLeakThroughDiagonalLines) {
  Enter(kMode320x200);
  GfxSetColour(4);
  GfxLine(0, 0, 199, 199);
  GfxSetFill(kFillSolid, 6);
  // The diagonal's pixels touch only at corners. The fill must stop at it, so it only spreads to
  // left, right, up and down neighbours.
  GfxFloodFill(0, 199, 4);  // the triangle below the diagonal
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      // Below the diagonal (x < y) is filled. The line stays colour 4, and everything above or
      // right of it stays 0.
      const int expected = x == y ? 4 : (x < y ? 6 : 0);
      ASSERT_EQ(Px(x, y), expected) << x << "," << y;
    }
  }
}

TEST_F(GraphicsTest, FloodFillWithTheBorderColourOrAPatternTerminates) {
  Enter(kMode320x200);
  GfxSetColour(4);
  GfxRectangle(10, 10, 30, 30);
  GfxSetFill(kFillSolid, 4);
  // Filling with the border colour itself must end, leaving the square solid in colour 4.
  GfxFloodFill(20, 20, 4);
  EXPECT_EQ(Painted(), Block(10, 10, 30, 30));

  GfxSetColour(4);
  GfxRectangle(50, 50, 70, 70);
  GfxSetFill(kFillCrossHatch, 4);  // the pattern's own pixels match the border
  GfxFloodFill(60, 60, 4);
  EXPECT_EQ(Px(56, 56), 4);  // (56, 56): bit 7 of row 0x81
  EXPECT_EQ(Px(57, 56), 0);
}

TEST_F(GraphicsTest, FloodFillFollowsALongWindingPath) {
  // Walls every other column with gaps alternately at the bottom and the top: one snake path
  // through the whole 640 x 480 screen.
  Enter(kMode640x480);
  GfxSetColour(4);
  // Walls stand at odd x. When (x / 2) is even the wall leaves row 479 open; otherwise it leaves
  // row 0 open. The open space is one path that zigzags across the screen.
  for (int x = 1; x < 640; x += 2) {
    if ((x / 2) % 2 == 0) {
      GfxLine(x, 0, x, 478);
    } else {
      GfxLine(x, 1, x, 479);
    }
  }
  const std::size_t walls = CountColour(4);
  GfxSetFill(kFillSolid, 6);
  GfxFloodFill(0, 0, 4);
  // Every pixel that is not a wall is reached, however long the path is.
  EXPECT_EQ(CountColour(6), 640u * 480u - walls);
}

// --- Text ---

TEST_F(GraphicsTest, TextDrawsOnlyGlyphPixelsInEightPixelCells) {
  Enter(kMode320x200);
  // The background of 3 shows where text leaves pixels alone.
  PaintWholeScreen(3);
  GfxSetColour(14);
  GfxText(10, 20, "AB");
  for (int cell = 0; cell < 2; ++cell) {
    const Glyph8x8& glyph = Font8x8Glyph(static_cast<unsigned char>("AB"[cell]));
    for (int row = 0; row < 8; ++row) {
      for (int column = 0; column < 8; ++column) {
        const bool set = (glyph[row] & (0x80 >> column)) != 0;
        // Bit 7 of a glyph row is the leftmost column. Set bits take the drawing colour, and clear
        // bits keep the background.
        ASSERT_EQ(Px(10 + 8 * cell + column, 20 + row), set ? 14 : 3)
            << "cell " << cell << " row " << row << " column " << column;
      }
    }
  }
  std::size_t glyphPixels = 0;
  for (const char c : std::string("AB")) {
    for (std::uint8_t bits : Font8x8Glyph(static_cast<unsigned char>(c))) {
      glyphPixels += static_cast<std::size_t>(__builtin_popcount(bits));
    }
  }
  // The colour-14 count equals the glyphs' set bits, so text paints nothing outside its cells.
  EXPECT_EQ(CountColour(14), glyphPixels);
}

// A UTF-8 text takes one cell per character, and characters the font lacks show as "?".
TEST_F(GraphicsTest, TextDrawsUtf8OneCellPerCharacterWithQuestionMarks) {
  Enter(kMode320x200);
  GfxText(0, 0, "A?B?C??");
  const Points ascii = Painted();
  Enter(kMode320x200);
  // é, the CJK character, the emoji, and the stray 0xFF byte each take one cell and draw as "?",
  // matching the ASCII text above.
  GfxText(0, 0, "A\u00E9B\u65E5C\U0001F600\xFF");
  EXPECT_EQ(Painted(), ascii);
}

TEST_F(GraphicsTest, TextSizeScalesTheCellAndSizeZeroActsAsOne) {
  Enter(kMode320x200);
  // Size 0 draws like size 1: the underscore row is y 7, x 0..7.
  GfxSetTextStyle(0, 0, 0);
  GfxText(0, 0, "_");
  EXPECT_EQ(Painted(), Block(0, 7, 7, 7));
  GfxSetTextStyle(0, 0, 2);
  GfxText(0, 20, "__");
  // At size 2 the cells are 16 wide. The underscore row 7 becomes rows 20 + 14 and 20 + 15, and
  // the two characters cover x 0..31.
  EXPECT_EQ(Minus(Painted(), Block(0, 7, 7, 7)), Block(0, 34, 31, 35));
}

TEST_F(GraphicsTest, TextClipsAtEveryEdge) {
  Enter(kMode320x200);
  GfxText(-4, -4, "_");     // the underscore row is y 3, of which x 0 to 3 show
  GfxText(316, 192, "__");  // row 199, x 316 to 319
  GfxText(316, 196, "__");  // its row 203 is below the screen
  // Positions at INT_MAX, or near it, must not overflow in cell arithmetic, and draw nothing.
  GfxText(INT_MAX, INT_MAX, "_");
  GfxText(INT_MAX - 3, 0, "_");
  // 1000 cells of 8 pixels from INT_MIN end far left of the screen, so nothing is drawn.
  GfxText(INT_MIN, 0, std::string(1000, '#'));
  Points expected = Block(0, 3, 3, 3);
  // Block gives distinct points, so merging builds the union of the two visible underscore pieces.
  expected.merge(Block(316, 199, 319, 199));
  EXPECT_EQ(Painted(), expected);
  // At the largest size one glyph pixel of '#' (row 1, column 1) covers the whole screen.
  GfxSetTextStyle(0, 0, INT_MAX);
  GfxText(INT_MIN, INT_MIN, "#");
  EXPECT_EQ(CountColour(255), 320u * 200u);
}

TEST_F(GraphicsTest, FontCoversPrintableAsciiWithDistinctGlyphs) {
  std::set<Glyph8x8> seen;
  for (int code = 0x21; code <= 0x7E; ++code) {
    const Glyph8x8& glyph = Font8x8Glyph(static_cast<unsigned char>(code));
    // Every printable ASCII glyph has at least one set bit, and no two of them are alike.
    EXPECT_NE(glyph, Glyph8x8{}) << "code " << code;
    EXPECT_TRUE(seen.insert(glyph).second) << "code " << code << " repeats a glyph";
  }
  EXPECT_EQ(Font8x8Glyph(' '), Glyph8x8{});
  // Space and a code above ASCII are blank glyphs.
  EXPECT_EQ(Font8x8Glyph(200), Glyph8x8{});
}

// --- Images ---

std::vector<std::uint8_t> MakeImage(int width, int height, int firstValue) {
  std::vector<std::uint8_t> image(GfxImageBytes(width, height));
  // The header holds width - 1 and then height - 1, each as a little-endian 16-bit number. Pixel
  // bytes count up from `firstValue` row by row, wrapping at 256.
  image[0] = static_cast<std::uint8_t>((width - 1) & 0xFF);
  image[1] = static_cast<std::uint8_t>((width - 1) >> 8);
  image[2] = static_cast<std::uint8_t>((height - 1) & 0xFF);
  image[3] = static_cast<std::uint8_t>((height - 1) >> 8);
  for (std::size_t i = 4; i < image.size(); ++i) {
    image[i] = static_cast<std::uint8_t>(firstValue + i - 4);
  }
  return image;
}

TEST_F(GraphicsTest, GetImageWritesHeaderAndRowsAndReadsZeroOffScreen) {
  Enter(kMode320x200);
  GfxPutImage(0, 0, MakeImage(4, 3, 1), PutCopy);
  std::vector<std::uint8_t> image(GfxImageBytes(5, 4));
  // The 5 x 4 grab starts one pixel up and left of the screen. Its first row and first column are
  // off-screen and read as 0, and the rest shows the values 1..12 put at (0, 0).
  GfxGetImage(-1, -1, 3, 2, image);
  EXPECT_EQ(image, (std::vector<std::uint8_t>{4, 0, 3,  0,      //
                                              0, 0, 0,  0,  0,  //
                                              0, 1, 2,  3,  4,  //
                                              0, 5, 6,  7,  8,  //
                                              0, 9, 10, 11, 12}));

  std::vector<std::uint8_t> frame(GfxImageBytes(320, 200));
  GfxGetImage(0, 0, 319, 199, frame);
  // The full-screen header is 319 = 0x013F for the width and 199 = 0xC7 for the height.
  EXPECT_EQ(frame[0], 0x3F);
  EXPECT_EQ(frame[1], 0x01);
  EXPECT_EQ(frame[2], 0xC7);
  EXPECT_EQ(frame[3], 0x00);
  // Pixel (1, 1) of the frame came from the image's column 1 of row 1, which is 1 + 4 + 1 = 6.
  EXPECT_EQ(frame[4 + 320 + 1], 6);
}

TEST_F(GraphicsTest, GetImageNeverWritesPastTheBuffer) {
  Enter(kMode320x200);
  PaintWholeScreen(9);
  std::vector<std::uint8_t> storage(64, 0xEE);
  const std::span<std::uint8_t> buffer(storage.data(), 20);  // room for 16 of 100 x 100 pixels
  GfxGetImage(0, 0, 99, 99, buffer);
  // Byte 3 is the high byte of 99. Bytes 4..19 hold the first 16 pixels of the painted screen.
  EXPECT_EQ(storage[3], 0);
  EXPECT_EQ(storage[4], 9);
  EXPECT_EQ(storage[19], 9);
  EXPECT_EQ(storage[20], 0xEE);
  // A grab over the whole int range still stays inside the 20-byte buffer.
  GfxGetImage(INT_MIN, INT_MIN, INT_MAX, INT_MAX, buffer);
  EXPECT_EQ(storage[20], 0xEE);
  GfxGetImage(0, 0, 1, 1, std::span<std::uint8_t>(storage.data(), 2));
  EXPECT_EQ(storage[2], 0xFF);  // the height field of the call before; nothing written
}

TEST_F(GraphicsTest, PutImageCopiesOrInverts) {
  Enter(kMode640x480);
  const std::vector<std::uint8_t> image = MakeImage(3, 2, 10);
  GfxPutImage(100, 50, image, PutCopy);
  GfxPutImage(200, 50, image, PutInvert);
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      const int value = 10 + row * 3 + column;
      EXPECT_EQ(Px(100 + column, 50 + row), value);
      // Invert writes 255 minus each image byte. Copy writes the byte as it is.
      EXPECT_EQ(Px(200 + column, 50 + row), 255 - value);
    }
  }
  // 6 copied plus 6 inverted pixels, and no others.
  EXPECT_EQ(Painted().size(), 12u);
}

struct PutCase {
  const char* name;
  int x, y;
};
class PutImageClipTest : public GraphicsTest, public ::testing::WithParamInterface<PutCase> {};

TEST_P(PutImageClipTest, OnlyPixelsLandingOnTheScreenAreWritten) {
  const PutCase& put = GetParam();
  Enter(kMode320x200);
  const std::vector<std::uint8_t> image = MakeImage(7, 5, 1);
  GfxPutImage(put.x, put.y, image, PutCopy);
  Points expected;
  for (int row = 0; row < 5; ++row) {
    for (int column = 0; column < 7; ++column) {
      // Widened to long long so that positions near INT_MAX plus a column cannot overflow while
      // the expected points are worked out.
      const long long x = static_cast<long long>(put.x) + column;
      const long long y = static_cast<long long>(put.y) + row;
      if (x < 0 || y < 0 || x >= 320 || y >= 200) continue;
      expected.insert({static_cast<int>(x), static_cast<int>(y)});
      // Pixel values follow `MakeImage`: 1 + row * 7 + column.
      EXPECT_EQ(Px(static_cast<int>(x), static_cast<int>(y)), 1 + row * 7 + column);
    }
  }
  EXPECT_EQ(Painted(), expected);
}

INSTANTIATE_TEST_SUITE_P(Edges, PutImageClipTest,
                         ::testing::Values(PutCase{"Inside", 50, 60}, PutCase{"TopLeft", -3, -2},
                                           PutCase{"BottomRight", 316, 197},
                                           PutCase{"Left", -6, 100}, PutCase{"Below", 10, 199},
                                           PutCase{"MinCorner", INT_MIN, INT_MIN},
                                           PutCase{"MaxCorner", INT_MAX, INT_MAX},
                                           PutCase{"MaxMinusOne", INT_MAX - 1, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture put at a whole factor is known as such to the host until anything is drawn over it.
struct ScaledPutCase {
  const char* name;
  // The 6 x 4 put covers x 100..105 and y 50..53.
  std::function<void()> after;  // drawing after the put of 3 x 2 blocks of 2 at 100, 50
  bool known;
};
class ScaledPutTest : public GraphicsTest, public ::testing::WithParamInterface<ScaledPutCase> {};

TEST_P(ScaledPutTest, KnownUntilSomethingElseIsDrawnOverIt) {
  Enter(kMode640x480);
  GfxPutScaledImage(100, 50, MakeImage(6, 4, 1), 2, PutCopy);
  // The screen records the put's corner, its size in blocks (3 x 2), and the factor 2.
  EXPECT_EQ(GfxScreen().scaled, (ScaledPicture{100, 50, 3, 2, 2}));
  GetParam().after();
  EXPECT_EQ(GfxScreen().scaled.Known(), GetParam().known);
}

INSTANTIATE_TEST_SUITE_P(
    Drawing, ScaledPutTest,
    ::testing::Values(ScaledPutCase{"Nothing", [] {}, true},
                      ScaledPutCase{"BarBesideIt", [] { GfxBar(106, 50, 120, 53); }, true},
                      ScaledPutCase{"ColourChange", [] { GfxSetPaletteEntry(1, 63, 0, 0); }, true},
                      ScaledPutCase{"SamePictureAgain",
                                    [] { GfxPutImage(100, 50, MakeImage(6, 4, 1), PutCopy); },
                                    true},
                      ScaledPutCase{"BarOverItsCorner", [] { GfxBar(105, 53, 120, 60); }, false},
                      ScaledPutCase{"PlainPutOverIt",
                                    [] { GfxPutImage(90, 40, MakeImage(12, 12, 0), PutCopy); },
                                    false},
                      ScaledPutCase{"ModeChange", [] { GfxSetMode(kMode640x480); }, false},
                      ScaledPutCase{"PutPartlyOffTheScreen",
                                    [] {
                                      GfxSetMode(kMode640x480);
                                      // At x 636 the picture's last columns fall past x 639, so it
                                      // is not recorded.
                                      GfxPutScaledImage(636, 50, MakeImage(6, 4, 1), 2, PutCopy);
                                    },
                                    false},
                      ScaledPutCase{"PutNotInWholeBlocks",
                                    [] {
                                      GfxSetMode(kMode640x480);
                                      // A height of 5 does not divide by the factor 2, so the put
                                      // is not recorded as whole blocks.
                                      GfxPutScaledImage(100, 50, MakeImage(6, 5, 1), 2, PutCopy);
                                    },
                                    false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GraphicsTest, PutImageDrawsOnlyTheRowsTheBufferHolds) {
  Enter(kMode320x200);
  // The header claims 320 x 200 but the buffer holds two and a half rows.
  std::vector<std::uint8_t> image(4 + 320 * 2 + 160, 8);
  image[0] = 0x3F;
  image[1] = 0x01;
  image[2] = 0xC7;
  image[3] = 0x00;
  GfxPutImage(0, 0, image, PutCopy);
  // Only the two complete rows are drawn. The half row is dropped.
  EXPECT_EQ(Painted(), Block(0, 0, 319, 1));
  // A buffer shorter than the 4-byte header draws nothing.
  GfxPutImage(0, 0, std::vector<std::uint8_t>{0, 0, 0}, PutCopy);
  EXPECT_EQ(Painted(), Block(0, 0, 319, 1));
}

// --- True-colour pixels ---

// A true-colour image whose every pixel differs: red counts across, green down, blue from both.
std::vector<std::uint32_t> TrueColourImage(int width, int height) {
  std::vector<std::uint32_t> image;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Packed as 0xRRGGBB: red is x, green is y, and blue is x + 7y, each cut to its low byte.
      image.push_back(
          static_cast<std::uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y * 7) & 0xFF)));
    }
  }
  return image;
}

TEST_F(GraphicsTest, TrueColourImageShowsItsColoursOrEachChannelsComplement) {
  Enter(kMode640x480);
  const Screen& screen = GfxScreen();
  EXPECT_TRUE(screen.direct.empty()) << "no true colour before the first image";
  std::vector<std::uint32_t> image = {0x123456, 0xFF000000, 0xAB00FF, 0x000000};
  // Only the low 24 bits are the colour, so this entry reads as white.
  image[1] |= 0x00FFFFFF;  // the top byte is not part of the colour
  GfxPutTrueColourImage(10, 20, 2, 2, image, PutCopy);
  // Invert complements each of the three channels, 255 - c.
  GfxPutTrueColourImage(30, 20, 2, 2, image, PutInvert);
  const Rgb8 copied[4] = {{0x12, 0x34, 0x56}, {0xFF, 0xFF, 0xFF}, {0xAB, 0x00, 0xFF}, {0, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    const int x = i % 2;
    const int y = 20 + i / 2;
    EXPECT_EQ(screen.ColourAt(10 + x, y), copied[i]) << i;
    const Rgb8 inverse{static_cast<std::uint8_t>(255 - copied[i].red),
                       static_cast<std::uint8_t>(255 - copied[i].green),
                       static_cast<std::uint8_t>(255 - copied[i].blue)};
    EXPECT_EQ(screen.ColourAt(30 + x, y), inverse) << i;
    // Where a true-colour pixel is written, the index underneath is set to 0.
    EXPECT_EQ(screen.At(10 + x, y), 0) << "the index under a true-colour pixel is 0";
  }
  // `DirectAt` is 0 where no true-colour pixel was written, and there `ColourAt` comes from the
  // index.
  EXPECT_EQ(screen.DirectAt(12, 20), 0u) << "beside the image the index shows";
  EXPECT_TRUE(screen.HoldsDirect());

  GfxSetMode(kMode640x480);
  EXPECT_FALSE(screen.HoldsDirect()) << "a mode starts in indices alone";
  // After the switch, `ColourAt` shows register 0's six-bit colour widened to eight bits.
  EXPECT_EQ(screen.ColourAt(10, 20), ExpandSixBit(GfxDefaultRegisters()[0]));
}

TEST_F(GraphicsTest, TrueColourImageClipsNotesOnlyWhatChangesAndDrawsWholeRows) {
  Enter(kMode320x200);
  const Screen& screen = GfxScreen();
  std::vector<std::uint32_t> image = TrueColourImage(40, 30);
  GfxPutTrueColourImage(-5, -3, 40, 30, image, PutCopy);
  // Screen (0, 0) is image pixel (5, 3): red 5, green 3, blue 5 + 21 = 26.
  EXPECT_EQ(screen.DirectAt(0, 0), DirectPixel({5, 3, 26}));
  // Screen (34, 26) is image pixel (39, 29): blue 39 + 203 = 242.
  EXPECT_EQ(screen.DirectAt(34, 26), DirectPixel({39, 29, 242}));
  EXPECT_EQ(screen.DirectAt(35, 0), 0u);
  EXPECT_EQ(screen.DirectAt(0, 27), 0u);

  GfxScreenForHost().changed.Take(screen.width, screen.height);
  // Image pixels (12, 10) and (30, 20) land at screen (7, 7) and (25, 17). The changed area is
  // their bounding box.
  image[static_cast<std::size_t>(10 * 40 + 12)] ^= 0x010000;
  image[static_cast<std::size_t>(20 * 40 + 30)] ^= 0x000100;
  GfxPutTrueColourImage(-5, -3, 40, 30, image, PutCopy);
  EXPECT_EQ(screen.changed.Area(), (ScreenRect{7, 7, 25, 17}));
  GfxScreenForHost().changed.Take(screen.width, screen.height);
  const std::uint64_t before = screen.changeCount;
  GfxPutTrueColourImage(-5, -3, 40, 30, image, PutCopy);
  EXPECT_TRUE(screen.changed.Area().Empty()) << "the same picture again";
  EXPECT_GT(screen.changeCount, before) << "yet counted as drawn";

  // Off the screen, or a buffer of two and a half rows: the whole rows alone.
  GfxPutTrueColourImage(320, 0, 40, 30, image, PutCopy);
  GfxPutTrueColourImage(INT_MAX, INT_MAX, 40, 30, image, PutCopy);
  // 100 pixels of a 40-wide image are 2.5 rows. Rows 100 and 101 are drawn and row 102 is not.
  GfxPutTrueColourImage(100, 100, 40, 30, std::span(image).first(100), PutCopy);
  EXPECT_NE(screen.DirectAt(139, 101), 0u);
  EXPECT_EQ(screen.DirectAt(100, 102), 0u);
}

// Indexed drawing over true-colour pixels: FLASHING's blank, FLOATER's trail, the backdrop's
// text and lines, an indexed picture put back. What it draws shows its indices, the rest of the
// true-colour picture stays, and every pixel whose colour changed is in the changed area.
struct OverTrueColourCase {
  const char* name;
  std::function<void()> draw;
  GfxPoint drawn;  // a pixel the drawing covers, ...
  int index;       // ... and its index there
  friend void PrintTo(const OverTrueColourCase& c, std::ostream* out) { *out << c.name; }
};

class OverTrueColourTest : public GraphicsTest,
                           public ::testing::WithParamInterface<OverTrueColourCase> {};

TEST_P(OverTrueColourTest, DrawnPixelsShowTheirIndexAndEveryChangeIsNoted) {
  Enter(kMode640x480);
  const Screen& screen = GfxScreen();
  // The true-colour picture covers x 100..299 and y 100..249.
  GfxPutTrueColourImage(100, 100, 200, 150, TrueColourImage(200, 150), PutCopy);
  std::vector<Rgb8> before;
  for (int y = 0; y < screen.height; ++y)
    for (int x = 0; x < screen.width; ++x) before.push_back(screen.ColourAt(x, y));
  GfxScreenForHost().changed.Take(screen.width, screen.height);

  GetParam().draw();

  const GfxPoint drawn = GetParam().drawn;
  // An indexed drawing removes the true-colour value from the pixels it covers.
  EXPECT_EQ(screen.DirectAt(drawn.x, drawn.y), 0u);
  EXPECT_EQ(screen.At(drawn.x, drawn.y), GetParam().index);
  const ScreenRect& area = screen.changed.Area();
  int unnoted = 0;
  int kept = 0;
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const bool inArea = x >= area.left && x <= area.right && y >= area.top && y <= area.bottom;
      const bool same = screen.ColourAt(x, y) == before[static_cast<std::size_t>(y) * 640 + x];
      if (!same && !inArea) ++unnoted;
      // Counts pixels that still carry their unchanged true colour, so a drawing that wiped the
      // whole picture would fail.
      if (same && screen.DirectAt(x, y) != 0) ++kept;
    }
  }
  EXPECT_EQ(unnoted, 0);
  EXPECT_GT(kept, 0) << "true-colour pixels the drawing left alone";
}

INSTANTIATE_TEST_SUITE_P(
    Operations, OverTrueColourTest,
    ::testing::Values(OverTrueColourCase{"Bar",
                                         [] {
                                           GfxSetFill(kFillSolid, 8);
                                           // The bar overlaps the picture's upper left corner from
                                           // outside it.
                                           GfxBar(90, 90, 150, 200);
                                         },
                                         {120, 150},
                                         8},
                      OverTrueColourCase{"ThickLine",
                                         [] {
                                           GfxSetLine(kLineSolid, 0, 3);
                                           GfxSetColour(3);
                                           // At thickness 3, row 121 is part of the line along y
                                           // 120.
                                           GfxLine(50, 120, 400, 120);
                                         },
                                         {200, 121},
                                         3},
                      OverTrueColourCase{"Text",
                                         [] {
                                           GfxSetColour(15);
                                           GfxText(200, 200, "|");
                                         },
                                         {203, 202},
                                         15},
                      // The indices under true-colour pixels are 0: an indexed picture of 0s
                      // still shows.
                      OverTrueColourCase{"IndexedPictureOfTheIndicesUnderneath",
                                         [] {
                                           std::vector<std::uint8_t> image(GfxImageBytes(30, 20));
                                           GfxGetImage(140, 140, 169, 159, image);
                                           // The grab reads index 0 under every true-colour pixel,
                                           // and putting it back must still replace those pixels
                                           // with index 0.
                                           GfxPutImage(140, 140, image, PutCopy);
                                         },
                                         {150, 150},
                                         0},
                      OverTrueColourCase{"InvertedIndexedPicture",
                                         [] {
                                           std::vector<std::uint8_t> image(GfxImageBytes(30, 20));
                                           GfxGetImage(140, 140, 169, 159, image);
                                           // Inverting the 0s gives 255, shown here at the grab's
                                           // last pixel.
                                           GfxPutImage(140, 140, image, PutInvert);
                                         },
                                         {169, 159},
                                         255},
                      OverTrueColourCase{"FloodFill",
                                         [] {
                                           GfxSetColour(9);
                                           GfxRectangle(110, 110, 130, 130);
                                           GfxSetFill(kFillSolid, 4);
                                           // The fill starts inside the colour-9 outline drawn
                                           // over the true-colour pixels, whose indices are 0.
                                           GfxFloodFill(120, 120, 9);
                                         },
                                         {125, 115},
                                         4}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Colour registers ---

TEST_F(GraphicsTest, RegisterWritesKeepTheLowSixBits) {
  // Each component keeps its low six bits: 0xFF gives 63, 0x40 gives 0, and 0x3F gives 63.
  VgaWriteRegister(7, 0xFF, 0x40, 0x3F);  // works without graphics: it is the adapter's port
  std::array<Rgb, 256> registers{};
  VgaReadRegisters(registers);
  EXPECT_EQ(registers[7], (Rgb{63, 0, 63}));
  // A write touches only its own register.
  EXPECT_EQ(registers[8], GfxDefaultRegisters()[8]);

  Enter(kMode320x200);
  GfxSetPaletteEntry(255, 4, 4, 4);
  // Indices outside 0..255 are ignored, and register 0 keeps its colour.
  GfxSetPaletteEntry(256, 1, 1, 1);  // no such register
  GfxSetPaletteEntry(-1, 1, 1, 1);
  VgaReadRegisters(registers);
  EXPECT_EQ(registers[255], (Rgb{4, 4, 4}));
  EXPECT_EQ(registers[0], (Rgb{0, 0, 0}));
  // Reading the registers gives the same table as the screen's own copy.
  EXPECT_EQ(registers, GfxScreen().registers);
}

}  // namespace
}  // namespace quelmo

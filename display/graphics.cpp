#include "display/graphics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <optional>
#include <utility>

#include "display/console.h"
#include "display/font8x8.h"
#include "display/host.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

// Coordinates are combined in 64 bits so that no sum or difference of two ints overflows.
using Coord = std::int64_t;

struct Point64 {
  Coord x = 0;
  Coord y = 0;
};

// The number the built-in driver gets when it is installed (user drivers count on from the
// kernel's own ten).
constexpr std::int16_t kInstalledDriverNumber = 11;
constexpr std::int16_t kErrorNotDetected = -2;
constexpr std::int16_t kErrorInvalidDriver = -4;
constexpr int kThickWidth = 3;
constexpr int kFillEmpty = 0;
constexpr std::uint8_t kCrossHatchRows[8] = {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81};

std::array<Rgb, 256> BuildDefaultRegisters() {
  std::array<Rgb, 256> registers{};
  // The 16 colours of the colour text modes.
  constexpr Rgb kTextColours[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                                    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                                    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                                    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};
  constexpr std::uint8_t kGreys[16] = {0, 5, 8, 11, 14, 17, 20, 24, 28, 32, 36, 40, 45, 50, 56, 63};
  for (int i = 0; i < 16; ++i) {
    registers[i] = kTextColours[i];
    registers[16 + i] = {kGreys[i], kGreys[i], kGreys[i]};
  }
  // Then nine rings of 24 hues (blue, magenta, red, yellow, green, cyan): three intensities, each
  // in three saturations, every ring built from five component levels.
  constexpr std::uint8_t kLevels[9][5] = {
      {0, 16, 31, 47, 63}, {31, 39, 47, 55, 63}, {45, 49, 54, 58, 63},
      {0, 7, 14, 21, 28},  {14, 17, 21, 24, 28}, {20, 22, 24, 26, 28},
      {0, 4, 8, 12, 16},   {8, 10, 12, 14, 16},  {11, 12, 13, 15, 16}};
  // Level indices of red, green and blue for each of the 24 hues.
  constexpr std::uint8_t kHueSteps[24][3] = {
      {0, 0, 4}, {1, 0, 4}, {2, 0, 4}, {3, 0, 4}, {4, 0, 4}, {4, 0, 3}, {4, 0, 2}, {4, 0, 1},
      {4, 0, 0}, {4, 1, 0}, {4, 2, 0}, {4, 3, 0}, {4, 4, 0}, {3, 4, 0}, {2, 4, 0}, {1, 4, 0},
      {0, 4, 0}, {0, 4, 1}, {0, 4, 2}, {0, 4, 3}, {0, 4, 4}, {0, 3, 4}, {0, 2, 4}, {0, 1, 4}};
  int index = 32;
  for (const auto& levels : kLevels) {
    for (const auto& step : kHueSteps) {
      registers[index++] = {levels[step[0]], levels[step[1]], levels[step[2]]};
    }
  }
  // 248 to 254 stay black; 255 is the default drawing colour and must show.
  registers[255] = {63, 63, 63};
  return registers;
}

const std::array<Rgb, 256> kDefaultRegisters = BuildDefaultRegisters();

struct Kernel {
  // The screen has its 320 x 200 size but holds no pixels until GfxResetKernel, so that nothing
  // is reserved before the program can catch memory running out; a host shows nothing of a
  // screen without pixels.
  Kernel() { screen.registers = kDefaultRegisters; }

  Screen screen;
  bool initialised = false;
  bool driverInstalled = false;
  GfxDetectFunction detect = nullptr;
  int reportedMode = kModeStart;
  FullScreenMode fullScreenMode;

  int colour = 255;
  int fillPattern = kFillSolid;
  int fillColour = 255;
  // Lines are always solid and text always the horizontal 8 x 8 font, the only ones there are.
  int lineThickness = 1;
  int textSize = 1;

  // Working storage kept between calls so that fills do not allocate each time.
  std::vector<std::uint32_t> trueColourRow;
  std::vector<std::uint8_t> floodVisited;
  std::vector<Point64> floodStack;
  std::vector<double> polygonCrossings;
};

Kernel kernel;

Screen& MutableScreen() {
  return kernel.screen;
}

void ResetDrawingState() {
  kernel.colour = 255;
  kernel.fillPattern = kFillSolid;
  kernel.fillColour = 255;
  kernel.lineThickness = 1;
  kernel.textSize = 1;
}

// The screen of a mode: cleared to colour 0, default registers, default drawing state.
void StartScreen(int width, int height, bool shown = true) {
  Screen& screen = MutableScreen();
  screen.width = width;
  screen.height = height;
  screen.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0);
  // Kept reserved: a switch of modes puts the true-colour picture back at once.
  screen.direct.clear();
  screen.registers = kDefaultRegisters;
  screen.graphicsShown = shown;
  screen.scaled = {};
  screen.NoteWholeChange();
  ResetDrawingState();
}

// The driver starts every mode number it does not offer as its mode 0.
void StartModeScreen(int mode) {
  const bool window = mode == kMode640x480;
  if (window) {
    StartScreen(kWindowModeWidth, kWindowModeHeight);
  } else {
    StartScreen(kernel.fullScreenMode.width, kernel.fullScreenMode.height);
  }
  MutableScreen().fullScreen = !window;
  MutableScreen().pixelAspect = window ? PixelAspect::Square : kernel.fullScreenMode.aspect;
}

[[noreturn]] void StopWithError(std::string_view message) {
  ConsoleWriteLine(message);
  Halt(kExitDisplay);
}

constexpr std::string_view kNotInitialised = "BGI Error: Graphics not initialized (use InitGraph)";

// Operations that use the driver's state.
void NeedDriver() {
  if (!kernel.initialised) StopWithError(kNotInitialised);
}

// Operations that change what the graphics screen shows.
void NeedGraphics() {
  NeedDriver();
  if (!kernel.screen.graphicsShown) StopWithError("BGI Error:  Not in graphics mode");
}

std::uint8_t* RowStart(Coord y) {
  return MutableScreen().pixels.data() + static_cast<std::size_t>(y) * MutableScreen().width;
}

// Indexed drawing over x1..x2 of row y (on the screen): the true-colour pixels there give way to
// the indices. True when there were any.
bool ClearDirect(Coord y, Coord x1, Coord x2) {
  Screen& screen = MutableScreen();
  if (screen.direct.empty()) return false;
  std::uint32_t* first = screen.direct.data() + static_cast<std::size_t>(y) * screen.width + x1;
  std::uint32_t* last = first + (x2 - x1 + 1);
  if (std::all_of(first, last, [](std::uint32_t word) { return word == 0; })) return false;
  std::fill(first, last, 0u);
  return true;
}

// Paints the part of the rectangle x1..x2, y1..y2 (x1 <= x2, y1 <= y2) that is on the screen.
void PaintBlock(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t colour) {
  const Screen& screen = MutableScreen();
  x1 = std::max<Coord>(x1, 0);
  y1 = std::max<Coord>(y1, 0);
  x2 = std::min<Coord>(x2, screen.width - 1);
  y2 = std::min<Coord>(y2, screen.height - 1);
  if (x1 > x2 || y1 > y2) return;
  for (Coord y = y1; y <= y2; ++y) {
    std::memset(RowStart(y) + x1, colour, static_cast<std::size_t>(x2 - x1 + 1));
    ClearDirect(y, x1, x2);
  }
  MutableScreen().NoteChange(static_cast<int>(x1), static_cast<int>(y1), static_cast<int>(x2),
                             static_cast<int>(y2));
}

void PlotClipped(Coord x, Coord y, std::uint8_t colour) {
  const Screen& screen = MutableScreen();
  if (x < 0 || y < 0 || x >= screen.width || y >= screen.height) return;
  RowStart(y)[x] = colour;
  ClearDirect(y, x, x);
  MutableScreen().NoteChange(static_cast<int>(x), static_cast<int>(y), static_cast<int>(x),
                             static_cast<int>(y));
}

// Fills x1..x2 of row y with the current fill, clipped; the pattern is aligned to the screen.
void FillSpan(Coord y, Coord x1, Coord x2) {
  const Screen& screen = MutableScreen();
  if (y < 0 || y >= screen.height) return;
  x1 = std::max<Coord>(x1, 0);
  x2 = std::min<Coord>(x2, screen.width - 1);
  if (x1 > x2) return;
  std::uint8_t* row = RowStart(y);
  if (kernel.fillPattern == kFillCrossHatch) {
    const std::uint8_t bits = kCrossHatchRows[y % 8];
    const auto colour = static_cast<std::uint8_t>(kernel.fillColour);
    for (Coord x = x1; x <= x2; ++x) row[x] = (bits & (0x80 >> (x % 8))) != 0 ? colour : 0;
  } else {
    const int colour = kernel.fillPattern == kFillEmpty ? 0 : kernel.fillColour;
    std::memset(row + x1, static_cast<std::uint8_t>(colour), static_cast<std::size_t>(x2 - x1 + 1));
  }
  ClearDirect(y, x1, x2);
  MutableScreen().NoteChange(static_cast<int>(x1), static_cast<int>(y), static_cast<int>(x2),
                             static_cast<int>(y));
}

void FillRectangle(Coord x1, Coord y1, Coord x2, Coord y2) {
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  const Coord top = std::max<Coord>(y1, 0);
  const Coord bottom = std::min<Coord>(y2, MutableScreen().height - 1);
  for (Coord y = top; y <= bottom; ++y) FillSpan(y, x1, x2);
}

// Rounds numerator / denominator to the nearest integer, halves upwards; denominator > 0.
Coord RoundedQuotient(__int128 numerator, __int128 denominator) {
  __int128 twice = 2 * numerator + denominator;
  __int128 quotient = twice / (2 * denominator);
  if (twice % (2 * denominator) != 0 && twice < 0) --quotient;  // floor, not truncation
  return static_cast<Coord>(quotient);
}

// A one-pixel line. Only the stretch of the major axis that lies on the screen is walked, and
// each minor coordinate is computed exactly, so far-off end points cost nothing extra.
void ThinLine(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t colour) {
  const Screen& screen = MutableScreen();
  const Coord dx = x2 - x1;
  const Coord dy = y2 - y1;
  if ((dx < 0 ? -dx : dx) >= (dy < 0 ? -dy : dy)) {
    if (dx < 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const Coord run = x2 - x1;
    const Coord rise = y2 - y1;
    const Coord first = std::max<Coord>(x1, 0);
    const Coord last = std::min<Coord>(x2, screen.width - 1);
    for (Coord x = first; x <= last; ++x) {
      const Coord y =
          run == 0 ? y1 : y1 + RoundedQuotient(static_cast<__int128>(x - x1) * rise, run);
      PlotClipped(x, y, colour);
    }
  } else {
    if (dy < 0) {
      std::swap(x1, x2);
      std::swap(y1, y2);
    }
    const Coord run = y2 - y1;
    const Coord rise = x2 - x1;
    const Coord first = std::max<Coord>(y1, 0);
    const Coord last = std::min<Coord>(y2, screen.height - 1);
    for (Coord y = first; y <= last; ++y) {
      PlotClipped(x1 + RoundedQuotient(static_cast<__int128>(y - y1) * rise, run), y, colour);
    }
  }
}

// A line in the current colour and thickness: a thick line is three one-pixel lines side by
// side, shifted across the major axis, with the ends left square.
void StyledLine(Coord x1, Coord y1, Coord x2, Coord y2) {
  const auto colour = static_cast<std::uint8_t>(kernel.colour);
  if (kernel.lineThickness != kThickWidth) {
    ThinLine(x1, y1, x2, y2, colour);
    return;
  }
  const bool mostlyAcross = std::abs(x2 - x1) >= std::abs(y2 - y1);
  for (Coord offset = -1; offset <= 1; ++offset) {
    if (mostlyAcross) {
      ThinLine(x1, y1 + offset, x2, y2 + offset, colour);
    } else {
      ThinLine(x1 + offset, y1, x2 + offset, y2, colour);
    }
  }
}

void ThinRectangle(Coord x1, Coord y1, Coord x2, Coord y2, std::uint8_t colour) {
  ThinLine(x1, y1, x2, y1, colour);
  ThinLine(x2, y1, x2, y2, colour);
  ThinLine(x2, y2, x1, y2, colour);
  ThinLine(x1, y2, x1, y1, colour);
}

// Integer square root, rounded down; value >= 0.
Coord FloorSqrt(Coord value) {
  auto root = static_cast<Coord>(std::sqrt(static_cast<double>(value)));
  while (root > 0 && static_cast<__int128>(root) * root > value) --root;
  while (static_cast<__int128>(root + 1) * (root + 1) <= value) ++root;
  return root;
}

// Half-width of row dy of the disc of the given radius: the pixels dx with
// dx*dx + dy*dy <= r*r + r (the pixel centres inside a circle of radius r + 1/2); -1 when the
// row misses the disc.
Coord DiscHalfWidth(Coord radius, Coord dy) {
  if (radius < 0) return -1;
  const __int128 room =
      static_cast<__int128>(radius) * radius + radius - static_cast<__int128>(dy) * dy;
  if (room < 0) return -1;
  return FloorSqrt(static_cast<Coord>(room));
}

// Half-width of the part of row dy that lies strictly inside the disc: its pixels and their
// four neighbours all belong to the disc. -1 when there is none.
Coord DiscInteriorHalfWidth(Coord radius, Coord dy) {
  const Coord own = DiscHalfWidth(radius, dy);
  if (own < 0) return -1;
  return std::min({own - 1, DiscHalfWidth(radius, dy - 1), DiscHalfWidth(radius, dy + 1)});
}

// The ring between the edge of the disc of outerRadius and the interior of the disc of
// innerRadius: with equal radii the one-pixel outline of a circle (connected through corners,
// so it stops a flood fill), with r + 1 and r - 1 a three-pixel one.
void Ring(Coord cx, Coord cy, Coord outerRadius, Coord innerRadius, std::uint8_t colour) {
  if (outerRadius < 0) return;
  const Screen& screen = MutableScreen();
  const Coord top = std::max<Coord>(cy - outerRadius, 0);
  const Coord bottom = std::min<Coord>(cy + outerRadius, screen.height - 1);
  for (Coord y = top; y <= bottom; ++y) {
    const Coord dy = y - cy;
    const Coord outer = DiscHalfWidth(outerRadius, dy);
    if (outer < 0) continue;
    const Coord inner = DiscInteriorHalfWidth(innerRadius, dy);
    for (Coord side = -1; side <= 1; side += 2) {
      // |dx| from inner + 1 to outer on each side; clipped before walking.
      Coord from = cx + side * (inner + 1);
      Coord to = cx + side * outer;
      if (from > to) std::swap(from, to);
      from = std::max<Coord>(from, 0);
      to = std::min<Coord>(to, screen.width - 1);
      for (Coord x = from; x <= to; ++x) PlotClipped(x, y, colour);
    }
  }
}

void StyledCircle(Coord cx, Coord cy, Coord radius) {
  const auto colour = static_cast<std::uint8_t>(kernel.colour);
  if (kernel.lineThickness == kThickWidth) {
    Ring(cx, cy, radius + 1, radius - 1, colour);
  } else {
    Ring(cx, cy, radius, radius, colour);
  }
}

void FillDisc(Coord cx, Coord cy, Coord radius) {
  if (radius < 0) return;
  const Coord top = std::max<Coord>(cy - radius, 0);
  const Coord bottom = std::min<Coord>(cy + radius, MutableScreen().height - 1);
  for (Coord y = top; y <= bottom; ++y) {
    const Coord half = DiscHalfWidth(radius, y - cy);
    if (half >= 0) FillSpan(y, cx - half, cx + half);
  }
}

// Even-odd scan fill, sampling pixel centres; the outline drawn afterwards covers the edges.
void FillPolygon(std::span<const Point64> points) {
  if (points.empty()) return;
  Coord top = points[0].y;
  Coord bottom = points[0].y;
  for (const Point64& point : points) {
    top = std::min(top, point.y);
    bottom = std::max(bottom, point.y);
  }
  top = std::max<Coord>(top, 0);
  bottom = std::min<Coord>(bottom, MutableScreen().height - 1);
  std::vector<double>& crossings = kernel.polygonCrossings;
  for (Coord y = top; y <= bottom; ++y) {
    crossings.clear();
    for (std::size_t i = 0; i < points.size(); ++i) {
      const Point64& a = points[i];
      const Point64& b = points[(i + 1) % points.size()];
      if (a.y == b.y) continue;
      const bool spans = (a.y <= y && y < b.y) || (b.y <= y && y < a.y);
      if (!spans) continue;
      crossings.push_back(static_cast<double>(a.x) + static_cast<double>(y - a.y) *
                                                         static_cast<double>(b.x - a.x) /
                                                         static_cast<double>(b.y - a.y));
    }
    std::sort(crossings.begin(), crossings.end());
    const double screenRight = static_cast<double>(MutableScreen().width);
    for (std::size_t i = 0; i + 1 < crossings.size(); i += 2) {
      const double left = std::max(std::ceil(crossings[i]), -1.0);
      const double right = std::min(std::floor(crossings[i + 1]), screenRight);
      if (left <= right) FillSpan(y, static_cast<Coord>(left), static_cast<Coord>(right));
    }
  }
}

void OutlinePolygon(std::span<const Point64> points) {
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Point64& a = points[i];
    const Point64& b = points[(i + 1) % points.size()];
    StyledLine(a.x, a.y, b.x, b.y);
  }
}

// Wedge corners: the centre, then the arc from start to end degrees (anticlockwise from three
// o'clock, y upwards on screen) in steps of at most one degree.
std::vector<Point64> WedgePoints(Coord cx, Coord cy, int startAngle, int spanDegrees,
                                 Coord radius) {
  std::vector<Point64> points{{cx, cy}};
  for (int step = 0; step <= spanDegrees; ++step) {
    const double radians = (startAngle + step) * std::numbers::pi / 180.0;
    const double limit = 1.0e18;  // keeps every later difference and product in range
    const double x =
        std::clamp(static_cast<double>(cx) + radius * std::cos(radians), -limit, limit);
    const double y =
        std::clamp(static_cast<double>(cy) - radius * std::sin(radians), -limit, limit);
    points.push_back({std::llround(x), std::llround(y)});
  }
  return points;
}

// The first and last positions where the `count` bytes at `a` and `b` differ; none when equal.
std::optional<std::pair<std::size_t, std::size_t>> DifferingSpan(const std::uint8_t* a,
                                                                 const std::uint8_t* b,
                                                                 std::size_t count) {
  if (std::memcmp(a, b, count) == 0) return std::nullopt;
  // Eight bytes at a time from each end, then byte by byte.
  std::size_t first = 0;
  while (first + 8 <= count && std::memcmp(a + first, b + first, 8) == 0) first += 8;
  while (a[first] == b[first]) ++first;
  std::size_t end = count;
  while (end >= first + 8 && std::memcmp(a + end - 8, b + end - 8, 8) == 0) end -= 8;
  while (a[end - 1] == b[end - 1]) --end;
  return std::pair{first, end - 1};
}

void ResetKernelState() {
  kernel.initialised = false;
  kernel.driverInstalled = false;
  kernel.detect = nullptr;
  kernel.reportedMode = kModeStart;
  kernel.fullScreenMode = FullScreenMode{};
  StartScreen(kernel.fullScreenMode.width, kernel.fullScreenMode.height, false);
  kernel.screen.fullScreen = true;
  kernel.screen.pixelAspect = kernel.fullScreenMode.aspect;
}

}  // namespace

const Screen& GfxScreen() {
  return kernel.screen;
}

bool Screen::HoldsDirect() const {
  return std::any_of(direct.begin(), direct.end(), [](std::uint32_t word) { return word != 0; });
}

Screen& GfxScreenForHost() {
  return kernel.screen;
}

const std::array<Rgb, 256>& GfxDefaultRegisters() {
  return kDefaultRegisters;
}

std::int16_t GfxInstallDriver(std::string_view, GfxDetectFunction detect) {
  kernel.driverInstalled = true;
  kernel.detect = detect;
  return kInstalledDriverNumber;
}

std::int16_t GfxRegisterDriver(const void* driverImage) {
  if (driverImage == nullptr || !kernel.driverInstalled) return kErrorInvalidDriver;
  return kInstalledDriverNumber;
}

void InitGraph(std::int16_t& driver, std::int16_t& mode, std::string_view) {
  if (driver == 0) {
    // Detection: the installed driver's function chooses the mode or declines.
    const std::int16_t detected = kernel.detect != nullptr ? kernel.detect() : std::int16_t{-1};
    if (detected < 0) {
      driver = kErrorNotDetected;
      return;
    }
    driver = kInstalledDriverNumber;
    mode = detected;
  }
  kernel.initialised = true;
  kernel.reportedMode = mode;
  StartModeScreen(mode);
}

void GfxSetMode(int mode) {
  NeedDriver();
  if (mode != kMode320x200 && mode != kMode640x480) return;  // a mode the driver does not offer
  kernel.reportedMode = mode;
  StartModeScreen(mode);
}

void GfxSetFullScreenMode(const FullScreenMode& mode) {
  kernel.fullScreenMode = mode;
  kernel.fullScreenMode.width = std::max(mode.width, 1);
  kernel.fullScreenMode.height = std::max(mode.height, 1);
}

int GfxGetMode() {
  NeedDriver();
  return kernel.reportedMode;
}

void GfxRestoreText() {
  if (!kernel.initialised || !kernel.screen.graphicsShown) return;
  kernel.screen.graphicsShown = false;
  kernel.screen.NoteWholeChange();
  CurrentHost().RestoreText();
}

void GfxStopForUndrawableDisplay(std::string_view cause) {
  ConsoleWriteLine(kNotInitialised);
  ReportFileProblem("cannot draw on the display", cause);
  Halt(1);
}

void GfxClose() {
  if (!kernel.initialised) return;
  kernel.initialised = false;
  kernel.screen.graphicsShown = false;
  kernel.screen.NoteWholeChange();
  CurrentHost().Close();
}

int GfxMaxX() {
  NeedDriver();
  return kernel.screen.width - 1;
}

int GfxMaxY() {
  NeedDriver();
  return kernel.screen.height - 1;
}

void GfxSetLine(int /*style*/, std::uint16_t /*pattern*/, int thickness) {
  NeedDriver();
  kernel.lineThickness = thickness == kThickWidth ? kThickWidth : 1;
}

void GfxSetColour(int colour) {
  NeedDriver();
  kernel.colour = colour & 0xFF;
}

void GfxSetFill(int pattern, int colour) {
  NeedDriver();
  kernel.fillPattern = pattern;
  kernel.fillColour = colour & 0xFF;
}

void GfxSetTextStyle(int /*font*/, int /*direction*/, int size) {
  NeedDriver();
  kernel.textSize = size < 1 ? 1 : size;
}

void GfxLine(int x1, int y1, int x2, int y2) {
  NeedGraphics();
  StyledLine(x1, y1, x2, y2);
}

void GfxRectangle(int x1, int y1, int x2, int y2) {
  NeedGraphics();
  const auto colour = static_cast<std::uint8_t>(kernel.colour);
  if (kernel.lineThickness == kThickWidth) {
    // Three nested outlines, so the thick corners are full.
    for (Coord grow = -1; grow <= 1; ++grow) {
      ThinRectangle(Coord{x1} - grow, Coord{y1} - grow, Coord{x2} + grow, Coord{y2} + grow, colour);
    }
  } else {
    ThinRectangle(x1, y1, x2, y2, colour);
  }
}

void GfxCircle(int x, int y, int radius) {
  NeedGraphics();
  StyledCircle(x, y, radius);
}

void GfxFilledArc(int x, int y, int startAngle, int endAngle, int radius) {
  NeedGraphics();
  if (radius < 0) return;
  const Coord span = Coord{endAngle} - startAngle;
  if (span >= 360 || span <= -360) {
    FillDisc(x, y, radius);
    StyledCircle(x, y, radius);
    return;
  }
  const int start = ((startAngle % 360) + 360) % 360;
  const int spanDegrees = static_cast<int>(((span % 360) + 360) % 360);
  const std::vector<Point64> points = WedgePoints(x, y, start, spanDegrees, radius);
  FillPolygon(points);
  OutlinePolygon(points);
}

void GfxFillPoly(std::span<const GfxPoint> points) {
  NeedGraphics();
  std::vector<Point64> corners;
  corners.reserve(points.size());
  for (const GfxPoint& point : points) corners.push_back({point.x, point.y});
  FillPolygon(corners);
  OutlinePolygon(corners);
}

void GfxBar(int x1, int y1, int x2, int y2) {
  NeedGraphics();
  FillRectangle(x1, y1, x2, y2);
}

void GfxFloodFill(int x, int y, int border) {
  NeedGraphics();
  const Screen& screen = MutableScreen();
  const Coord width = screen.width;
  const Coord height = screen.height;
  if (x < 0 || y < 0 || x >= width || y >= height) return;
  auto isBorder = [&](Coord px, Coord py) { return RowStart(py)[px] == border; };
  if (isBorder(x, y)) return;

  // Scan-line fill over an explicit stack. A pixel once filled is marked visited, so a fill
  // colour equal to the border, or a pattern, can never make the walk go round in circles.
  std::vector<std::uint8_t>& visited = kernel.floodVisited;
  visited.assign(static_cast<std::size_t>(width * height), 0);
  auto isOpen = [&](Coord px, Coord py) {
    return visited[static_cast<std::size_t>(py * width + px)] == 0 && !isBorder(px, py);
  };
  std::vector<Point64>& stack = kernel.floodStack;
  stack.clear();
  stack.push_back({x, y});
  while (!stack.empty()) {
    const Point64 seed = stack.back();
    stack.pop_back();
    if (!isOpen(seed.x, seed.y)) continue;
    Coord left = seed.x;
    Coord right = seed.x;
    while (left > 0 && isOpen(left - 1, seed.y)) --left;
    while (right < width - 1 && isOpen(right + 1, seed.y)) ++right;
    std::memset(&visited[static_cast<std::size_t>(seed.y * width + left)], 1,
                static_cast<std::size_t>(right - left + 1));
    FillSpan(seed.y, left, right);
    for (Coord row = seed.y - 1; row <= seed.y + 1; row += 2) {
      if (row < 0 || row >= height) continue;
      bool inRun = false;
      for (Coord px = left; px <= right; ++px) {
        const bool open = isOpen(px, row);
        if (open && !inRun) stack.push_back({px, row});
        inRun = open;
      }
    }
  }
}

void GfxText(int x, int y, std::string_view text) {
  NeedGraphics();
  const auto colour = static_cast<std::uint8_t>(kernel.colour);
  const Coord scale = kernel.textSize;
  const Coord cell = 8 * scale;
  const Screen& screen = MutableScreen();
  if (Coord{y} + cell <= 0 || y >= screen.height) return;
  // One cell per character of the UTF-8 text; the font holds ASCII alone.
  Coord cellX = x;
  for (std::size_t at = 0; at < text.size(); cellX += cell) {
    const TextCell textCell = TextCellAt(text, at);
    at += textCell.length;
    if (cellX >= screen.width) break;
    if (cellX + cell <= 0) continue;
    const Glyph8x8& glyph =
        Font8x8Glyph(textCell.character < 0x80 ? static_cast<unsigned char>(textCell.character)
                                               : static_cast<unsigned char>(kMissingGlyph));
    for (Coord row = 0; row < 8; ++row) {
      for (Coord column = 0; column < 8; ++column) {
        if ((glyph[row] & (0x80 >> column)) == 0) continue;
        const Coord px = cellX + column * scale;
        const Coord py = y + row * scale;
        PaintBlock(px, py, px + scale - 1, py + scale - 1, colour);
      }
    }
  }
}

void GfxGetImage(int x1, int y1, int x2, int y2, std::span<std::uint8_t> buffer) {
  NeedGraphics();
  if (buffer.size() < 4) return;
  Coord left = x1, top = y1, right = x2, bottom = y2;
  if (left > right) std::swap(left, right);
  if (top > bottom) std::swap(top, bottom);
  const Coord width = right - left + 1;
  const Coord height = bottom - top + 1;
  const auto widthField = static_cast<std::uint16_t>(width - 1);
  const auto heightField = static_cast<std::uint16_t>(height - 1);
  buffer[0] = static_cast<std::uint8_t>(widthField & 0xFF);
  buffer[1] = static_cast<std::uint8_t>(widthField >> 8);
  buffer[2] = static_cast<std::uint8_t>(heightField & 0xFF);
  buffer[3] = static_cast<std::uint8_t>(heightField >> 8);

  // Rows as far as the buffer holds them; off-screen pixels read 0.
  const Screen& screen = MutableScreen();
  std::uint8_t* out = buffer.data() + 4;
  Coord room = static_cast<Coord>(buffer.size() - 4);
  for (Coord row = 0; row < height && room > 0; ++row) {
    const Coord rowBytes = std::min(width, room);
    std::memset(out, 0, static_cast<std::size_t>(rowBytes));
    const Coord y = top + row;
    if (y >= 0 && y < screen.height) {
      const Coord from = std::max<Coord>(left, 0);
      const Coord to = std::min<Coord>({right, screen.width - 1, left + rowBytes - 1});
      if (from <= to) {
        std::memcpy(out + (from - left), RowStart(y) + from,
                    static_cast<std::size_t>(to - from + 1));
      }
    }
    out += rowBytes;
    room -= rowBytes;
  }
}

void GfxPutImage(int x, int y, std::span<const std::uint8_t> image, int operation) {
  NeedGraphics();
  if (image.size() < 4) return;
  const Coord width = Coord{image[0] | (image[1] << 8)} + 1;
  const Coord declaredHeight = Coord{image[2] | (image[3] << 8)} + 1;
  // A buffer shorter than its header says draws only the whole rows it holds.
  const Coord height = std::min(declaredHeight, static_cast<Coord>((image.size() - 4) / width));
  const Screen& screen = MutableScreen();
  const Coord left = std::max<Coord>(x, 0);
  const Coord right = std::min<Coord>(Coord{x} + width - 1, screen.width - 1);
  const Coord top = std::max<Coord>(y, 0);
  const Coord bottom = std::min<Coord>(Coord{y} + height - 1, screen.height - 1);
  if (left > right || top > bottom) return;
  const auto count = static_cast<std::size_t>(right - left + 1);
  if (operation == PutInvert) {
    for (Coord row = top; row <= bottom; ++row) {
      const std::uint8_t* source = image.data() + 4 + (row - y) * width + (left - x);
      std::uint8_t* target = RowStart(row) + left;
      for (std::size_t i = 0; i < count; ++i)
        target[i] = static_cast<std::uint8_t>(255 - source[i]);
      ClearDirect(row, left, right);
    }
    MutableScreen().NoteChange(static_cast<int>(left), static_cast<int>(top),
                               static_cast<int>(right), static_cast<int>(bottom));
    return;
  }
  // A copy notes only the pixels it changes: an animation's frame put over the one before
  // mostly leaves them as they were, and the host converts only what is noted.
  ChangedArea copied;
  for (Coord row = top; row <= bottom; ++row) {
    const std::uint8_t* source = image.data() + 4 + (row - y) * width + (left - x);
    std::uint8_t* target = RowStart(row) + left;
    if (ClearDirect(row, left, right)) {
      // True-colour pixels gave way: the whole row shows anew, whatever the indices under them.
      std::memcpy(target, source, count);
      copied.Add(static_cast<int>(left), static_cast<int>(row), static_cast<int>(right),
                 static_cast<int>(row));
      continue;
    }
    const std::optional<std::pair<std::size_t, std::size_t>> differ =
        DifferingSpan(source, target, count);
    if (!differ) continue;
    std::memcpy(target + differ->first, source + differ->first, differ->second - differ->first + 1);
    copied.Add(static_cast<int>(left + differ->first), static_cast<int>(row),
               static_cast<int>(left + differ->second), static_cast<int>(row));
  }
  const ScreenRect& area = copied.Area();
  if (area.Empty()) {
    // Nothing to convert, yet the picture is counted as drawn.
    ++MutableScreen().changeCount;
  } else {
    MutableScreen().NoteChange(area.left, area.top, area.right, area.bottom);
  }
}

void GfxPutScaledImage(int x, int y, std::span<const std::uint8_t> image, int scale,
                       int operation) {
  GfxPutImage(x, y, image, operation);
  if (image.size() < 4 || scale < 1) return;
  const int width = (image[0] | (image[1] << 8)) + 1;
  const int height = (image[2] | (image[3] << 8)) + 1;
  Screen& screen = MutableScreen();
  // Only a picture wholly on the screen, whole blocks and all.
  if (x < 0 || y < 0 || std::int64_t{x} + width > screen.width ||
      std::int64_t{y} + height > screen.height || width % scale != 0 || height % scale != 0 ||
      image.size() < GfxImageBytes(width, height)) {
    return;
  }
  screen.scaled = {x, y, width / scale, height / scale, scale};
}

void GfxPutTrueColourImage(int x, int y, int width, int height,
                           std::span<const std::uint32_t> image, int operation) {
  NeedGraphics();
  if (width <= 0 || height <= 0) return;
  const Coord rows = std::min(Coord{height}, static_cast<Coord>(image.size() / width));
  Screen& screen = MutableScreen();
  const Coord left = std::max<Coord>(x, 0);
  const Coord right = std::min<Coord>(Coord{x} + width - 1, screen.width - 1);
  const Coord top = std::max<Coord>(y, 0);
  const Coord bottom = std::min<Coord>(Coord{y} + rows - 1, screen.height - 1);
  if (left > right || top > bottom) return;
  if (screen.direct.empty()) screen.direct.assign(screen.pixels.size(), 0);
  // The channels' complement is the word's, the mark set again.
  const std::uint32_t flip = operation == PutInvert ? 0x00FFFFFFu : 0u;
  // As with indexed images, only the pixels that change are noted.
  ChangedArea changed;
  const auto count = static_cast<std::size_t>(right - left + 1);
  std::vector<std::uint32_t>& words = kernel.trueColourRow;
  words.resize(count);
  for (Coord row = top; row <= bottom; ++row) {
    // Each row in the screen's form first, then compared and copied as bytes, as indexed rows.
    const std::uint32_t* source = image.data() + (row - y) * width + (left - x);
    for (std::size_t i = 0; i < count; ++i) {
      words[i] = kDirectMark | ((source[i] ^ flip) & 0x00FFFFFFu);
    }
    std::uint32_t* target =
        screen.direct.data() + static_cast<std::size_t>(row) * screen.width + left;
    const std::optional<std::pair<std::size_t, std::size_t>> differ =
        DifferingSpan(reinterpret_cast<const std::uint8_t*>(words.data()),
                      reinterpret_cast<const std::uint8_t*>(target), count * 4);
    if (!differ) continue;
    const std::size_t first = differ->first / 4;
    const std::size_t last = differ->second / 4;
    std::memcpy(target + first, words.data() + first, (last - first + 1) * 4);
    std::memset(RowStart(row) + left + first, 0, last - first + 1);
    changed.Add(static_cast<int>(left + first), static_cast<int>(row),
                static_cast<int>(left + last), static_cast<int>(row));
  }
  const ScreenRect& area = changed.Area();
  if (area.Empty()) {
    ++screen.changeCount;
  } else {
    screen.NoteChange(area.left, area.top, area.right, area.bottom);
  }
}

void GfxSetPaletteEntry(int index, int red, int green, int blue) {
  NeedGraphics();
  if (index < 0 || index > 255) return;
  VgaWriteRegister(static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(red),
                   static_cast<std::uint8_t>(green), static_cast<std::uint8_t>(blue));
}

void VgaWriteRegister(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
  const Rgb colour{static_cast<std::uint8_t>(red & 63), static_cast<std::uint8_t>(green & 63),
                   static_cast<std::uint8_t>(blue & 63)};
  if (kernel.screen.registers[index] == colour) return;
  kernel.screen.registers[index] = colour;
  // No pixel changes, but what the pixels of that colour show does: the host finds them.
  ++kernel.screen.changeCount;
}

void VgaReadRegisters(std::array<Rgb, 256>& registers) {
  registers = kernel.screen.registers;
}

void GfxResetKernel() {
  ResetKernelState();
}

}  // namespace quelmo

// The plain backdrop and the bevelled box the television builds on.
#include "backdrop/backdrop.h"

#include <array>

#include "backdrop/backdrop_colours.h"
#include "display/graphics.h"
#include "display/palette_registers.h"

namespace quelmo {

using namespace backdrop_colours;

void PaintPlainBackdrop(std::int16_t& x, std::int16_t& y, std::string_view /*name*/) {
  GfxSetPaletteEntry(kBackgroundColour, kBackgroundGrey, kBackgroundGrey, kBackgroundGrey);
  GfxSetFill(kFillSolid, kBackgroundColour);
  GfxBar(0, 0, GfxMaxX(), GfxMaxY());
  // The animation's palette must never repaint the background.
  ProtectedColours.set(kBackgroundColour);
  x = 170;
  y = 150;
}

void DrawBevelBox(int x, int y, int width, int height, bool raised) {
  const int right = x + width;
  const int bottom = y + height;

  GfxSetFill(kFillSolid, kFaceColour);
  GfxBar(x, y, right, bottom);
  // Outlining every edge in the face colour blends the bevel's diagonals into the face.
  GfxSetLine(kLineSolid, 0, 1);
  GfxSetColour(kFaceColour);

  GfxSetFill(kFillSolid, raised ? kLightColour : kDarkColour);
  const std::array<GfxPoint, 4> top{
      {{x - 1, y - 1}, {right + 1, y - 1}, {right - 2, y + 2}, {x + 2, y + 2}}};
  GfxFillPoly(top);
  const std::array<GfxPoint, 4> left{
      {{x - 1, y - 1}, {x - 1, bottom + 1}, {x + 2, bottom - 2}, {x + 2, y + 2}}};
  GfxFillPoly(left);

  GfxSetFill(kFillSolid, raised ? kDarkColour : kLightColour);
  const std::array<GfxPoint, 4> lower{
      {{x - 1, bottom + 1}, {x + 2, bottom - 2}, {right - 2, bottom - 2}, {right + 1, bottom + 1}}};
  GfxFillPoly(lower);
  const std::array<GfxPoint, 4> rightEdge{
      {{right + 1, y - 1}, {right - 2, y + 2}, {right - 2, bottom - 2}, {right + 1, bottom + 1}}};
  GfxFillPoly(rightEdge);
}

}  // namespace quelmo

// The television backdrop of INTV: a cabinet in perspective with a sunk screen, a keypad, a name
// plate, a speaker grille and an antenna. Every step draws over the ones before it, so the order
// of the calls is part of the picture.
#include <array>
#include <string>

#include "backdrop/backdrop.h"
#include "backdrop/backdrop_colours.h"
#include "display/graphics.h"
#include "display/palette_registers.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

using namespace backdrop_colours;

constexpr int kKeyWidth = 25;
constexpr int kKeyHeight = 18;
constexpr std::size_t kNamePlateCharacters = 8;

void SetBackdropColours() {
  for (int index = kUnusedGrey; index <= kBackgroundColour; ++index) ProtectedColours.set(index);
  for (int index = kUnusedGrey; index <= kFaceColour; ++index) {
    const int grey = 60 - 10 * (index - kUnusedGrey);
    GfxSetPaletteEntry(index, grey, grey, grey);
  }
  GfxSetPaletteEntry(kLabelColour, 63, 10, 0);
  GfxSetPaletteEntry(kCabinetColour, 11, 2, 0);
}

void DrawCabinet() {
  GfxSetLine(kLineSolid, 0, 3);
  GfxSetColour(kDarkColour);
  GfxSetFill(kFillSolid, kCabinetColour);
  GfxRectangle(88, 124, 540, 360);
  GfxBar(90, 126, 538, 358);

  struct Segment {
    int x1, y1, x2, y2;
  };
  static constexpr std::array<Segment, 11> kOutline{{
      {88, 124, 162, 72},    // top face, left edge
      {162, 72, 582, 72},    // top face, back edge
      {582, 72, 540, 124},   // top face, right edge
      {582, 72, 582, 290},   // right side, back edge
      {582, 290, 540, 360},  // right side, bottom edge
      {540, 360, 555, 380},  // plinth, front right corner
      {555, 380, 605, 296},  // plinth side, outer edge
      {605, 296, 582, 290},  // plinth side, back edge
      {555, 380, 68, 380},   // plinth front, bottom edge
      {68, 380, 88, 360},    // plinth front, left edge
      {68, 380, 88, 352},
  }};
  for (const Segment& segment : kOutline) {
    GfxLine(segment.x1, segment.y1, segment.x2, segment.y2);
  }

  GfxFloodFill(100, 118, kDarkColour);  // top face
  GfxSetFill(kFillSolid, kCabinetColour);
  GfxFloodFill(75, 375, kDarkColour);   // plinth front
  GfxFloodFill(600, 299, kDarkColour);  // plinth side
  GfxFloodFill(545, 130, kDarkColour);  // cabinet's right side
}

void DrawKey(int x, int y, int height, char digit) {
  DrawBevelBox(x, y, kKeyWidth, height, true);
  GfxSetColour(kLabelColour);
  GfxText(x + 9, y + 6, std::string(1, digit));
}

void DrawKeypad() {
  for (int key = 1; key <= 9; ++key) {
    // The 0 key sits below key 8 and is drawn just before it.
    if (key == 8) DrawKey(472, 234, kKeyHeight - 1, '0');
    const int column = (key - 1) % 3;
    const int row = (key - 1) / 3;
    DrawKey(444 + 28 * column, 170 + 21 * row, kKeyHeight, static_cast<char>('0' + key));
  }
}

void DrawNamePlate(std::string_view name) {
  GfxSetColour(kLabelColour);
  GfxSetTextStyle(0, 0, 0);
  const std::string_view part = TvNamePart(name);
  const int offset = static_cast<int>((kNamePlateCharacters - TextCellCount(part)) / 2) * 8;
  DrawBevelBox(447, 141, 74, 20, false);
  GfxSetColour(kLabelColour);
  GfxText(453 + offset, 147, part);
}

void DrawSpeakerGrille() {
  GfxSetLine(kLineSolid, 0, 1);
  GfxSetColour(kLightColour);
  GfxRectangle(440, 280, 526, 344);
  GfxSetFill(kFillCrossHatch, kGrilleColour);
  GfxBar(442, 282, 524, 342);
}

void DrawAntennaBase() {
  GfxSetFill(kFillSolid, kFaceColour);
  static constexpr std::array<GfxPoint, 4> kFront{{{265, 108}, {278, 98}, {387, 98}, {401, 108}}};
  static constexpr std::array<GfxPoint, 4> kTop{{{278, 97}, {297, 86}, {406, 86}, {387, 97}}};
  static constexpr std::array<GfxPoint, 4> kSide{{{406, 86}, {415, 93}, {401, 108}, {388, 98}}};
  GfxFillPoly(kFront);
  GfxFillPoly(kTop);
  GfxFillPoly(kSide);
}

void DrawAntenna() {
  GfxSetColour(kLightColour);
  GfxSetLine(kLineSolid, 0, 3);
  GfxSetFill(kFillSolid, kLightColour);
  GfxCircle(345, 60, 30);
  GfxCircle(345, 68, 25);
  GfxCircle(345, 75, 15);
  GfxLine(355, 90, 440, 30);
  GfxFilledArc(440, 30, 0, 360, 4);
  GfxLine(333, 90, 240, 30);
  GfxFilledArc(240, 30, 0, 360, 4);
}

}  // namespace

std::string_view TvNamePart(std::string_view name) {
  // A name cut to fit begins with the cut mark, which is no part of the file's own name.
  if (name.starts_with(kTextCutMark)) name.remove_prefix(kTextCutMark.size());
  const std::size_t separator = name.find_last_of("\\:/");
  std::string_view part = separator == std::string_view::npos ? name : name.substr(separator + 1);
  part = part.substr(0, part.find('.'));
  return FirstTextCells(part, kNamePlateCharacters);
}

void PaintTvBackdrop(std::int16_t& x, std::int16_t& y, std::string_view name) {
  PaintPlainBackdrop(x, y, name);
  SetBackdropColours();
  DrawCabinet();
  DrawBevelBox(99, 140, 329, 209, false);  // the sunk surround of the screen
  x = kTvScreenX;
  y = kTvScreenY;
  DrawKeypad();
  DrawNamePlate(name);
  DrawSpeakerGrille();
  // A thin light outline over the thick dark one of the cabinet's front.
  GfxRectangle(88, 124, 540, 360);
  DrawAntennaBase();
  DrawAntenna();
}

}  // namespace quelmo

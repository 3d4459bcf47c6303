#include "app/usage.h"

#include <string_view>

#include "display/console.h"
#include "play/effect_set.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

constexpr int kKeepColour = -1;

struct UsageRow {
  int colour;  // set before the text; kKeepColour keeps the colour of the row before
  std::string_view text;
  bool lineEnd;
};

constexpr int kGreen = 2, kLightGrey = 7, kLightBlue = 9, kLightGreen = 10, kYellow = 14,
              kWhite = 15;

// The rows above the effects' list, ...
constexpr UsageRow kRowsBeforeEffects[] = {
    {kLightBlue + kConsoleBlink, "           ** QUELMO ** ", false},
    {kYellow + kConsoleBlink, "Ver 1A", false},
    {kYellow, " Special effects FLI Player", true},
    {kWhite, "           Written by the Quelmo developers,", false},
    {kYellow, " free to play and share", true},
    {kWhite, "", true},
    {kKeepColour, "Usage: ", false},
    {kLightBlue, "Quelmo ", false},
    {kWhite, "Filename.FLI", false},
    {kYellow, " effect1 effect2 effect3 etc.", true},
    {kGreen, "", true},
    {kKeepColour, "Valid effects are:   ", false},
};
// ... the effects' keywords below each other, the first in this colour, ...
constexpr int kEffectsColour = kLightGreen;
constexpr std::string_view kEffectIndent = "                     ";
// ... and the rows below.
constexpr UsageRow kRowsAfterEffects[] = {
    {kKeepColour, "", true},
    {kLightGrey, "           <Controls while Playing are>", true},
    {kWhite, "           -----------------------------", true},
    {kKeepColour, " SPACEBAR - Toggle between FullScreen and Window", false},
    {kKeepColour, " (Only VESA SuperVGA's)", true},
    {kKeepColour, "", true},
    {kKeepColour, " UP and DOWN Arrows - Change Play Speed", true},
    {kKeepColour, "       M and + Keys - Maximize Play Speed", true},
    {kKeepColour, "              P Key - Pause play", true},
    {kKeepColour, "            ESC Key - End play", true},
    {kKeepColour, "", true},
    {kKeepColour, " Further Information in --->", false},
    {kLightBlue + kConsoleBlink, " Quelmo.DOC", true},
};

}  // namespace

void ShowUsage() {
  // The screen's colours were made for a black background: set it before clearing, so a light
  // terminal shows them as they were meant. The terminal's own colours return at exit.
  ConsoleSetBackground(kConsoleBlack);
  ConsoleClear();
  const auto writeRow = [](const UsageRow& row) {
    if (row.colour != kKeepColour) ConsoleSetColour(row.colour);
    if (row.lineEnd) {
      ConsoleWriteLine(row.text);
    } else {
      ConsoleWrite(row.text);
    }
  };
  for (const UsageRow& row : kRowsBeforeEffects) writeRow(row);
  ConsoleSetColour(kEffectsColour);
  for (const EffectKeyword& name : kEffectKeywords) {
    if (name.effect != kEffectKeywords.front().effect) ConsoleWrite(kEffectIndent);
    ConsoleWriteLine(name.keyword);
  }
  for (const UsageRow& row : kRowsAfterEffects) writeRow(row);
  ConsoleSetColour(kLightGrey);
  Halt(0);
}

}  // namespace quelmo

#include "app/usage.h"

#include <string_view>

#include "display/console.h"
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

constexpr UsageRow kUsageRows[] = {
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
    {kLightGreen, "FULLSCREEN", true},
    {kKeepColour, "                     PIXELLATE", true},
    {kKeepColour, "                     FLOATER", true},
    {kKeepColour, "                     GHOSTLY", true},
    {kKeepColour, "                     NEGATIVE", true},
    {kKeepColour, "                     FLASHING", true},
    {kKeepColour, "                     INTV", true},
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

void ShowUsage(ExitCode exitCode) {
  ConsoleDirectVideo = false;
  // The screen's colours were made for a black background: set it before clearing, so a light
  // terminal shows them as they were meant. The terminal's own colours return at exit.
  ConsoleSetBackground(kConsoleBlack);
  ConsoleClear();
  for (const UsageRow& row : kUsageRows) {
    if (row.colour != kKeepColour) ConsoleSetColour(row.colour);
    if (row.lineEnd) {
      ConsoleWriteLine(row.text);
    } else {
      ConsoleWrite(row.text);
    }
  }
  ConsoleSetColour(kLightGrey);
  Halt(exitCode);
}

}  // namespace quelmo

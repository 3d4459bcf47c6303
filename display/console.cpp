#include "display/console.h"

#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <string_view>

#include "runtime/text_cells.h"

namespace quelmo {

namespace {
std::ostream* output = &std::cout;
bool writeEscapes =
    ConsoleWantsEscapes(isatty(STDOUT_FILENO) != 0, std::getenv("NO_COLOR"), std::getenv("TERM"));
int currentColour = 7;
int background = kConsoleNoBackground;
bool coloursChanged = false;

// ANSI colour codes for the 16 PC text colours, in PC order; a background is the foreground's
// code plus 10 (the eight dark colours only).
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};
constexpr int kAnsiBackgroundOffset = 10;
}  // namespace

bool ConsoleWantsEscapes(bool isTerminal, const char* noColor, const char* term) {
  return isTerminal && noColor == nullptr && (term == nullptr || std::string_view(term) != "dumb");
}

// Text reaches the terminal only here; the console's own escape sequences are written apart.
void ConsoleWrite(std::string_view text) {
  *output << TerminalSafeText(text);
}

void ConsoleWriteLine(std::string_view text) {
  *output << TerminalSafeText(text) << '\n';
  output->flush();
}

void ConsoleClear() {
  if (writeEscapes) *output << "\x1b[2J\x1b[H";
}

void ConsoleSetColour(int colour) {
  currentColour = colour;
  if (!writeEscapes) return;
  // Blinking, the foreground and any chosen background, and nothing else: a reset would also
  // drop the terminal's background.
  const bool blink = (colour & kConsoleBlink) != 0;
  *output << "\x1b[" << (blink ? "5;" : "25;") << kAnsiForeground[colour & 15];
  if (background != kConsoleNoBackground) {
    *output << ';' << kAnsiForeground[background & 7] + kAnsiBackgroundOffset;
  }
  *output << 'm';
  coloursChanged = true;
}

int ConsoleColour() {
  return currentColour;
}

void ConsoleSetBackground(int colour) {
  background = colour;
  if (!writeEscapes) return;
  *output << "\x1b[" << kAnsiForeground[colour & 7] + kAnsiBackgroundOffset << 'm';
  coloursChanged = true;
}

void ConsoleSetOutput(std::ostream& out, bool isTerminal) {
  output = &out;
  writeEscapes = isTerminal;
  currentColour = 7;
  background = kConsoleNoBackground;
  coloursChanged = false;
}

void ConsoleRestore() {
  if (writeEscapes && coloursChanged) *output << "\x1b[0m";
  coloursChanged = false;
  background = kConsoleNoBackground;
  output->flush();
}

}  // namespace quelmo

#include "display/console.h"

#include <unistd.h>

#include <iostream>

namespace quelmo {

bool ConsoleDirectVideo = true;

namespace {
std::ostream* output = &std::cout;
bool outputIsTerminal = isatty(STDOUT_FILENO) != 0;
int currentColour = 7;
bool coloursChanged = false;

// ANSI colour codes for the 16 PC text colours, in PC order.
constexpr int kAnsiForeground[16] = {30, 34, 32, 36, 31, 35, 33, 37,
                                     90, 94, 92, 96, 91, 95, 93, 97};
}  // namespace

void ConsoleWrite(std::string_view text) {
  *output << text;
}

void ConsoleWriteLine(std::string_view text) {
  *output << text << '\n';
  output->flush();
}

void ConsoleClear() {
  if (outputIsTerminal) *output << "\x1b[2J\x1b[H";
}

void ConsoleSetColour(int colour) {
  currentColour = colour;
  if (!outputIsTerminal) return;
  bool blink = (colour & kConsoleBlink) != 0;
  *output << "\x1b[0;" << (blink ? "5;" : "") << kAnsiForeground[colour & 15] << 'm';
  coloursChanged = true;
}

int ConsoleColour() {
  return currentColour;
}

void ConsoleSetOutput(std::ostream& out, bool isTerminal) {
  output = &out;
  outputIsTerminal = isTerminal;
  currentColour = 7;
  coloursChanged = false;
}

void ConsoleRestore() {
  if (outputIsTerminal && coloursChanged) *output << "\x1b[0m";
  coloursChanged = false;
  output->flush();
}

}  // namespace quelmo

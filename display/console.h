// The text console: standard output, with colours when it is a terminal.
#pragma once

#include <iosfwd>
#include <string_view>

namespace quelmo {

// Text colours of the 16-colour text palette; 128 added makes the text blink.
inline constexpr int kConsoleBlink = 128;

// A setting of the original console (write straight to video memory); it has no effect here.
extern bool ConsoleDirectVideo;

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// Clears the screen and homes the cursor (only on a terminal).
void ConsoleClear();
// Sets the colour of the text written afterwards (only on a terminal).
void ConsoleSetColour(int colour);
// The colour last set (7 at start).
int ConsoleColour();

// Where the console writes, and whether that is a terminal (escape sequences are written only to
// a terminal). Standard output by default; tests hand in a string stream.
void ConsoleSetOutput(std::ostream& out, bool isTerminal);
// Puts the terminal's colours back as they were (a no-op unless colours were set on a terminal).
void ConsoleRestore();

}  // namespace quelmo

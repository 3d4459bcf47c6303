// The text console: standard output, with colours when it is a terminal that takes them.
#pragma once

#include <iosfwd>
#include <string_view>

namespace quelmo {

// Text colours of the 16-colour text palette; 128 added makes the text blink.
inline constexpr int kConsoleBlink = 128;
inline constexpr int kConsoleBlack = 0;
// The background before ConsoleSetBackground: the terminal's own.
inline constexpr int kConsoleNoBackground = -1;

// Writes `text` with its control characters shown as \xHH (see TerminalSafeText).
void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// Clears the screen in the current background and homes the cursor (only on a terminal).
void ConsoleClear();
// Sets the colour of the text written afterwards (only on a terminal); a background chosen with
// ConsoleSetBackground is set again with it.
void ConsoleSetColour(int colour);
// The colour last set (7 at start).
int ConsoleColour();
// Sets the background (0 to 7) for the text and clearing that follow (only on a terminal).
void ConsoleSetBackground(int colour);

// Whether the console writes escape sequences: only to a terminal, and neither when NO_COLOR is
// set (whatever its value) nor when TERM is "dumb". `noColor` and `term` are the variables'
// values, null when unset.
bool ConsoleWantsEscapes(bool isTerminal, const char* noColor, const char* term);

// Where the console writes, and whether it writes escape sequences there. Standard output by
// default (escape sequences as ConsoleWantsEscapes decides); tests hand in a string stream.
void ConsoleSetOutput(std::ostream& out, bool isTerminal);
// Puts the terminal's own colours back (a no-op unless colours were set on a terminal).
void ConsoleRestore();

}  // namespace quelmo

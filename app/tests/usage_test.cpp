#include "app/usage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "display/console.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"

namespace quelmo {
namespace {

constexpr const char* kExpectedScreen =
    "           ** QUELMO ** Ver 1A Special effects FLI Player\n"
    "           Written by the Quelmo developers, free to play and share\n"
    "\n"
    "Usage: Quelmo Filename.FLI effect1 effect2 effect3 etc.\n"
    "\n"
    "Valid effects are:   FULLSCREEN\n"
    "                     PIXELLATE\n"
    "                     FLOATER\n"
    "                     GHOSTLY\n"
    "                     NEGATIVE\n"
    "                     FLASHING\n"
    "                     INTV\n"
    "\n"
    "           <Controls while Playing are>\n"
    "           -----------------------------\n"
    " SPACEBAR - Toggle between FullScreen and Window (Only VESA SuperVGA's)\n"
    "\n"
    " UP and DOWN Arrows - Change Play Speed\n"
    "       M and + Keys - Maximize Play Speed\n"
    "              P Key - Pause play\n"
    "            ESC Key - End play\n"
    "\n"
    " Further Information in ---> Quelmo.DOC\n";

int RunShowUsage() {
  try {
    ShowUsage();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  ADD_FAILURE() << "ShowUsage returned";
  return -1;
}

TEST(ShowUsage, PlainTextWhenNotATerminal) {
  testing::ConsoleCapture console(/*isTerminal=*/false);
  EXPECT_EQ(RunShowUsage(), 0);
  EXPECT_EQ(console.Text(), kExpectedScreen);
  EXPECT_EQ(ConsoleColour(), 7);
}

TEST(ShowUsage, FitsTwentyFiveLinesOfEightyColumns) {
  std::istringstream lines(kExpectedScreen);
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
  EXPECT_EQ(count, 23);
}

TEST(ShowUsage, ColoursAndBlinkingOnATerminal) {
  testing::ConsoleCapture console(/*isTerminal=*/true);
  EXPECT_EQ(RunShowUsage(), 0);
  const std::string text = console.Text();
  // Cleared first, then the blinking light blue title, the blinking yellow version, the rest
  // steady.
  EXPECT_EQ(
      text.rfind(
          "\x1b[2J\x1b[H\x1b[0;5;94m           ** QUELMO ** \x1b[0;5;93mVer 1A\x1b[0;93m Special",
          0),
      0u);
  EXPECT_NE(text.find("\x1b[0;5;94m Quelmo.DOC\n"), std::string::npos);
  EXPECT_NE(text.find("\x1b[0;92mFULLSCREEN\n"), std::string::npos);
  // Exactly three blinking texts, and the colour ends at light grey.
  int blinking = 0;
  for (std::size_t at = text.find("\x1b[0;5;"); at != std::string::npos;
       at = text.find("\x1b[0;5;", at + 1))
    ++blinking;
  EXPECT_EQ(blinking, 3);
  EXPECT_TRUE(text.ends_with("Quelmo.DOC\n\x1b[0;37m"));
  EXPECT_EQ(ConsoleColour(), 7);
}

}  // namespace
}  // namespace quelmo

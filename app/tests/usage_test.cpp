/*
 * Tests ShowUsage, which writes the usage screen and then stops the program, and
 * ConsoleWantsEscapes, which decides whether colours are written. Each ShowUsage run goes through
 * StopCodeOf, with a ConsoleCapture that says whether the console is a terminal. Off a terminal,
 * the captured text alone must equal kExpectedScreen and fit 80 columns. On one, escape sequences
 * must set a black background, three blinking texts and their colours, and end at light grey, with
 * the reset written only by ConsoleRestore.
 */
#include "app/usage.h"

#include <gtest/gtest.h>

#include <sstream>

#include "display/console.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"
#include "testing/stop_code.h"

namespace quelmo {
namespace {

// Twenty-three lines. ShowUsage writes several of them in pieces with colour changes between, but
// off a terminal only the joined text reaches the capture.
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

// ShowUsage ends in Halt and is not meant to return; a return leaves StopCodeOf without a code,
// which fails the test and gives -1.
int RunShowUsage() {
  const std::optional<int> code = testing::StopCodeOf([] { ShowUsage(); });
  if (!code) ADD_FAILURE() << "ShowUsage returned";
  return code.value_or(-1);
}

TEST(ShowUsage, PlainTextWhenNotATerminal) {
  testing::ConsoleCapture console(/*isTerminal=*/false);
  EXPECT_EQ(RunShowUsage(), 0);
  EXPECT_EQ(console.Text(), kExpectedScreen);
  // Light grey, 7, is the colour ShowUsage sets last, just before Halt(0).
  EXPECT_EQ(ConsoleColour(), 7);
}

TEST(ShowUsage, FitsTwentyFiveLinesOfEightyColumns) {
  testing::ConsoleCapture console(/*isTerminal=*/false);
  ASSERT_EQ(RunShowUsage(), 0);
  std::istringstream lines(console.Text());
  int count = 0;
  for (std::string line; std::getline(lines, line); ++count) EXPECT_LE(line.size(), 80u) << line;
  // The count includes blank lines; 23 leaves room within a 25-line screen.
  EXPECT_EQ(count, 23);
}

TEST(ShowUsage, ColoursAndBlinkingOnABlackBackgroundOnATerminal) {
  testing::ConsoleCapture console(/*isTerminal=*/true);
  EXPECT_EQ(RunShowUsage(), 0);
  const std::string text = console.Text();
  // A black background before clearing, then the blinking light blue title, the blinking yellow
  // version, the rest steady; every colour carries the black background along.
  EXPECT_EQ(text.rfind("\x1b[40m\x1b[2J\x1b[H\x1b[5;94;40m           ** QUELMO ** "
                       "\x1b[5;93;40mVer 1A\x1b[25;93;40m Special",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("\x1b[5;94;40m Quelmo.DOC\n"), std::string::npos);
  EXPECT_NE(text.find("\x1b[25;92;40mFULLSCREEN\n"), std::string::npos);
  // Exactly three blinking texts; no full reset that would drop the background; the colour
  // ends at light grey.
  int blinking = 0;
  // Counts the blink-on colour sequences; ShowUsage has three blinking rows: the title, Ver 1A and
  // Quelmo.DOC.
  for (std::size_t at = text.find("\x1b[5;"); at != std::string::npos;
       at = text.find("\x1b[5;", at + 1))
    ++blinking;
  EXPECT_EQ(blinking, 3);
  // No sequence starting with 0 may appear before ConsoleRestore, since a full reset would also
  // drop the black background.
  EXPECT_EQ(text.find("\x1b[0"), std::string::npos);
  EXPECT_TRUE(text.ends_with("Quelmo.DOC\n\x1b[25;37;40m"));
  EXPECT_EQ(ConsoleColour(), 7);
  // The terminal's own colours come back at the end.
  ConsoleRestore();
  // ConsoleRestore appends the reset after the last colour.
  EXPECT_TRUE(console.Text().ends_with("\x1b[25;37;40m\x1b[0m"));
}

struct EscapesCase {
  const char* name;
  bool isTerminal;
  const char* noColor;
  const char* term;
  bool escapes;
};
void PrintTo(const EscapesCase& c, std::ostream* os) {
  *os << c.name;
}

class ConsoleEscapesTest : public ::testing::TestWithParam<EscapesCase> {};

TEST_P(ConsoleEscapesTest, OnlyOnATerminalThatTakesColours) {
  const EscapesCase& c = GetParam();
  EXPECT_EQ(ConsoleWantsEscapes(c.isTerminal, c.noColor, c.term), c.escapes);
}

// NO_COLOR turns escapes off whenever it is set, even to an empty string. Only a TERM of exactly
// dumb turns them off, so dumber and an unset TERM keep them, and a console that is not a terminal
// never gets them.
INSTANTIATE_TEST_SUITE_P(
    Environments, ConsoleEscapesTest,
    ::testing::Values(EscapesCase{"Terminal", true, nullptr, "xterm-256color", true},
                      EscapesCase{"TerminalWithoutTerm", true, nullptr, nullptr, true},
                      EscapesCase{"NotATerminal", false, nullptr, "xterm", false},
                      EscapesCase{"NoColor", true, "1", "xterm", false},
                      EscapesCase{"NoColorEmpty", true, "", "xterm", false},
                      EscapesCase{"DumbTerminal", true, nullptr, "dumb", false},
                      EscapesCase{"DumbLookalike", true, nullptr, "dumber", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmo

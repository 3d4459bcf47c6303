/*
 * Tests HelpText as a whole. Every line must be printable ASCII of at most eighty columns, and the
 * text must end in a newline. Every name and alias in PlayerOptionTable must appear at the start
 * of an indented line, along with the first line of its help. The fixed options, each effect
 * keyword and other spelling, each exit code, the playing keys and the manual page must all be
 * named.
 */
#include "app/help.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "app/command_line.h"
#include "play/effect_set.h"
#include "runtime/exit_code.h"

namespace quelmo {
namespace {

TEST(HelpText, PlainLinesOfAtMostEightyColumns) {
  const std::string text = HelpText();
  std::istringstream lines(text);
  // getline drops the newline, so the 80 columns are counted without it; a tab or any byte outside
  // space to tilde fails the range check.
  for (std::string line; std::getline(lines, line);) {
    EXPECT_LE(line.size(), 80u) << line;
    for (char c : line) EXPECT_TRUE(c >= ' ' && c <= '~') << "not plain text: " << line;
  }
  EXPECT_TRUE(text.ends_with('\n'));
}

// Every option the parser reads is on a line of its own at the start, with its help beside it.
TEST(HelpText, ShowsEveryOptionOfTheTable) {
  const std::string text = HelpText();
  for (const PlayerOptionRow& option : PlayerOptionTable()) {
    // Rows without an alias have an empty one, which is skipped.
    for (const std::string_view name : {option.name, option.alias}) {
      if (name.empty()) continue;
      bool shown = false;
      for (const PlayerOptionHelp& help : option.help) {
        // Only help entries whose shown form contains this name and that have text take part.
        if (help.shown.find(name) == std::string_view::npos || help.text.empty()) continue;
        // Only the help's first line is looked for; with no newline, find gives npos and substr
        // keeps the whole text.
        const std::string firstLine(help.text.substr(0, help.text.find('\n')));
        // The shown form must open a line after two spaces and be followed by a space.
        shown = shown || text.find("\n  " + std::string(help.shown) + " ") != std::string::npos;
        EXPECT_NE(text.find(firstLine), std::string::npos) << firstLine;
      }
      EXPECT_TRUE(shown) << name;
    }
  }
}

TEST(HelpText, NamesEveryOptionEffectAndExitCodeAndTheManual) {
  const std::string text = HelpText();
  for (const char* option :
       {"--delay=MS", "--delay MS", "--delay=file", "-h", "--help", "--version", "\"--\""}) {
    EXPECT_NE(text.find(option), std::string::npos) << option;
  }
  for (const EffectKeyword& effect : kEffectKeywords) {
    // Each keyword starts an indented line; another spelling, when there is one, follows a comma
    // and a space.
    EXPECT_NE(text.find("\n  " + std::string(effect.keyword)), std::string::npos) << effect.keyword;
    if (!effect.otherSpelling.empty()) {
      EXPECT_NE(text.find(", " + std::string(effect.otherSpelling)), std::string::npos);
    }
  }
  for (const ExitCodeMeaning& exit : kExitCodeMeanings) {
    // Each code is looked for as an indented number followed by a space, so a code of 1 is not
    // matched inside 10.
    EXPECT_NE(text.find("\n  " + std::to_string(exit.code) + " "), std::string::npos) << exit.code;
  }
  EXPECT_NE(text.find("128+N"), std::string::npos);
  EXPECT_NE(text.find("man quelmo"), std::string::npos);
  for (const char* key : {"ESC", "SPACE", "UP, DOWN", "P ", "M, +"}) {
    EXPECT_NE(text.find("\n  " + std::string(key)), std::string::npos) << key;
  }
}

}  // namespace
}  // namespace quelmo

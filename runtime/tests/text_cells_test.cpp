/*
 * Checks the text-cell functions against known texts. A table of cases runs each text through
 * TextCellCount, FirstTextCells and KeepTextEnd, and it checks that a cut end never takes more
 * than five cells. Separate tests cover decoding in TextCellAt, widths no wider than the cut mark,
 * and the escaping done by TerminalSafeText. Malformed UTF-8 is included throughout: each byte
 * that starts no well-formed sequence counts as one cell.
 */
#include "runtime/text_cells.h"

#include <gtest/gtest.h>

#include <string>

namespace quelmo {
namespace {

// One row of the table: the expected cell count, the first three cells, and what a five-cell
// KeepTextEnd leaves.
struct CellCase {
  const char* name;
  std::string text;
  std::size_t cells;
  std::string firstThree;  // FirstTextCells(text, 3)
  std::string lastFive;    // KeepTextEnd(text, 5)
};
// Googletest prints a failing parameter through PrintTo. Printing only the name keeps the raw
// bytes of the malformed cases out of the report.
void PrintTo(const CellCase& c, std::ostream* os) {
  *os << c.name;
}

class TextCellsTest : public ::testing::TestWithParam<CellCase> {};

TEST_P(TextCellsTest, CountsAndCutsWholeCharacters) {
  const CellCase& c = GetParam();
  EXPECT_EQ(TextCellCount(c.text), c.cells);
  EXPECT_EQ(FirstTextCells(c.text, 3), c.firstThree);
  EXPECT_EQ(KeepTextEnd(c.text, 5), c.lastFive);
  // For example, the 13-cell "/DIR/ANIM.FLI" ends as "...LI", which is exactly five cells.
  EXPECT_EQ(TextCellCount(KeepTextEnd(c.text, 5)), std::min<std::size_t>(c.cells, 5));
}

// Each case's name becomes its test name through the lambda at the end.
INSTANTIATE_TEST_SUITE_P(
    Texts, TextCellsTest,
    ::testing::Values(
        CellCase{"Empty", "", 0, "", ""}, CellCase{"AsciiThatFits", "ANIM", 4, "ANI", "ANIM"},
        CellCase{"AsciiExactlyFive", "A.FLI", 5, "A.F", "A.FLI"},
        CellCase{"AsciiCutFromTheLeft", "/DIR/ANIM.FLI", 13, "/DI", "...LI"},
        // Two-, three- and four-byte characters take one cell each and are never split.
        CellCase{"TwoByte", "\u00C9T\u00C9.FLC", 7, "\u00C9T\u00C9", "...LC"},
        CellCase{"CutKeepsWholeCharacters", "ABCD\u00E9\u00E8", 6, "ABC", "...\u00E9\u00E8"},
        CellCase{"ThreeByte", "\u65E5\u672C\u8A9E\u306E", 4, "\u65E5\u672C\u8A9E",
                 "\u65E5\u672C\u8A9E\u306E"},
        CellCase{"FourByte", "\U0001F600\U0001F601ABCD", 6, "\U0001F600\U0001F601A", "...CD"},
        // Bytes that start no well-formed sequence take a cell each.
        CellCase{"StrayContinuationBytes",
                 "\x80\x80"
                 "AB",
                 4,
                 "\x80\x80"
                 "A",
                 "\x80\x80"
                 "AB"},
        CellCase{"LeadByteCutShort", "AB\xC3", 3, "AB\xC3", "AB\xC3"},
        CellCase{"LeadByteBeforeAscii",
                 "\xE6"
                 "ABCDE",
                 6,
                 "\xE6"
                 "AB",
                 "...DE"},
        CellCase{"OverlongForm",
                 "\xC0\xAF"
                 "A",
                 3,
                 "\xC0\xAF"
                 "A",
                 "\xC0\xAF"
                 "A"},
        CellCase{"Surrogate", "\xED\xA0\x80", 3, "\xED\xA0\x80", "\xED\xA0\x80"}),
    [](const auto& info) { return std::string(info.param.name); });

// 0xF5 lies above the highest lead byte, 0xF4. It is therefore marked kNotACharacter and takes one
// byte, and each 0x80 after it then takes a cell of its own.
TEST(TextCellAt, DecodesTheCharacterOrMarksTheByte) {
  EXPECT_EQ(TextCellAt("A", 0).character, U'A');
  EXPECT_EQ(TextCellAt("x\u00E9", 1).character, U'\u00E9');
  EXPECT_EQ(TextCellAt("x\u00E9", 1).length, 2u);
  EXPECT_EQ(TextCellAt("\U0001F600", 0).character, U'\U0001F600');
  EXPECT_EQ(TextCellAt("\xF5\x80\x80\x80", 0).character, kNotACharacter);
  EXPECT_EQ(TextCellAt("\xF5\x80\x80\x80", 0).length, 1u);
}

// Width 3 equals the mark's length, so only "..." fits. Width 0 gives an empty string, and width 4
// leaves a single cell after the mark.
TEST(KeepTextEnd, NarrowWidthsGiveOnlyTheMark) {
  EXPECT_EQ(KeepTextEnd("ABCDEF", 3), "...");
  EXPECT_EQ(KeepTextEnd("ABCDEF", 0), "");
  EXPECT_EQ(KeepTextEnd("ABCDEF", 4), "...F");
}

// Lone Latin-1 bytes such as 0xE9 are kept as they are. "\xC2\x9B" decodes to U+009B, a C1
// control, so both of its bytes are escaped. "\xC2\xA0" is U+00A0, just past C1, and is kept.
TEST(TerminalSafeText, ShowsControlCharactersAndKeepsEverythingElse) {
  struct Case {
    const char* name;
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"plain name", "/tmp/ANIM.FLC", "/tmp/ANIM.FLC"},
      {"UTF-8 and Latin-1 bytes", "\u00C9T\u00C9 \u65E5 \xE9t\xE9.fli",
       "\u00C9T\u00C9 \u65E5 \xE9t\xE9.fli"},
      {"title and clear", "\x1b]0;pwned\a\x1b[2J", "\\x1b]0;pwned\\x07\\x1b[2J"},
      {"line ends and tab", "a\nb\rc\td", "a\\x0ab\\x0dc\\x09d"},
      {"NUL and DEL", std::string("a\0b\x7f", 4), "a\\x00b\\x7f"},
      {"C1 in UTF-8 (CSI, OSC)",
       "\xC2\x9B"
       "2J\xC2\x9D",
       "\\xc2\\x9b2J\\xc2\\x9d"},
      {"lone C1 byte",
       "\x9b"
       "2J",
       "\\x9b2J"},
      {"first character past C1", "\xC2\xA0", "\xC2\xA0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TerminalSafeText(c.text), c.shown);
  }
}

}  // namespace
}  // namespace quelmo

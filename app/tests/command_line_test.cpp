/*
 * Tests for the command-line code, checked against tables of argument lists. ParseCommandLine
 * either fills an EffectSet or throws ProgramExit after printing the usage screen.
 * TakeLeadingOptions removes the options in front of FILE, asking a callback whether a word names
 * an existing file. Further tests cover every row of PlayerOptionTable, the version line, the
 * delay values and the string helpers. ParseCommandLine also writes the global FileName, which the
 * upper-casing test reads after each call.
 */
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <optional>

#include "runtime/runtime.h"
#include "testing/console_capture.h"

namespace quelmo {
namespace {

using E = Effect;

// One row for ParseCommandLine: args[0] is the file name and the rest are keywords. An empty
// expected means the row must end on the usage screen, with usageExitCode as the thrown code.
struct ParseCase {
  const char* name;
  std::vector<std::string> args;
  std::optional<EffectSet> expected;    // nothing: the usage screen
  ExitCode usageExitCode = kExitUsage;  // the screen's exit code: 0 when asked for with "?"
};

// An empty optional, so table rows can say "usage screen" in one word.
const std::optional<EffectSet> kUsage;

class ParseCommandLineTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseCommandLineTest, GivesTheEffectSetOrTheUsageScreen) {
  const ParseCase& c = GetParam();
  testing::ConsoleCapture console;
  // The set starts non-empty, so a row expecting EffectSet{} passes only if ParseCommandLine
  // clears the set rather than just adding bits to it.
  EffectSet effects{E::Negative};  // stale contents must not survive
  std::optional<EffectSet> outcome;
  try {
    // If this throws, outcome stays empty and the catch checks the code and the printed screen
    // instead.
    ParseCommandLine(c.args, effects);
    outcome = effects;
  } catch (const ProgramExit& exit) {
    EXPECT_EQ(exit.code, c.usageExitCode);
    // The usage screen reaches the captured console, so its text can be searched for here.
    EXPECT_NE(console.Text().find("Valid effects are:"), std::string::npos);
  }
  // ASSERT rather than EXPECT, so an empty expected is never dereferenced below.
  ASSERT_EQ(outcome.has_value(), c.expected.has_value()) << (outcome ? "parsed" : "usage screen");
  if (outcome) {
    EXPECT_EQ(outcome->bits(), c.expected->bits());
  }
}

// Rows worth tracing: "TwoPrefixes" fails because only one of "-", "/" or "\\" is stripped,
// leaving "-FLOATER". "PixellatedTooLong" shows the alias must match exactly. "IntvDropsFloater"
// gives {Intv} whatever the order. "FullScreenDropsIntvAndFloater" keeps only FullScreen of the
// three. "QuestionMarkAsFileName" shows "?" counts as a request only after the file name.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseCommandLineTest,
    ::testing::Values(
        ParseCase{"FileOnly", {"anim"}, EffectSet{}},
        ParseCase{"EveryKeyword",
                  {"a", "pixellate", "negative", "ghostly", "flashing"},
                  EffectSet{E::Pixellate, E::Negative, E::Ghostly, E::Flashing}},
        ParseCase{"LowerCase", {"a", "floater"}, EffectSet{E::Floater}},
        ParseCase{"MixedCase", {"a", "Floater"}, EffectSet{E::Floater}},
        ParseCase{"DashPrefix", {"a", "-FLOATER"}, EffectSet{E::Floater}},
        ParseCase{"SlashPrefix", {"a", "/floater"}, EffectSet{E::Floater}},
        ParseCase{"BackslashPrefix", {"a", "\\FLOATER"}, EffectSet{E::Floater}},
        ParseCase{"TwoPrefixes", {"a", "--FLOATER"}, kUsage},
        ParseCase{"MixedPrefixes", {"a", "-/FLOATER"}, kUsage},
        ParseCase{"LonePrefixIsEmpty", {"a", "-", "/", "\\"}, EffectSet{}},
        ParseCase{"PixellatedAlias", {"a", "PIXELLATED"}, EffectSet{E::Pixellate}},
        ParseCase{"PixellatedLower", {"a", "pixellated"}, EffectSet{E::Pixellate}},
        ParseCase{"PixellatedPrefixed", {"a", "-PIXELLATED"}, EffectSet{E::Pixellate}},
        ParseCase{"PixellatedTooLong", {"a", "PIXELLATEDX"}, kUsage},
        ParseCase{"Unknown", {"a", "SPARKLE"}, kUsage},
        ParseCase{"QuestionMark", {"a", "?"}, kUsage, kExitSuccess},
        ParseCase{"PrefixedQuestionMark", {"a", "-?"}, kUsage, kExitSuccess},
        ParseCase{"SlashQuestionMark", {"a", "/?"}, kUsage, kExitSuccess},
        // "?" is found in the store pass, before the invalid word before it is validated.
        ParseCase{"QuestionMarkAfterInvalid", {"a", "BOGUS", "?"}, kUsage, kExitSuccess},
        ParseCase{"QuestionMarkAsFileName", {"?"}, EffectSet{}},
        ParseCase{"TrimmedControlCharacters", {"a", "\r\bINTV\f\n "}, EffectSet{E::Intv}},
        ParseCase{"TabIsNotTrimmed", {"a", "\tINTV"}, kUsage},
        ParseCase{"CutAfterTwelveCharacters", {"a", "FULLSCREENXYZ"}, kUsage},
        ParseCase{"TwelveCharactersWithPrefix", {"a", "-FULLSCREENX"}, kUsage},
        ParseCase{"Twice", {"a", "INTV", "intv"}, EffectSet{E::Intv}},
        ParseCase{"IntvDropsFloater", {"a", "FLOATER", "INTV"}, EffectSet{E::Intv}},
        ParseCase{"FullScreenDropsIntvAndFloater",
                  {"a", "FULLSCREEN", "INTV", "FLOATER"},
                  EffectSet{E::FullScreen}},
        ParseCase{"FullScreenKeepsTheRest",
                  {"a", "FULLSCREEN", "PIXELLATE", "NEGATIVE", "GHOSTLY", "FLASHING"},
                  EffectSet{E::FullScreen, E::Pixellate, E::Negative, E::Ghostly, E::Flashing}},
        // More than eight arguments: every keyword is stored, validated and mapped alike.
        ParseCase{"NineKeywords",
                  {"a", "-", "-", "-", "-", "-", "-", "-", "NEGATIVE", "GHOSTLY"},
                  EffectSet{E::Negative, E::Ghostly}},
        ParseCase{
            "InvalidNinthKeyword", {"a", "-", "-", "-", "-", "-", "-", "-", "BOGUS"}, kUsage}),
    [](const auto& info) { return std::string(info.param.name); });

// FileName is replaced on each call, upper-cased whole: "dir.old/anim.flc" becomes
// "DIR.OLD/ANIM.FLC".
TEST(ParseCommandLine, UpperCasesTheFileNameOnly) {
  EffectSet effects;
  ParseCommandLine({"dir.old/anim.flc"}, effects);
  EXPECT_EQ(FileName, "DIR.OLD/ANIM.FLC");
  // Neither trimmed nor tested for a prefix; a long Linux path is kept whole.
  std::string longName = " -" + std::string(200, 'x');
  // A leading blank and dash stay, and all 202 characters are kept, because the file name is never
  // trimmed or tested for a prefix.
  ParseCommandLine({longName}, effects);
  EXPECT_EQ(FileName, " -" + std::string(200, 'X'));
}

// An unknown keyword is named on standard error as written, here in its mixed case "Bogus". The
// valid "floater" before it adds nothing to that line.
TEST(ParseCommandLine, NamesAnUnknownEffectOnStandardError) {
  testing::ConsoleCapture console;
  EffectSet effects;
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(ParseCommandLine({"anim", "floater", "Bogus"}, effects), ProgramExit);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quelmo: Bogus: not an effect\n");
  // "?" asks for the screen: nothing is wrong.
  ::testing::internal::CaptureStderr();
  // "-?" still throws ProgramExit, but standard error stays empty.
  EXPECT_THROW(ParseCommandLine({"anim", "-?"}, effects), ProgramExit);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

// One row for TakeLeadingOptions: fileExists is the callback's answer for any word it is asked
// about. rest is what args holds afterwards. noConfig defaults to false, so only the last row sets
// it.
struct OptionsCase {
  const char* name;
  std::vector<std::string> args;
  bool fileExists;  // a file of the name the program would open
  CommandLineRequest request;
  std::optional<StartDelayChoice> delay;
  std::string badWord;
  std::string unknownOption;
  std::vector<std::string> rest;  // FILE and what follows it
  bool noConfig = false;
};
// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const OptionsCase& c, std::ostream* os) {
  *os << c.name;
}

class TakeLeadingOptionsTest : public ::testing::TestWithParam<OptionsCase> {};

TEST_P(TakeLeadingOptionsTest, TakesTheOptionsInFrontOfTheFile) {
  const OptionsCase& c = GetParam();
  // A copy, because TakeLeadingOptions removes the words it takes from the vector it is given.
  std::vector<std::string> args = c.args;
  std::vector<std::string> asked;
  // The callback records every name it is asked about, for the check that each is the first word
  // as written.
  const LeadingOptions options = TakeLeadingOptions(args, [&](const std::string& name) {
    asked.push_back(name);
    return c.fileExists;
  });
  EXPECT_EQ(options.request, c.request);
  EXPECT_EQ(options.delay, c.delay);
  EXPECT_EQ(options.badWord, c.badWord);
  EXPECT_EQ(options.unknownOption, c.unknownOption);
  EXPECT_EQ(args, c.rest);
  EXPECT_EQ(options.noConfig, c.noConfig);
  // The driver answers for the word as written, as it would open it.
  for (const std::string& name : asked) EXPECT_EQ(name, c.args.front());
}

// Each option of the table, under each of its names, as NAME=VALUE and NAME VALUE when it
// takes one: taken, and FILE left.
TEST(PlayerOptionTable, EveryOptionIsAccepted) {
  // Each row is tried under its name and under its alias. An empty alias is skipped, so rows
  // without one are tried once.
  for (const PlayerOptionRow& option : PlayerOptionTable()) {
    for (const std::string_view name : {option.name, option.alias}) {
      if (name.empty()) continue;
      std::vector<std::vector<std::string>> ways;
      // An option taking a value is tried both as NAME=file and as NAME followed by "40" in the
      // next word. The value must be taken along with the name, leaving only "anim".
      if (option.takesValue) {
        ways.push_back({std::string(name) + "=file", "anim"});
        ways.push_back({std::string(name), "40", "anim"});
      } else {
        ways.push_back({std::string(name), "anim"});
      }
      // args is a copy for each form, since TakeLeadingOptions consumes it.
      for (std::vector<std::string> args : ways) {
        const std::string asWritten = args.front();
        const LeadingOptions options =
            TakeLeadingOptions(args, [](const std::string&) { return false; });
        EXPECT_EQ(options.unknownOption, "") << asWritten;
        EXPECT_EQ(options.badWord, "") << asWritten;
        EXPECT_EQ(args, std::vector<std::string>{"anim"}) << asWritten;
        // Every option must leave a trace: a request other than Play, a delay, or noConfig.
        const bool noted =
            options.request != CommandLineRequest::Play || options.delay || options.noConfig;
        EXPECT_TRUE(noted) << asWritten;
      }
    }
  }
}

using R = CommandLineRequest;
// An empty optional for rows where no valid delay was given.
const std::optional<StartDelayChoice> kNoDelay;
// In "Delays", "--delay=file" overrides "--delay=10", and "--delay=5" after FILE stays in rest as
// an effect word. "BadDelays" keeps the first bad word as written, "--delay=x", while the valid 40
// still sets the delay. A value read from the next word is named as "--delay fast", and a missing
// value as "--delay" alone.
INSTANTIATE_TEST_SUITE_P(
    Words, TakeLeadingOptionsTest,
    ::testing::Values(
        OptionsCase{
            "FileOnly", {"anim", "intv"}, false, R::Play, kNoDelay, "", "", {"anim", "intv"}},
        OptionsCase{"Nothing", {}, false, R::Play, kNoDelay, "", "", {}},
        OptionsCase{"Help", {"--help"}, false, R::Help, kNoDelay, "", "", {}},
        OptionsCase{"ShortHelp", {"-h"}, false, R::Help, kNoDelay, "", "", {}},
        OptionsCase{"Version", {"--version"}, false, R::Version, kNoDelay, "", "", {}},
        OptionsCase{
            "HelpBeforeAFile", {"--help", "anim"}, false, R::Help, kNoDelay, "", "", {"anim"}},
        // A lone word naming a file that is there is that file.
        OptionsCase{"HelpFileExists", {"--help"}, true, R::Play, kNoDelay, "", "", {"--help"}},
        OptionsCase{
            "VersionFileExists", {"--version"}, true, R::Play, kNoDelay, "", "", {"--version"}},
        OptionsCase{
            "OptionLikeFileExists", {"-x.flc"}, true, R::Play, kNoDelay, "", "", {"-x.flc"}},
        // After FILE every word is an effect.
        OptionsCase{"AfterTheFile",
                    {"anim", "--version"},
                    false,
                    R::Play,
                    kNoDelay,
                    "",
                    "",
                    {"anim", "--version"}},
        OptionsCase{"OtherCase", {"--HELP"}, false, R::Play, kNoDelay, "", "--HELP", {}},
        OptionsCase{"UnknownWithValue",
                    {"--fps=3", "anim"},
                    false,
                    R::Play,
                    kNoDelay,
                    "",
                    "--fps",
                    {"anim"}},
        OptionsCase{"UnknownShort", {"-q", "anim"}, false, R::Play, kNoDelay, "", "-q", {"anim"}},
        OptionsCase{"DoubleDashEndsOptions",
                    {"--", "--help", "intv"},
                    false,
                    R::Play,
                    kNoDelay,
                    "",
                    "",
                    {"--help", "intv"}},
        OptionsCase{
            "LoneDashIsAFile", {"-", "intv"}, false, R::Play, kNoDelay, "", "", {"-", "intv"}},
        // The last delay counts; a bad one is named, as written, whatever follows.
        OptionsCase{"Delays",
                    {"--delay=10", "--delay=file", "anim", "--delay=5", "intv"},
                    false,
                    R::Play,
                    StartDelayChoice{.fromFile = true},
                    "",
                    "",
                    {"anim", "--delay=5", "intv"}},
        OptionsCase{"DelayInTheNextWord",
                    {"--delay", "100", "anim"},
                    false,
                    R::Play,
                    StartDelayChoice{.ms = 100},
                    "",
                    "",
                    {"anim"}},
        OptionsCase{"BadDelays",
                    {"--delay=x", "--delay=40", "--delay=y"},
                    false,
                    R::Play,
                    StartDelayChoice{.ms = 40},
                    "--delay=x",
                    "",
                    {}},
        OptionsCase{"BadDelayInTheNextWord",
                    {"--delay", "fast", "anim"},
                    false,
                    R::Play,
                    kNoDelay,
                    "--delay fast",
                    "",
                    {"anim"}},
        OptionsCase{"DelayWithoutValue", {"--delay"}, false, R::Play, kNoDelay, "--delay", "", {}},
        OptionsCase{"NoConfig",
                    {"--no-config", "--delay=9", "anim"},
                    false,
                    R::Play,
                    StartDelayChoice{.ms = 9},
                    "",
                    "",
                    {"anim"},
                    true}),
    [](const auto& info) { return std::string(info.param.name); });

// The line is "quelmo " followed by the version, which must not be empty.
TEST(VersionLine, NamesTheProgramAndTheProjectVersion) {
  EXPECT_EQ(VersionLine(), "quelmo " + std::string(QuelmoVersion()));
  EXPECT_FALSE(QuelmoVersion().empty());
}

// A nullopt in expected means the value is rejected.
struct DelayCase {
  const char* value;
  std::optional<StartDelayChoice> expected;
};

TEST(ParseDelayValue, FileOrMillisecondsFromZeroTo3000) {
  // Accepted values are "file" in lower case only, or plain decimals from 0 to 3000. Signs,
  // blanks, units, the empty string and a number too large for any int ("99999999999") are all
  // rejected.
  const DelayCase cases[] = {
      {"file", StartDelayChoice{.fromFile = true}},
      {"0", StartDelayChoice{.ms = 0}},
      {"90", StartDelayChoice{.ms = 90}},
      {"3000", StartDelayChoice{.ms = 3000}},
      {"3001", std::nullopt},
      {"-1", std::nullopt},
      {"", std::nullopt},
      {"90ms", std::nullopt},
      {" 90", std::nullopt},
      {"FILE", std::nullopt},
      {"99999999999", std::nullopt},
  };
  for (const DelayCase& c : cases) EXPECT_EQ(ParseDelayValue(c.value), c.expected) << c.value;
}

// Both trims remove backspace, newline, form feed, carriage return and space but keep tab.
// TrimLeft leaves the right end alone and TrimRight the left, and all-blank input becomes empty.
// UpperCase changes only the ASCII letters a to z, leaving bytes at or above 0x80 as they are.
TEST(StringHelpers, TrimAndUpperCase) {
  EXPECT_EQ(TrimLeft("\b\n\f\r abc \r"), "abc \r");
  EXPECT_EQ(TrimRight("\r abc \b\n\f\r "), "\r abc");
  EXPECT_EQ(TrimLeft("\tabc"), "\tabc");
  EXPECT_EQ(TrimLeft("  "), "");
  EXPECT_EQ(UpperCase("az-AZ_09 \xe9\xc3\xa9"), "AZ-AZ_09 \xe9\xc3\xa9");
}

}  // namespace
}  // namespace quelmo

// quelmo-render's option table: what it drives (the parse, the short usage, --help) shows every
// option, and the parse takes what each form takes.
#include "render/render_options.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace quelmo {
namespace {

// NAME and its value as a synopsis shows it.
std::string Bracketed(const RenderOptionRow& row) {
  std::string text = "[" + std::string(row.name);
  if (!row.value.empty())
    text += (row.takes == OptionValue::Joined ? "=" : " ") + std::string(row.value);
  return text + "]";
}

TEST(RenderOptionTable, UsageAndHelpShowEveryOption) {
  // Synopses wrap between words, never inside brackets: compare with the lines joined.
  std::string usage = RenderUsage();
  for (std::size_t at; (at = usage.find("\n ")) != std::string::npos;) {
    std::size_t end = at + 1;
    while (end < usage.size() && usage[end] == ' ') ++end;
    usage.replace(at, end - at, " ");
  }
  const std::string help = RenderHelpText();
  for (const RenderOptionRow& row : RenderOptionTable()) {
    // The words that choose a form start their synopses.
    if (row.help.empty()) {
      EXPECT_NE(usage.find("quelmo-render " + std::string(row.name)), std::string::npos);
      continue;
    }
    EXPECT_NE(help.find("  " + std::string(row.name)), std::string::npos) << row.name;
    if (!row.alias.empty()) {
      EXPECT_NE(help.find(row.alias), std::string::npos) << row.alias;
    }
    const bool request = row.forms == kEveryForm && row.name != "-q";
    if (!request) {
      EXPECT_NE(usage.find(Bracketed(row)), std::string::npos) << row.name << "\n" << usage;
    }
  }
  // The forms' operands and the note on where the capture form's options go.
  for (const char* part : {"FILE [EFFECT...]", "--decoded [", "--info [", "FILE|FOLDER...",
                           "options before FILE", "--help | --version"}) {
    EXPECT_NE(usage.find(part), std::string::npos) << part << "\n" << usage;
  }
}

std::string SourceFile(const std::string& name) {
  std::ifstream read(std::string(QUELMO_SOURCE_DIR) + "/" + name);
  return {std::istreambuf_iterator<char>(read), {}};
}

// The texts written by hand name every option too: the manual page (in its escapes) and the
// README's synopses.
// The README's synopses are the table's, word for word; the manual's list each form's options
// in the table's order, and the manual describes every option.
TEST(RenderOptionTable, TheManualAndTheReadmeSynopsesAreTheTables) {
  const std::string manual = SourceFile("doc/quelmo.1");
  const std::string readme = SourceFile("README.md");
  ASSERT_FALSE(manual.empty());
  ASSERT_FALSE(readme.empty());
  auto escaped = [](std::string_view name) {
    std::string text;
    for (const char c : name) text += c == '-' ? std::string("\\-") : std::string(1, c);
    return text;
  };
  const std::size_t synopsisAt = manual.find(".SH SYNOPSIS");
  const std::string synopsis =
      manual.substr(synopsisAt, manual.find(".SH DESCRIPTION") - synopsisAt);
  // Each form's block in the manual's synopsis, by the word after the program's name.
  auto block = [&](const std::string& second) {
    for (std::size_t at = synopsis.find(".SY quelmo\\-render\n"); at != std::string::npos;) {
      const std::size_t next = synopsis.find(".SY ", at + 1);
      const std::string text = synopsis.substr(at, next - at);
      const std::size_t line = text.find('\n') + 1;
      const bool capture = second.empty() && !text.substr(line).starts_with(".B ") &&
                           !text.substr(line).starts_with(".BR ");
      if (capture || (!second.empty() && text.substr(line).starts_with(".B " + second + "\n")))
        return text;
      at = next;
    }
    return std::string();
  };
  const struct {
    RenderForm form;
    unsigned bit;
    std::string word;
  } forms[] = {{RenderForm::Capture, kCaptureForm, ""},
               {RenderForm::Decoded, kDecodedForm, "\\-\\-decoded"},
               {RenderForm::Info, kInfoForm, "\\-\\-info"}};
  for (const auto& form : forms) {
    EXPECT_NE(readme.find("\n    " + RenderSynopsisLine(form.form) + "\n"), std::string::npos)
        << RenderSynopsisLine(form.form);
    const std::string text = block(form.word);
    ASSERT_FALSE(text.empty()) << form.word;
    std::size_t at = 0;
    for (const RenderOptionRow& row : RenderOptionTable()) {
      if ((row.forms & form.bit) == 0 || row.name == "--decoded" || row.name == "--info" ||
          row.name == "--help" || row.name == "-h" || row.name == "--version")
        continue;
      const std::size_t found = text.find(".RB [ " + escaped(row.name), at);
      EXPECT_NE(found, std::string::npos) << form.word << " " << row.name << " (in order)";
      if (found != std::string::npos) at = found;
    }
  }
  for (const RenderOptionRow& row : RenderOptionTable())
    EXPECT_NE(manual.find(escaped(row.name)), std::string::npos) << row.name;
  EXPECT_NE(manual.find("\n.SH SEE ALSO\n"), std::string::npos);
}

// The package's description names every form of quelmo-render, and no size the player outgrew.
TEST(RenderOptionTable, ThePackageDescriptionNamesEveryForm) {
  const std::string install = SourceFile("cmake/Install.cmake");
  const std::size_t at = install.find("set(CPACK_PACKAGE_DESCRIPTION\n");
  ASSERT_NE(at, std::string::npos);
  const std::string description = install.substr(at, install.find("\")", at) - at);
  for (const RenderOptionRow& row : RenderOptionTable()) {
    if (row.name == "--decoded" || row.name == "--info") {
      EXPECT_NE(description.find(std::string(row.name)), std::string::npos) << row.name;
    }
  }
  EXPECT_NE(description.find("--encode"), std::string::npos);
  EXPECT_EQ(description.find("320 x 200"), std::string::npos);
  std::size_t lineStart = 0;
  for (std::size_t end; (end = description.find('\n', lineStart)) != std::string::npos;
       lineStart = end + 1)
    EXPECT_LE(end - lineStart, 80u) << description.substr(lineStart, end - lineStart);
}

struct ParseCase {
  const char* name;
  RenderForm form;
  std::vector<std::string> args;
  const char* error;  // a part of the message, or null when the words are good
};

class RenderParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(RenderParseTest, TakesOrRefuses) {
  const ParseCase& c = GetParam();
  const auto parsed = ParseRenderCommand(c.form, c.args);
  if (c.error == nullptr) {
    EXPECT_TRUE(std::holds_alternative<RenderCommand>(parsed)) << std::get<std::string>(parsed);
  } else {
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_NE(std::get<std::string>(parsed).find(c.error), std::string::npos)
        << std::get<std::string>(parsed);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RenderParseTest,
    ::testing::Values(
        // Ranges name both their ends.
        ParseCase{"JobsAboveTheLimit",
                  RenderForm::Decoded,
                  {"-j", "100000", "a.flc"},
                  "-j needs a number of processes from 1 to 4096: 100000"},
        ParseCase{"JobsLongName",
                  RenderForm::Info,
                  {"--jobs", "0", "a.flc"},
                  "--jobs needs a number of processes from 1 to 4096: 0"},
        ParseCase{"FramesZero",
                  RenderForm::Decoded,
                  {"--frames", "0", "a.flc"},
                  "--frames needs a number from 1 to 1073741824: 0"},
        ParseCase{"CaptureFramesZero",
                  RenderForm::Capture,
                  {"--out", "d", "--frames", "0", "F"},
                  "--frames needs a number from 1 to 1073741824: 0"},
        ParseCase{"ScaleAboveTheLimit",
                  RenderForm::Decoded,
                  {"--scale", "17", "a.flc"},
                  "from 1 to 16: 17"},
        ParseCase{"TransparentAboveTheLimit",
                  RenderForm::Decoded,
                  {"--transparent", "256", "a"},
                  "from 0 to 255: 256"},
        // An option of another form is unknown to this one.
        ParseCase{"ScaleInTheCaptureForm",
                  RenderForm::Capture,
                  {"--scale", "2", "--out", "d", "F"},
                  "unknown option --scale"},
        ParseCase{"JsonWithDecoded",
                  RenderForm::Decoded,
                  {"--json", "a.flc"},
                  "unknown option --json for --decoded"},
        ParseCase{"FormWordLater",
                  RenderForm::Decoded,
                  {"a.flc", "--info"},
                  "--info must be the first word"},
        ParseCase{"MissingValue", RenderForm::Decoded, {"a.flc", "--out"}, "--out needs a value"},
        // "--" ends the options: a FILE may start with "-".
        ParseCase{"DashDashDecoded", RenderForm::Decoded, {"--out", "d", "--", "-x.flc"}, nullptr},
        ParseCase{"DashDashInfo", RenderForm::Info, {"--json", "--", "--json"}, nullptr},
        ParseCase{
            "DashDashCapture", RenderForm::Capture, {"--out", "d", "--", "--frames"}, nullptr},
        ParseCase{"NothingAfterDashDash", RenderForm::Info, {"--"}, "--info needs FILE"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RenderParse, WordsAfterDashDashAreFiles) {
  const auto info = ParseRenderCommand(RenderForm::Info, {"-q", "--", "-x.flc", "--json"});
  ASSERT_TRUE(std::holds_alternative<RenderCommand>(info));
  const FileFormOptions& files = std::get<RenderCommand>(info).files;
  EXPECT_EQ(files.inputs, (std::vector<std::string>{"-x.flc", "--json"}));
  EXPECT_FALSE(files.json);
  EXPECT_TRUE(files.quiet);

  // The capture form hands "--" on to the program, which takes it the same way.
  const auto capture = ParseRenderCommand(RenderForm::Capture, {"--out", "d", "--", "-x", "-q"});
  ASSERT_TRUE(std::holds_alternative<RenderCommand>(capture));
  EXPECT_EQ(std::get<RenderCommand>(capture).capture.setup.words,
            (std::vector<std::string>{"--", "-x", "-q"}));
}

}  // namespace
}  // namespace quelmo

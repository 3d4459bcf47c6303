/*
 * Turns quelmo-render's words into a RenderCommand by looking each one up in the table kRows. A
 * row's apply function stores its value in the capture form's options or the file forms' options,
 * and a row that has a sink maker also adds a SinkRequest for its path. ParseRenderCommand needs
 * the form to be chosen first, because FindRow only matches rows whose form bit fits it. The same
 * table builds the synopses, the --help lists and the check of words after FILE, so an option is
 * added by adding one row.
 */
#include "render/render_options.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "app/command_line.h"
#include "render/sheet_sinks.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"
#include "runtime/option_table.h"
#include "runtime/whole_number.h"

namespace quelmo {

namespace {

using Result = std::optional<std::string>;

// The largest number of pictures --frames takes, and of processes -j runs.
constexpr int kMostFrames = 1 << 30;
constexpr int kMostJobs = 4096;
// The highest --columns value accepted; ParseRenderCommand rejects anything above it.
constexpr int kMostColumns = 65535;

// "--frames needs a number from 1 to 1073741824: 0": a range names both its ends.
std::string OutOfRange(std::string_view what, int lowest, int highest, const std::string& value) {
  // For example, OutOfRange("--scale needs a whole factor", 1, 16, "20") gives "--scale needs a
  // whole factor from 1 to 16: 20".
  return std::string(what) + " from " + std::to_string(lowest) + " to " + std::to_string(highest) +
         ": " + value;
}

Result Help(RenderCommand& command, const std::string&, const std::string&) {
  // ParseRenderCommand returns as soon as the request is no longer Run, so the words after -h are
  // never read or checked.
  command.request = RenderRequest::Help;
  return std::nullopt;
}

// Like Help, this ends the parse at once; the words after --version are not looked at.
Result Version(RenderCommand& command, const std::string&, const std::string&) {
  command.request = RenderRequest::Version;
  return std::nullopt;
}

// --decoded and --info choose the form as the first word only.
Result FormWord(RenderCommand&, const std::string&, const std::string& written) {
  // RunRenderTool strips a leading --decoded or --info before parsing, so reaching this row means
  // the word came later, as in "x.flc --info", and the parse fails with "--info must be the first
  // word".
  return written + " must be the first word";
}

Result Out(RenderCommand& command, const std::string& value, const std::string&) {
  if (value.empty()) return "--out needs a folder";
  // One function serves both --out rows; command.form is set before any option is applied, so the
  // value goes to the form being parsed.
  if (command.form == RenderForm::Capture) {
    command.capture.outDir = value;
  } else {
    command.files.decoded.outDir = value;
  }
  return std::nullopt;
}

Result CaptureGif(RenderCommand& command, const std::string& value, const std::string&) {
  if (value.empty()) return "--gif needs a file name";
  command.capture.gifPath = value;
  return std::nullopt;
}

// --gif OUT.gif for one file; --gif alone puts DIR/NAME.gif in --out DIR.
Result DecodedGif(RenderCommand& command, const std::string& value, const std::string&) {
  // The flag is set even without a path; the final check in ParseRenderCommand rejects --gif when
  // neither gifPath nor --out DIR was given.
  command.files.gif = true;
  // An empty value leaves gifPath unset, so each GIF is named DIR/NAME.gif inside --out DIR.
  if (!value.empty()) command.files.decoded.gifPath = value;
  return std::nullopt;
}

Result Loading(RenderCommand& command, const std::string&, const std::string&) {
  command.capture.gifLoading = true;
  return std::nullopt;
}

Result NoLoading(RenderCommand& command, const std::string&, const std::string&) {
  command.capture.skipLoading = true;
  return std::nullopt;
}

Result Frames(RenderCommand& command, const std::string& value, const std::string&) {
  const auto frames = WholeNumberIn(value, 1, kMostFrames);
  if (!frames) return OutOfRange("--frames needs a number", 1, kMostFrames, value);
  // In the capture form the number limits the player's waits, stored as an int; the file forms
  // store it as a picture count.
  if (command.form == RenderForm::Capture) {
    command.capture.setup.captureLimit = *frames;
  } else {
    command.files.decoded.frames = static_cast<std::size_t>(*frames);
  }
  return std::nullopt;
}

Result Keys(RenderCommand& command, const std::string& value, const std::string&) {
  // An empty result from ParseKeyScript means the list did not parse; the message quotes the whole
  // value.
  auto keys = ParseKeyScript(value);
  if (!keys) return "--keys: not a list of KEY@PASS: " + value;
  command.capture.setup.keys = std::move(*keys);
  return std::nullopt;
}

Result Adapter(RenderCommand& command, const std::string& value, const std::string&) {
  auto adapterClass = ParseAdapterName(value);
  if (!adapterClass) return "--adapter must be vesa, vga or none: " + value;
  command.capture.setup.adapterClass = *adapterClass;
  return std::nullopt;
}

// The program's own option: it goes in front of FILE, as --delay=MS.
Result Delay(RenderCommand& command, const std::string& value, const std::string& written) {
  // The value is only checked here. It is stored as kDelayOption followed by the value, in the
  // words handed to the program, and RunCaptureForm skips such words when it looks for FILE.
  if (!ParseDelayValue(value)) return "--delay needs file or 0 to 3000 milliseconds: " + written;
  command.capture.setup.words.push_back(std::string(kDelayOption) + value);
  return std::nullopt;
}

Result Quiet(RenderCommand& command, const std::string&, const std::string&) {
  // Both option sets get the flag, so the one row works for every form.
  command.capture.quiet = true;
  command.files.quiet = true;
  return std::nullopt;
}

Result Scale(RenderCommand& command, const std::string& value, const std::string&) {
  const auto scale = WholeNumberIn(value, 1, kMaxScale);
  if (!scale) return OutOfRange("--scale needs a whole factor", 1, kMaxScale, value);
  command.files.decoded.scale = *scale;
  return std::nullopt;
}

// Outputs of their own: the row's sink takes the path.
Result SinkPath(RenderCommand&, const std::string&, const std::string&) {
  // Nothing is stored here; after apply returns, ParseRenderCommand pushes the row's sink with
  // this value, and rejects an empty value first.
  return std::nullopt;
}

Result PaletteOut(RenderCommand&, const std::string& value, const std::string&) {
  // Only the extension is checked here; the sink that writes the palette is added by the parse
  // loop, as for --sheet.
  if (!PaletteFormatOf(value))
    return "--palette-out needs FILE.gpl (GIMP) or FILE.pal (JASC): " + value;
  return std::nullopt;
}

Result Columns(RenderCommand& command, const std::string& value, const std::string&) {
  const auto columns = WholeNumberIn(value, 1, kMostColumns);
  if (!columns) return OutOfRange("--columns needs a number", 1, kMostColumns, value);
  // Both option sets take the count, so one row serves the capture and --decoded forms alike.
  command.capture.columns = command.files.decoded.columns = *columns;
  return std::nullopt;
}

// I,I,... or auto (alone or in the list).
Result Transparent(RenderCommand& command, const std::string& value, const std::string&) {
  // Items are split at commas. For example, "3,auto,3" gives transparent {3}, with the duplicate 3
  // dropped, and transparentAuto true. A bad item fails the whole option, and the message quotes
  // the full value.
  DecodedRenderOptions& decoded = command.files.decoded;
  std::size_t from = 0;
  for (;;) {
    const std::size_t comma = value.find(',', from);
    // When no comma is left, comma is npos and substr takes the rest of the string.
    const std::string item = value.substr(from, comma - from);
    if (item == "auto") {
      decoded.transparentAuto = true;
    } else {
      const auto index = WholeNumberIn(item, 0, 255);
      if (!index) return OutOfRange("--transparent needs palette indices (or auto)", 0, 255, value);
      if (std::find(decoded.transparent.begin(), decoded.transparent.end(), *index) ==
          decoded.transparent.end())
        decoded.transparent.push_back(*index);
    }
    // The last item has been handled, so the loop ends; otherwise the scan restarts just past the
    // comma.
    if (comma == std::string::npos) return std::nullopt;
    from = comma + 1;
  }
}

Result KeepRing(RenderCommand& command, const std::string&, const std::string&) {
  command.files.decoded.keepRing = true;
  return std::nullopt;
}

Result Jobs(RenderCommand& command, const std::string& value, const std::string& written) {
  const auto jobs = WholeNumberIn(value, 1, kMostJobs);
  if (!jobs) {
    // The message names the option as it was typed. When written holds the option, a space and the
    // value, "-j 0" gives "-j needs a number of processes from 1 to 4096: 0".
    const std::string option = written.substr(0, written.find(' '));
    return OutOfRange(option + " needs a number of processes", 1, kMostJobs, value);
  }
  command.files.jobs = *jobs;
  return std::nullopt;
}

Result Json(RenderCommand& command, const std::string&, const std::string&) {
  command.files.json = true;
  return std::nullopt;
}

constexpr unsigned kFileForms = kDecodedForm | kInfoForm;

// The order of the rows is the order --help shows them in. --out, --gif and --frames each have two
// rows with different form bits, so FindRow picks the one for the current form, and each has its
// own help text and value spelling.
constexpr std::array kRows = {
    RenderOptionRow{"--decoded", "", "", kEveryForm, "", OptionValue::None, FormWord},
    RenderOptionRow{"--info", "", "", kEveryForm, "", OptionValue::None, FormWord},
    RenderOptionRow{"--out", "", "DIR", kCaptureForm,
                    "write DIR/screen-0001.png, screen-0002.png, ...", OptionValue::Next, Out},
    RenderOptionRow{"--gif", "", "OUT.gif", kCaptureForm,
                    "write the frames as one animated GIF that loops for ever", OptionValue::Next,
                    CaptureGif},
    RenderOptionRow{"--loading", "", "", kCaptureForm,
                    "put the loading screen into the GIF too (PNG pictures\nalways have it)",
                    OptionValue::None, Loading},
    RenderOptionRow{"--no-loading", "", "", kCaptureForm,
                    "leave the loading screen out of everything", OptionValue::None, NoLoading},
    RenderOptionRow{"--frames", "", "N", kCaptureForm,
                    "stop after N waits (default: the loading screen and one\nper frame)",
                    OptionValue::Next, Frames},
    RenderOptionRow{"--keys", "", "LIST", kCaptureForm,
                    "press keys: KEY@PASS,... where KEY is ESC, SPACE, UP,\nDOWN, PLUS or one "
                    "character, PASS counts frames from 1",
                    OptionValue::Next, Keys},
    RenderOptionRow{"--adapter", "", "vesa|vga|none", kCaptureForm,
                    "the display the player finds (default vesa: a window)", OptionValue::Next,
                    Adapter},
    RenderOptionRow{"--delay", "", "MS|file", kCaptureForm,
                    "the player's own option, handed to it in front of FILE\n(also --delay MS)",
                    OptionValue::Joined, Delay},
    RenderOptionRow{"--out", "", "DIR", kDecodedForm,
                    "PNG frames: DIR/frame-0001.png, ... (several FILEs or a\nFOLDER: "
                    "DIR/NAME/frame-0001.png, ...)",
                    OptionValue::Next, Out},
    RenderOptionRow{"--gif", "", "[OUT.gif]", kDecodedForm,
                    "one animated GIF OUT.gif (one FILE); without OUT.gif,\nwith --out DIR: "
                    "DIR/NAME.gif for each FILE",
                    OptionValue::NextIfGif, DecodedGif},
    RenderOptionRow{"--scale", "", "N", kDecodedForm, "each pixel as N x N (1 to 16)",
                    OptionValue::Next, Scale},
    RenderOptionRow{"--transparent", "", "I[,I...]|auto", kDecodedForm,
                    "palette indices I are transparent (PNG marks each, a GIF\nshows them as the "
                    "first); auto: the border's colour",
                    OptionValue::Next, Transparent},
    RenderOptionRow{"--keep-ring", "", "", kDecodedForm,
                    "keep the ring frame (the first picture again at the end)", OptionValue::None,
                    KeepRing},
    RenderOptionRow{"--frames", "", "N", kDecodedForm, "N pictures (default: one pass)",
                    OptionValue::Next, Frames},
    RenderOptionRow{"--sheet", "", "OUT.png", kCaptureForm | kDecodedForm,
                    "every picture on one PNG, in a grid (one FILE)", OptionValue::Next, SinkPath,
                    SheetSink::Make},
    RenderOptionRow{"--columns", "", "N", kCaptureForm | kDecodedForm,
                    "pictures in a row of --sheet (default: the squarest grid)", OptionValue::Next,
                    Columns},
    RenderOptionRow{"--palette-out", "", "FILE.gpl|FILE.pal", kCaptureForm | kDecodedForm,
                    "the first picture's colours as a GIMP (.gpl) or JASC\n(.pal) palette",
                    OptionValue::Next, PaletteOut, PaletteSink::Make},
    RenderOptionRow{"--json", "", "", kInfoForm, "the reports as a JSON array", OptionValue::None,
                    Json},
    RenderOptionRow{"-j", "--jobs", "N", kFileForms,
                    "N files at a time; one FILE: its pictures coded on N\nthreads (default: one "
                    "per processor core)",
                    OptionValue::Next, Jobs},
    RenderOptionRow{"-q", "--quiet", "", kEveryForm, "print nothing but errors", OptionValue::None,
                    Quiet},
    RenderOptionRow{"-h", "--help", "", kEveryForm, "show this text", OptionValue::None, Help},
    RenderOptionRow{"--version", "", "", kEveryForm, "show the version", OptionValue::None,
                    Version},
};

unsigned FormBit(RenderForm form) {
  // Any form other than Decoded or Info maps to the capture form's bit.
  switch (form) {
    case RenderForm::Decoded:
      return kDecodedForm;
    case RenderForm::Info:
      return kInfoForm;
    default:
      return kCaptureForm;
  }
}

std::string_view FormName(RenderForm form) {
  // The capture form has no form word, so its synopsis starts with no form word and its
  // unknown-option message adds no " for ...".
  return form == RenderForm::Decoded ? "--decoded" : form == RenderForm::Info ? "--info" : "";
}

bool IsFormWord(const RenderOptionRow& row) {
  // Form words are recognised by their apply function, so their rows need no separate flag.
  return row.apply == FormWord;
}

bool IsRequest(const RenderOptionRow& row) {
  // Help and Version are recognised the same way; the synopses list them on a line of their own.
  return row.apply == Help || row.apply == Version;
}

const RenderOptionRow* FindRow(std::string_view word, unsigned forms) {
  return FindOption(std::span<const RenderOptionRow>(kRows), word, forms);
}

// A word after FILE that names an option of the tool, alone or with "=VALUE": any "--" option of
// any form, and the capture form's short ones (other "-x" words are the program's keywords).
bool NamesAnOption(std::string_view word) {
  // Words starting with "--" are checked against every form. Other "-x" words are checked only
  // against the capture form's rows, so -q and -h count as options, and so do -j and --json.
  const unsigned forms = word.starts_with("--") ? kEveryForm : kCaptureForm;
  const std::string_view name = word.substr(0, word.find('='));
  // For example, "--out=x" fails as a whole word, but its name "--out" matches. A word with no "="
  // gets only the first lookup.
  return FindRow(word, forms) != nullptr ||
         (name.size() < word.size() && FindRow(name, forms) != nullptr);
}

// One form's synopsis: quelmo-render [--decoded] [OPTION VALUE]... OPERANDS.
std::vector<std::string> SynopsisWords(RenderForm form) {
  std::vector<std::string> words;
  if (!FormName(form).empty()) words.emplace_back(FormName(form));
  for (const RenderOptionRow& row : kRows) {
    // Each row left becomes "[NAME VALUE]" in the form's synopsis, after the form word.
    if ((row.forms & FormBit(form)) == 0 || IsFormWord(row) || IsRequest(row)) continue;
    words.push_back("[" + OptionSpelling(row, false) + "]");
  }
  words.emplace_back(form == RenderForm::Capture ? "FILE [EFFECT...]" : "FILE|FOLDER...");
  return words;
}

std::string Synopsis(const std::string& head, RenderForm form) {
  return WrappedWords(head + "quelmo-render ", SynopsisWords(form));
}

std::string Synopses(const std::string& first) {
  // A run of spaces as wide as the first head, so each later synopsis lines up under the first.
  const std::string others(first.size(), ' ');
  std::string text = Synopsis(first, RenderForm::Capture) + others +
                     "(--out, --gif or both; options before FILE)\n" +
                     Synopsis(others, RenderForm::Decoded) + Synopsis(others, RenderForm::Info) +
                     others + "quelmo-render --encode OUT.flc|OUT.fli [OPTION...] INPUT...\n";
  std::string requests;
  for (const RenderOptionRow& row : kRows) {
    if (!IsRequest(row)) continue;
    // With the rows shown, this builds "-h | --help | --version".
    requests += (requests.empty() ? "" : " | ") + std::string(row.name);
    if (!row.alias.empty()) requests += " | " + std::string(row.alias);
  }
  return text + others + "quelmo-render " + requests + '\n';
}

// The rows of `forms` (the requests, or the others) as --help lists them.
std::string OptionList(unsigned forms, bool requests) {
  return OptionHelpList(std::span<const RenderOptionRow>(kRows), [&](const RenderOptionRow& row) {
    // A row is listed when it belongs to one of the given forms, is not a form word, and is a
    // request exactly when `requests` asks for requests.
    return (row.forms & forms) != 0 && !IsFormWord(row) && IsRequest(row) == requests;
  });
}

constexpr std::string_view kCaptureIntro =
    R"(Runs the player on FILE as 'quelmo FILE EFFECT...' would, without a window
and without waiting, and writes the screen each time the player waits: the
loading screen, then every frame as shown. Options go in front of FILE.
)";

constexpr std::string_view kCaptureLines =
    R"(One line per picture goes to standard output: NUMBER MODE DELAY X Y (and
"blank" after FLASHING's blanks).
)";

constexpr std::string_view kDecodedIntro =
    R"(--decoded converts the file's own pictures, at its own size and speed, in
the file's exact colours (those no palette chunk sets are black; a FLIC of
15, 16 or 24 bits gives RGB PNGs, and a GIF quantised with libimagequant):
)";

constexpr std::string_view kDecodedOutro =
    R"(Without --out or --gif it reports how fast the frames decode.
)";

constexpr std::string_view kInfoIntro = R"(--info tells what each file holds:
)";

constexpr std::string_view kFolders = R"(A FOLDER stands for the .fli and .flc files in it.
--encode writes a FLIC from PNG pictures, a GIF or another FLIC (see
'quelmo-render --encode --help').
)";

constexpr std::string_view kExitNotes =
    R"(With --decoded and --info: 0 when done, 5 when a FILE cannot be opened,
6 when it cannot be decoded (not a FLIC file, a size or depth refused, a
damaged frame; --info: not a FLIC file). With several FILEs: the code of the
first failure named on standard error. 2 also for a target that exists and is
not a regular file; 3 also when the run showed nothing to put in the GIF.

Manual: man quelmo-render (in the source tree: man -l doc/quelmo-render.1)
)";

}  // namespace

std::span<const RenderOptionRow> RenderOptionTable() {
  return kRows;
}

std::variant<RenderCommand, std::string> ParseRenderCommand(RenderForm form,
                                                            const std::vector<std::string>& args) {
  RenderCommand command;
  command.form = form;
  // files.info tells the file forms apart; for --decoded it stays false.
  command.files.info = form == RenderForm::Info;
  const bool capture = form == RenderForm::Capture;
  const std::string formName(FormName(form));
  bool haveOut = false;
  bool optionsEnded = false;
  std::size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    // Words that do not start with "-", and the single word "-", are FILEs. After "--", every word
    // is a FILE.
    if (optionsEnded || !word.starts_with("-") || word.size() < 2) {
      // The capture form's options end at FILE; the others take FILEs among their options.
      if (capture) break;
      command.files.inputs.push_back(word);
      continue;
    }
    if (word == "--") {
      // Everything after it is FILE (a name that starts with "-"); the program takes it too.
      optionsEnded = true;
      if (capture) {
        // The program also gets the "--", and i moves past it. Because optionsEnded is set, the
        // check of later words is skipped and a FILE starting with "-" is allowed.
        command.capture.setup.words.push_back(word);
        ++i;
        break;
      }
      continue;
    }
    const RenderOptionRow* row = FindRow(word, FormBit(form));
    if (row == nullptr) {
      // The capture form takes "-x" for FILE: its options are "--" words and -q, -h.
      if (capture && !word.starts_with("--")) break;
      return "unknown option " + word + (capture ? "" : " for " + formName);
    }
    std::string value;
    std::string written;
    // ReadOptionValue may move i past a separate value word. On failure, its message is returned
    // unchanged.
    if (auto problem = ReadOptionValue(*row, args, i, value, written)) return *problem;
    if (auto problem = row->apply(command, value, written)) return *problem;
    if (row->sink != nullptr) {
      if (value.empty()) return word + " needs a file name";
      // A sink row's path goes to the options of the current form.
      auto& sinks = capture ? command.capture.sinks : command.files.decoded.sinks;
      sinks.push_back({row->sink, value});
    }
    if (command.request != RenderRequest::Run) {
      // The request is copied into the capture options too, so a caller that only takes .capture
      // still sees Help or Version.
      command.capture.request = command.request;
      return command;
    }
    // Only the --out row sets haveOut; the check below accepts --out, --gif or any sink as the
    // capture form's output.
    haveOut = haveOut || row->apply == Out;
  }

  if (capture) {
    // Like the program's own command line, empty words are dropped; no FILE shows the usage
    // screen. The tool's options after FILE are named, not handed on as keywords.
    for (; i < args.size(); ++i) {
      // Any tool option after FILE is refused, with or without "=VALUE", unless it comes after
      // "--".
      if (!optionsEnded && NamesAnOption(args[i])) return args[i] + " must come before FILE";
      if (!args[i].empty()) command.capture.setup.words.push_back(args[i]);
    }
    // A capture with nothing to write is refused, because at least one output is needed.
    if (!haveOut && command.capture.gifPath.empty() && command.capture.sinks.empty())
      return "--out DIR is required (or --gif OUT.gif)";
    return command;
  }
  // The file forms need at least one FILE or FOLDER, taken from among their options.
  if (command.files.inputs.empty()) return formName + " needs FILE";
  if (command.files.gif && !command.files.decoded.gifPath && !command.files.decoded.outDir)
    return "--gif needs OUT.gif, or --out DIR for DIR/NAME.gif";
  return command;
}

std::string RenderSynopsisLine(RenderForm form) {
  std::string line = "quelmo-render";
  // Synopsis words are joined with single spaces and not wrapped, unlike the wrapped Synopsis.
  for (const std::string& word : SynopsisWords(form)) line += " " + word;
  return line;
}

std::string RenderUsage() {
  // Every form's synopsis, with no option help, for standard error after a parse failure.
  return Synopses("usage: ") +
         "Try 'quelmo-render --help' for more; the manual is quelmo-render(1).";
}

std::string RenderHelpText() {
  // The capture, --decoded and --info sections each list their own rows, then the requests under
  // "Every form", then the exit codes and the notes.
  return Synopses("Usage: ") + '\n' + std::string(kCaptureIntro) + '\n' +
         OptionList(kCaptureForm, false) + '\n' + std::string(kCaptureLines) + '\n' +
         std::string(kDecodedIntro) + OptionList(kDecodedForm, false) + std::string(kDecodedOutro) +
         '\n' + std::string(kInfoIntro) + OptionList(kInfoForm, false) + std::string(kFolders) +
         '\n' + "Every form:\n" + OptionList(kEveryForm, true) +
         "  --                 ends the options: a FILE may start with \"-\"\n\n" +
         "Exit status:\n" + ExitCodeList("  ") + '\n' + std::string(kExitNotes);
}

}  // namespace quelmo

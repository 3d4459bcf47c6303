/*
 * Turns the words after --encode into EncodeFormOptions and runs the encoding. Each option is one
 * row of kRows, and each row's apply function checks its value and sets a field. The same table
 * builds the usage line and the help text, so the two always list the same options. RunEncodeForm
 * parses, answers --help, then encodes into a ReplacingFile through a DescriptorSink. Only after
 * the sink is flushed and the file committed does OUT appear. Every problem goes to err with an
 * exit code from runtime/exit_code.h.
 */
#include "encode/encode_form.h"

#include <array>
#include <cstdio>
#include <ostream>

#include "runtime/exit_code.h"
#include "runtime/files.h"
#include "runtime/option_table.h"
#include "runtime/text_cells.h"
#include "runtime/whole_number.h"

namespace quelmo::encode {

namespace {

using Result = std::optional<std::string>;

// The milliseconds are range-checked by WholeNumberIn. Any word it cannot read or that falls
// outside 0 to 65535 becomes the message, and the settings are left as they were.
Result Delay(EncodeFormOptions& options, const std::string& value, const std::string&) {
  const auto ms = WholeNumberIn(value, 0, 65535);
  if (!ms) return "--delay needs 0 to 65535 milliseconds: " + value;
  options.settings.delayMs = static_cast<std::uint32_t>(*ms);
  return std::nullopt;
}

// The range 15 to 24 only rules out words that are not numbers or are too far off. The second test
// then rejects the values in between, so 20 passes WholeNumberIn but is refused here.
Result Depth(EncodeFormOptions& options, const std::string& value, const std::string&) {
  const auto depth = WholeNumberIn(value, 15, 24);
  if (!depth || (*depth != 15 && *depth != 16 && *depth != 24))
    return "--depth needs 15, 16 or 24: " + value;
  options.settings.depth = static_cast<std::uint16_t>(*depth);
  return std::nullopt;
}

// The index is stored in an optional. Index 0 therefore still counts as given when
// ParseEncodeArguments and EncodeFlic test settings.transparent.
Result Transparent(EncodeFormOptions& options, const std::string& value, const std::string&) {
  const auto index = WholeNumberIn(value, 0, 255);
  if (!index) return "--transparent needs a palette index from 0 to 255: " + value;
  options.settings.transparent = *index;
  return std::nullopt;
}

// Only an empty value is refused here. Whether the file exists and has a palette is found out
// later, when encoding reads it.
Result Palette(EncodeFormOptions& options, const std::string& value, const std::string&) {
  if (value.empty()) return "--palette needs a file";
  options.settings.paletteFile = value;
  return std::nullopt;
}

// The flag options take no value. They ignore both string arguments and only set their field.
Result NoRing(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.settings.ring = false;
  return std::nullopt;
}

Result Strip(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.settings.strip = true;
  return std::nullopt;
}

Result Exact(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.settings.exact = true;
  return std::nullopt;
}

Result Dither(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.settings.dither = true;
  return std::nullopt;
}

Result Quiet(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.quiet = true;
  return std::nullopt;
}

// Setting help makes ParseEncodeArguments return at once, before OUT and INPUT are required.
Result Help(EncodeFormOptions& options, const std::string&, const std::string&) {
  options.help = true;
  return std::nullopt;
}

// One option of --encode. name and alias are its two spellings, value is the placeholder shown in
// usage and help, and forms is matched against the 1 that FindOption is given below. takes says
// where the value comes from, and apply stores it or returns a message.
struct EncodeOptionRow {
  std::string_view name;
  std::string_view alias;
  std::string_view value;
  unsigned forms;
  std::string_view help;
  OptionValue takes;
  Result (*apply)(EncodeFormOptions& options, const std::string& value, const std::string& written);
};

// The order of the rows is the order in which options appear in both the usage line and the help
// list.
constexpr std::array kRows = {
    EncodeOptionRow{"--depth", "", "15|16|24", 1,
                    "write an FLC of that many bits a pixel instead of 8", OptionValue::Next,
                    Depth},
    EncodeOptionRow{"--delay", "", "MS", 1,
                    "each frame's time (default: the GIF's delays, or 70 ms;\nalso --delay MS)",
                    OptionValue::Joined, Delay},
    EncodeOptionRow{"--transparent", "", "I", 1, "the palette index that transparent pixels become",
                    OptionValue::Next, Transparent},
    EncodeOptionRow{"--palette", "", "FILE", 1,
                    "map every picture onto FILE's palette (a PNG or a FLIC)", OptionValue::Next,
                    Palette},
    EncodeOptionRow{"--no-ring", "", "", 1,
                    "no ring frame (the way back from the last picture to the\nfirst) after the "
                    "last frame",
                    OptionValue::None, NoRing},
    EncodeOptionRow{"--strip", "", "", 1, "leave a FLIC's prefix chunk and thumbnails out",
                    OptionValue::None, Strip},
    EncodeOptionRow{"--exact", "", "", 1, "refuse more than 256 colours rather than quantise",
                    OptionValue::None, Exact},
    EncodeOptionRow{"--dither", "", "", 1, "dither when quantising", OptionValue::None, Dither},
    EncodeOptionRow{"-q", "--quiet", "", 1, "print nothing but errors", OptionValue::None, Quiet},
    EncodeOptionRow{"-h", "--help", "", 1, "show this text", OptionValue::None, Help},
};

// The operand spelling, shared by the usage line and the first line of the help text.
constexpr std::string_view kOperands = "OUT.flc|OUT.fli";

// The help's prose before the option list. kOutro follows the list.
constexpr std::string_view kIntro =
    R"(Writes one FLIC animation: an FLC (any size up to 4096 x 4096, speed in ms) or an
FLI (320 x 200 only, speed in 1/70 s), each frame in the fewest bytes the format
allows. INPUT is PNG pictures, folders of PNGs (in natural name order: frame-2
before frame-10), one animated GIF (with its delays), or one FLIC.

Pictures: indexed ones keep their indices and palettes; RGB ones are exact when
they hold at most 256 colours together, else quantised (libimagequant, no
dithering); alpha becomes one transparent index (0 unless --transparent).
With --depth, an FLC of 15, 16 or 24 bits a pixel keeps every picture's own
colours (to the nearest RGB 5-5-5 or 5-6-5 holds; transparent pixels black),
with no palette; 16-bit files have magic 0xAF44, the others 0xAF12.
A FLIC is re-encoded losslessly: the same pictures and colours in every frame
chunk, its header (speed, flags, creator, bytes 88-127, frame count), prefix
chunk and thumbnails kept, and no frame larger than it was. It keeps its kind
(FLI or FLC) whatever OUT's extension.

)";

constexpr std::string_view kOutro =
    R"(OUT is written under a temporary name and renamed into place when complete.
Exit status: 0 done, 2 wrong command line (also an FLI that is not 320 x 200),
3 OUT cannot be written, 5 an INPUT cannot be opened, 6 an INPUT cannot be read
(damaged, not the first picture's size, too many colours with --exact).
)";

}  // namespace

// The Help row is left out of the synopsis, found by comparing its apply pointer with Help. The
// other rows appear bracketed, between OUT and INPUT.
std::string EncodeUsage() {
  std::vector<std::string> words{std::string(kOperands)};
  for (const EncodeOptionRow& row : kRows) {
    if (row.apply != Help) words.push_back("[" + OptionSpelling(row, false) + "]");
  }
  words.emplace_back("INPUT...");
  std::string text = WrappedWords("usage: quelmo-render --encode ", words);
  // Drops the final character of the wrapped text. RunEncodeForm writes its own '\n' after the
  // usage.
  text.pop_back();
  return text;
}

namespace {

// Messages carry file names and other words from the command line, so they pass through
// TerminalSafeText before reaching the terminal.
void Report(std::ostream& err, std::string_view problem) {
  err << "quelmo-render: " << TerminalSafeText(problem) << '\n';
}

}  // namespace

// Unlike the usage line, the help list shows every row: the filter accepts all of them.
std::string EncodeHelpText() {
  return "Usage: quelmo-render --encode " + std::string(kOperands) + " [OPTION...] INPUT...\n\n" +
         std::string(kIntro) +
         OptionHelpList(std::span<const EncodeOptionRow>(kRows), [](auto&) { return true; }) +
         '\n' + std::string(kOutro);
}

// Options and operands may be mixed. Operands are kept in order, and the first one is OUT. So
// "a.png out.flc" takes a.png as OUT and fails the extension check.
std::variant<EncodeFormOptions, std::string> ParseEncodeArguments(
    const std::vector<std::string>& args) {
  EncodeFormOptions options;
  std::vector<std::string> words;
  bool optionsEnd = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    // A lone "-" and any word after "--" count as operands, not options.
    if (optionsEnd || word.size() < 2 || word[0] != '-') {
      words.push_back(word);
      continue;
    }
    if (word == "--") {
      optionsEnd = true;
      continue;
    }
    const EncodeOptionRow* row = FindOption(std::span<const EncodeOptionRow>(kRows), word, 1);
    if (row == nullptr) return "unknown option " + word + " for --encode";
    std::string value;
    std::string written;
    // ReadOptionValue fills value and written according to the row's OptionValue kind. A value
    // taken from the next word is read through the index it is given.
    if (auto problem = ReadOptionValue(*row, args, i, value, written)) return *problem;
    if (auto problem = row->apply(options, value, written)) return *problem;
    // --help ends parsing here, so words after it are neither checked nor required.
    if (options.help) return options;
  }
  if (words.empty()) return "--encode needs OUT.flc or OUT.fli and INPUT";
  options.out = words.front();
  if (EndsWithIgnoringCase(options.out, ".flc")) {
    options.settings.kind = FlicKindOut::Flc;
  } else if (EndsWithIgnoringCase(options.out, ".fli")) {
    options.settings.kind = FlicKindOut::Fli;
  } else {
    return "OUT must end in .flc or .fli: " + options.out;
  }
  // Every operand after OUT is an INPUT, in the order given.
  options.settings.inputs.assign(words.begin() + 1, words.end());
  if (options.settings.inputs.empty()) return "--encode needs INPUT after " + options.out;
  const EncodeSettings& settings = options.settings;
  // With --depth, each pixel keeps its own colour and no palette is written. That is why the
  // options that shape an 8-bit palette are refused alongside it.
  if (settings.depth) {
    if (settings.kind == FlicKindOut::Fli) return "--depth writes an FLC: OUT must end in .flc";
    if (settings.transparent || !settings.paletteFile.empty() || settings.exact ||
        settings.dither) {
      return "--depth keeps each pixel's colour: --transparent, --palette, --exact and --dither "
             "are for 8-bit pictures";
    }
  }
  return options;
}

int RunEncodeForm(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  auto parsed = ParseEncodeArguments(args);
  // A wrong command line prints the message and then the synopsis, and exits with kExitUsage.
  if (auto* message = std::get_if<std::string>(&parsed)) {
    Report(err, *message);
    err << EncodeUsage() << '\n';
    return kExitUsage;
  }
  const EncodeFormOptions& options = std::get<EncodeFormOptions>(parsed);
  // Help goes to standard output. A failed write there is reported as kExitWriteFailed, not as
  // success.
  if (options.help) {
    out << EncodeHelpText();
    out.flush();
    if (out) return kExitSuccess;
    Report(err, "cannot write to standard output");
    return kExitWriteFailed;
  }
  // The target is checked before anything is created, so an unsuitable OUT is a usage error and no
  // temporary file is made.
  if (auto unsuitable = ReplacingFile::UnsuitableTarget(options.out)) {
    Report(err, *unsuitable);
    return kExitUsage;
  }
  ReplacingFile file;
  if (!file.Create(options.out)) {
    Report(err, file.Error());
    return kExitWriteFailed;
  }
  DescriptorSink sink(file.Descriptor());
  const EncodeOutcome outcome = EncodeFlic(options.settings, sink);
  // On any failure the temporary file is discarded and OUT stays untouched. Write failures get the
  // "cannot write OUT:" prefix; input problems are reported as they are.
  if (outcome.exitCode != 0) {
    file.Discard();
    Report(err, outcome.exitCode == kExitWriteFailed
                    ? "cannot write " + options.out + ": " + outcome.problem
                    : outcome.problem);
    return outcome.exitCode;
  }
  // The report is made before OUT is put in place, so that nothing after that can fail for
  // want of memory.
  std::string line;
  if (!options.quiet) {
    line = TerminalSafeText(options.out) + ": " + std::to_string(outcome.frames) + " frames (" +
           std::to_string(outcome.headerFrames) + " counted), " + std::to_string(outcome.bytes) +
           " bytes";
    // inputBytes is only set when a FLIC is re-encoded, so only then is the size compared. For
    // example, 50000 bytes out of 80000 prints "62.5 % of 80000 bytes".
    if (outcome.inputBytes != 0) {
      char share[32];
      std::snprintf(
          share, sizeof share, "%.1f",
          100.0 * static_cast<double>(outcome.bytes) / static_cast<double>(outcome.inputBytes));
      line += " (" + std::string(share) + " % of " + std::to_string(outcome.inputBytes) +
              " bytes; " + std::to_string(outcome.framesKept) + " frames kept as stored)";
    }
    if (!outcome.note.empty()) line += "; " + outcome.note;
    line += '\n';
  }
  // The sink is flushed before the commit, so its buffered bytes reach the file before it is
  // renamed into place. The sink's error is preferred because it names the earlier failure.
  if (!sink.Flush() || !file.Commit()) {
    const std::string why = sink.Error().empty() ? file.Error() : sink.Error();
    file.Discard();
    Report(err, "cannot write " + options.out + ": " + why);
    return kExitWriteFailed;
  }
  // The summary is printed only once OUT is in place. If standard output fails then, the exit code
  // is kExitWriteFailed even though OUT was written.
  if (!line.empty()) {
    out << line;
    out.flush();
    if (!out) {
      Report(err, "cannot write to standard output");
      return kExitWriteFailed;
    }
  }
  return kExitSuccess;
}

}  // namespace quelmo::encode

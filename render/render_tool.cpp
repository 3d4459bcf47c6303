#include "render/render_tool.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>

#include "app/command_line.h"
#include "display/console.h"
#include "render/file_form.h"
#include "render/gif_writer.h"
#include "render/png_image.h"
#include "runtime/files.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

int ParsePositive(const std::string& text) {
  int value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 1) return 0;
  return value;
}

namespace {

constexpr std::string_view kRenderHelpBody =
    R"(Usage: quelmo-render [OPTION...] FILE [EFFECT...]
       quelmo-render --decoded [OPTION...] FILE|FOLDER...
       quelmo-render --info [--json] [-j N] [-q] FILE|FOLDER...
       quelmo-render --help | --version

Runs the player on FILE as 'quelmo FILE EFFECT...' would, without a window
and without waiting, and writes the screen each time the player waits: the
loading screen, then every frame as shown. Options go in front of FILE.

  --out DIR          write DIR/screen-0001.png, screen-0002.png, ...
  --gif OUT.gif      write the frames as one animated GIF that loops for ever
  --loading          put the loading screen into the GIF too (PNG pictures
                     always have it)
  --no-loading       leave the loading screen out of everything
  --frames N         stop after N waits (default: the loading screen and one
                     per frame)
  --keys LIST        press keys: KEY@PASS,... where KEY is ESC, SPACE, UP,
                     DOWN, PLUS or one character, PASS counts frames from 1
  --adapter vesa|vga|none
                     the display the player finds (default vesa: a window)
  --delay=MS|file, --delay MS
                     the player's own option, handed to it in front of FILE
  -q, --quiet        print nothing but errors
  -h, --help         show this text
  --version          show the version

One line per picture goes to standard output: NUMBER MODE DELAY X Y (and
"blank" after FLASHING's blanks).

--decoded converts the file's own pictures, at its own size and speed, in
the file's exact colours (those no palette chunk sets are black):
  --gif OUT.gif      one animated GIF (one FILE)
  --gif --out DIR    DIR/NAME.gif for each FILE
  --out DIR          PNG frames: DIR/frame-0001.png, ... (several FILEs or a
                     FOLDER: DIR/NAME/frame-0001.png, ...)
  --scale N          each pixel as N x N (1 to 16)
  --transparent I    palette index I is transparent (GIF and PNG)
  --keep-ring        keep the ring frame (the first picture again at the end)
  --frames N         N pictures (default: one pass)
  -j N               N files at a time (default: one per processor core)
  -q, --quiet        print nothing but errors
Without --out or --gif it reports how fast the frames decode.
--info tells what each file holds (--json: as a JSON array).
A FOLDER stands for the .fli and .flc files in it.

)";

constexpr std::string_view kRenderExitNotes =
    R"(With --decoded and --info: 0 when done, 5 when a FILE cannot be opened,
6 when it cannot be decoded (not a FLIC file, a size or depth refused, a
damaged frame; --info: not a FLIC file). With several FILEs: the code of the
first failure named on standard error. 2 also for a target that exists and is
not a regular file; 3 also when the run showed nothing to put in the GIF.

Manual: man quelmo-render (in the source tree: man -l doc/quelmo-render.1)
)";

constexpr char kStandardOutputFailure[] = "cannot write to standard output";

// A word that is one of this tool's options (no keyword of the program starts with "--").
bool IsRenderOption(std::string_view word) {
  static constexpr std::string_view kOptions[] = {
      "--out",     "--gif",  "--frames",  "--keys",  "--adapter", "--no-loading",
      "--loading", "--help", "--version", "--delay", "--decoded", "--keep-ring",
      "--info",    "--json", "--quiet",   "-q",      "-h"};
  for (std::string_view option : kOptions) {
    if (word == option || (word.starts_with(option) && word[option.size()] == '=')) return true;
  }
  return false;
}

}  // namespace

std::string RenderHelpText() {
  return std::string(kRenderHelpBody) + "Exit status:\n" + ExitCodeList("  ") + '\n' +
         std::string(kRenderExitNotes);
}

SilencedConsole::SilencedConsole()
    : previous_(ConsoleOutput()), previousEscapes_(ConsoleWritesEscapes()) {
  ConsoleSetOutput(nowhere_, false);
}

SilencedConsole::~SilencedConsole() {
  ConsoleSetOutput(previous_, previousEscapes_);
}

std::variant<RenderToolOptions, std::string> ParseRenderToolArguments(
    const std::vector<std::string>& args) {
  RenderToolOptions options;
  bool haveOut = false;
  std::size_t i = 0;
  // Options stop at the first word that is not one: that is FILE.
  for (; i < args.size() && (args[i].starts_with("--") || args[i] == "-q" || args[i] == "-h");
       ++i) {
    const std::string& option = args[i];
    if (option == "--help" || option == "-h" || option == "--version") {
      options.request = option == "--version" ? RenderToolOptions::Request::Version
                                              : RenderToolOptions::Request::Help;
      return options;
    }
    if (option == "--no-loading") {
      options.skipLoading = true;
      continue;
    }
    if (option == "--loading") {
      options.gifLoading = true;
      continue;
    }
    if (option == "-q" || option == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (option.starts_with(kDelayOption) || option == "--delay") {
      // --delay MS as --delay=MS, as the program takes both.
      const bool separate = option == "--delay";
      if (separate && i + 1 >= args.size()) return "--delay needs a value";
      const std::string value = separate ? args[++i] : option.substr(kDelayOption.size());
      if (!ParseDelayValue(value)) {
        return "--delay needs file or 0 to 3000 milliseconds: " +
               (separate ? "--delay " + value : option);
      }
      // The program's own option: it goes in front of FILE.
      options.setup.words.push_back(std::string(kDelayOption) + value);
      continue;
    }
    if (i + 1 >= args.size()) return option + " needs a value";
    const std::string& value = args[++i];
    if (option == "--out") {
      if (value.empty()) return "--out needs a folder";
      options.outDir = value;
      haveOut = true;
    } else if (option == "--gif") {
      if (value.empty()) return "--gif needs a file name";
      options.gifPath = value;
    } else if (option == "--frames") {
      const int frames = ParsePositive(value);
      if (frames == 0) return "--frames needs a number from 1: " + value;
      options.setup.captureLimit = frames;
    } else if (option == "--keys") {
      auto keys = ParseKeyScript(value);
      if (!keys) return "--keys: not a list of KEY@PASS: " + value;
      options.setup.keys = std::move(*keys);
    } else if (option == "--adapter") {
      auto adapterClass = ParseAdapterName(value);
      if (!adapterClass) return "--adapter must be vesa, vga or none: " + value;
      options.setup.adapterClass = *adapterClass;
    } else {
      return "unknown option " + option;
    }
  }
  // Like the program's own command line, empty words are dropped; no FILE shows the usage screen.
  for (; i < args.size(); ++i) {
    if (IsRenderOption(args[i])) return args[i] + " must come before FILE";
    if (!args[i].empty()) options.setup.words.push_back(args[i]);
  }
  if (!haveOut && options.gifPath.empty()) return "--out DIR is required (or --gif OUT.gif)";
  return options;
}

std::string CapturePngPath(const std::string& outDir, int number) {
  char name[32];
  std::snprintf(name, sizeof(name), "screen-%04d.png", number);
  return (std::filesystem::path(outDir) / name).string();
}

std::string CaptureLine(const Capture& capture) {
  return std::to_string(capture.number) + ' ' + std::to_string(capture.mode) + ' ' +
         std::to_string(capture.delayMs) + ' ' + std::to_string(capture.windowX) + ' ' +
         std::to_string(capture.windowY) + (capture.blank ? " blank" : "");
}

bool WriteCapturePng(const std::string& outDir, const Capture& capture, std::string* error) {
  return WriteIndexedPng(CapturePngPath(outDir, capture.number), capture.width, capture.height,
                         capture.pixels, capture.registers, error);
}

void ReportRenderProblem(std::ostream& err, std::string_view problem) {
  err << "quelmo-render: " << TerminalSafeText(problem) << '\n';
}

int ExitCodeAfterOutput(std::ostream& out, std::ostream& err, int code) {
  out.flush();
  if (out) return code;
  ReportRenderProblem(err, kStandardOutputFailure);
  return kRenderExitWriteFailed;
}

int RunRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  if (!args.empty() && (args.front() == "--decoded" || args.front() == "--info")) {
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    for (const std::string& word : rest) {
      if (word == "--help" || word == "-h" || word == "--version")
        return RunRenderTool({word}, out, err);
    }
    return RunFileForm(args.front() == "--info", rest, out, err);
  }
  auto parsed = ParseRenderToolArguments(args);
  if (auto* message = std::get_if<std::string>(&parsed)) {
    ReportRenderProblem(err, *message);
    err << kRenderUsage << '\n';
    return kRenderExitUsage;
  }
  const RenderToolOptions& options = std::get<RenderToolOptions>(parsed);
  if (options.request == RenderToolOptions::Request::Help) {
    out << RenderHelpText();
    return ExitCodeAfterOutput(out, err, 0);
  }
  if (options.request == RenderToolOptions::Request::Version) {
    out << "quelmo-render " << QuelmoVersion() << '\n';
    return ExitCodeAfterOutput(out, err, 0);
  }

  if (!options.outDir.empty()) {
    std::error_code error;
    std::filesystem::create_directories(options.outDir, error);
    if (error) {
      ReportRenderProblem(err, "cannot create " + options.outDir + ": " + error.message());
      return kRenderExitWriteFailed;
    }
  }
  // Only regular files are written or replaced: never a device or a folder of that name.
  if (!options.gifPath.empty()) {
    if (auto unsuitable = ReplacingFile::UnsuitableTarget(options.gifPath)) {
      ReportRenderProblem(err, *unsuitable);
      return kRenderExitUsage;
    }
  }
  AnimatedGifWriter gif;
  if (!options.gifPath.empty() && !gif.Open(options.gifPath)) {
    ReportRenderProblem(err, gif.Error());
    return kRenderExitWriteFailed;
  }

  std::optional<SilencedConsole> silenced;
  if (options.quiet) silenced.emplace();
  std::string failure;
  int failureCode = kRenderExitWriteFailed;
  RenderOutcome outcome = RenderRun(options.setup, [&](const Capture& capture) {
    KeepResponsive();
    const bool loading = capture.number == 1;
    if (options.skipLoading && loading) return true;
    // The loading screen shows the path as given: a GIF to share leaves it out unless asked.
    const bool toGif = !options.gifPath.empty() && (!loading || options.gifLoading);
    if (!toGif && options.outDir.empty()) return true;
    if (!options.outDir.empty()) {
      const std::string path = CapturePngPath(options.outDir, capture.number);
      if (auto unsuitable = ReplacingFile::UnsuitableTarget(path)) {
        failure = *unsuitable;
        failureCode = kRenderExitUsage;
        return false;
      }
      if (!WriteCapturePng(options.outDir, capture, &failure)) return false;
    }
    if (toGif && !gif.AddFrame(capture.width, capture.height, capture.pixels, capture.registers,
                               capture.delayMs)) {
      failure = gif.Error();
      return false;
    }
    if (!options.quiet) out << CaptureLine(capture) << '\n';
    return true;
  });
  silenced.reset();
  out.flush();
  if (!out && failure.empty()) failure = kStandardOutputFailure;
  if (!options.gifPath.empty()) {
    if (!failure.empty() || outcome.exitCode != 0) {
      // A run that failed, or that the player ended with a run-time error, leaves no GIF
      // behind, however far it got.
      gif.Discard();
    } else if (!gif.Finish()) {
      // Nor does a run that showed nothing (the usage screen asked for).
      failure = gif.Error() + " for " + options.gifPath;
    }
  }
  if (!failure.empty()) {
    ReportRenderProblem(err, failure);
    return failureCode;
  }
  return outcome.exitCode;
}

}  // namespace quelmo

// quelmo-render's full form: runs the whole program (command line, messages, adapter rules,
// loading screen, play loop, effects, backdrops) without a window and without waiting, and writes
// the screen at every wait as a picture.
//
//   quelmo-render --out DIR [--frames N] [--keys LIST] [--adapter vesa|vga|none] FILE [KEYWORD ...]
//   quelmo-render --gif OUT.gif ... (with or without --out): the same captures as one animated GIF,
//   without the loading screen (capture 1) unless --loading asks for it.
//   --no-loading leaves the loading screen out of everything; the others keep their numbers.
//   --delay=MS, --delay MS or --delay=file goes to the program as its own option in front of FILE.
//   -q / --quiet: no lines and none of the program's messages on standard output.
//
// Everything from FILE on is the program's own command line (so keywords may start with "-").
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/render_capture.h"
#include "runtime/exit_code.h"

namespace quelmo {

// Exit codes of the tool's own failures; otherwise the program's own code. --decoded and --info
// end with kExitCannotOpen or kExitNotPlayable for a file they cannot open or decode.
inline constexpr int kRenderExitUsage = kExitUsage;
inline constexpr int kRenderExitWriteFailed = kExitWriteFailed;

// After a wrong command line, on standard error.
inline constexpr char kRenderUsage[] =
    "usage: quelmo-render [--out DIR] [--gif OUT.gif] [--loading] [--frames N] [--keys LIST]\n"
    "                     [--adapter vesa|vga|none] [--no-loading] [--delay=MS|file] [-q]\n"
    "                     FILE [KEYWORD ...]\n"
    "       (--out, --gif or both; options before FILE)\n"
    "       quelmo-render --decoded [--frames N] [--keep-ring] [--out DIR] [-q] FILE\n"
    "       quelmo-render --info [--json] FILE...\n"
    "       quelmo-render --encode OUT.flc|OUT.fli [OPTION...] INPUT...\n"
    "       quelmo-render --help | --version\n"
    "Try 'quelmo-render --help' for more; the manual is quelmo-render(1).";

// --help and -h, on standard output: plain text, no escape codes.
std::string RenderHelpText();

struct RenderToolOptions {
  enum class Request { Render, Help, Version };
  Request request = Request::Render;
  std::string outDir;        // empty: no pictures
  std::string gifPath;       // empty: no animated GIF
  bool skipLoading = false;  // --no-loading: out of the pictures, the lines and the GIF
  bool gifLoading = false;   // --loading: the loading screen goes into the GIF too
  bool quiet = false;        // -q: nothing on standard output
  RenderSetup setup;
};

// A stream that takes everything and keeps nothing, without failing (-q).
class DiscardingStream : public std::ostream {
 public:
  DiscardingStream() : std::ostream(&buffer_) {}

 private:
  struct Buffer : std::streambuf {
    int overflow(int c) override { return traits_type::not_eof(c); }
  };
  Buffer buffer_;
};

// -q: the program's messages go nowhere while one lives; then the console writes where it did.
class SilencedConsole {
 public:
  SilencedConsole();
  ~SilencedConsole();
  SilencedConsole(const SilencedConsole&) = delete;
  SilencedConsole& operator=(const SilencedConsole&) = delete;

 private:
  DiscardingStream nowhere_;
  std::ostream& previous_;
  bool previousEscapes_;
};

// The options before FILE, and FILE with its keywords; a message saying what is wrong otherwise
// (an option of this tool after FILE among them). --help, -h and --version stop the parse.
std::variant<RenderToolOptions, std::string> ParseRenderToolArguments(
    const std::vector<std::string>& args);

// A whole number from 1 (as --frames takes), or 0 when `text` is not one.
int ParsePositive(const std::string& text);

// DIR/screen-0001.png for capture 1, and so on.
std::string CapturePngPath(const std::string& outDir, int number);
// The line printed for a capture: number, mode, delay, window x and y, separated by spaces, and
// the word "blank" after those of FLASHING's blanks.
std::string CaptureLine(const Capture& capture);
// The capture as an 8-bit indexed PNG of its mode's size with the 256 registers as palette;
// false with the reason in `error` (when given) when it cannot be written.
bool WriteCapturePng(const std::string& outDir, const Capture& capture,
                     std::string* error = nullptr);

// --decoded and --info (first word) go to their own forms (render/render_decoded.h).
// Writes "quelmo-render: PROBLEM" as one line on `err`, control characters shown as \xHH (see
// TerminalSafeText): problems name files and words from the command line.
void ReportRenderProblem(std::ostream& err, std::string_view problem);

// `code` when all that was written to `out` arrived; otherwise says so on `err` and gives
// kRenderExitWriteFailed (standard output on a full disk or a closed pipe).
int ExitCodeAfterOutput(std::ostream& out, std::ostream& err, int code);

// The whole form: parses `args` (the words after the program name), runs the program, writes a
// picture and a line on `out` per capture that went into a picture or the GIF; problems of the
// tool itself go to `err`. Returns the program's exit code, or kRenderExitUsage /
// kRenderExitWriteFailed.
int RunRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quelmo

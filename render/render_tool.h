// quelmo-render's full form: runs the whole program (command line, messages, adapter rules,
// loading screen, play loop, effects, backdrops) without a window and without waiting, and writes
// the screen at every wait as a picture.
//
//   quelmo-render --out DIR [--frames N] [--keys LIST] [--adapter vesa|vga|none] FILE [KEYWORD ...]
//   quelmo-render --gif OUT.gif ... (with or without --out): the same captures as one animated GIF
//   --no-loading leaves the loading screen (capture 1) out; the others keep their numbers.
//   --delay=MS or --delay=file goes to the program as its own option in front of FILE.
//
// Everything from FILE on is the program's own command line (so keywords may start with "-").
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/render_capture.h"

namespace quelmo {

inline constexpr int kRenderExitUsage = 2;
inline constexpr int kRenderExitWriteFailed = 3;

inline constexpr char kRenderUsage[] =
    "usage: quelmo-render [--out DIR] [--gif OUT.gif] [--frames N] [--keys LIST]\n"
    "                     [--adapter vesa|vga|none] [--no-loading] [--delay=MS|file]\n"
    "                     FILE [KEYWORD ...]\n"
    "       (--out, --gif or both; options before FILE)\n"
    "       quelmo-render --decoded [--frames N] [--keep-ring] [--out DIR] FILE\n"
    "       quelmo-render --info [--json] FILE...\n"
    "       quelmo-render --help | --version\n"
    "See quelmo-render(1).";

struct RenderToolOptions {
  enum class Request { Render, Help, Version };
  Request request = Request::Render;
  std::string outDir;   // empty: no pictures
  std::string gifPath;  // empty: no animated GIF
  bool skipLoading = false;
  RenderSetup setup;
};

// The options before FILE, and FILE with its keywords; a message saying what is wrong otherwise
// (an option of this tool after FILE among them). --help and --version stop the parse.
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
// picture and a line on `out` per capture; problems of the tool itself go to `err`. Returns the
// program's exit code, or kRenderExitUsage / kRenderExitWriteFailed.
int RunRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quelmo

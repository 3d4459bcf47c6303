// quelmo-render's full form: runs the whole program (command line, messages, adapter rules,
// loading screen, play loop, effects, backdrops) without a window and without waiting, and writes
// the screen at every wait as a picture.
// The pictures go to the outputs (render/picture_sink.h) that the options ask for
// (render/render_options.h).
//
// Everything from FILE on is the program's own command line (so keywords may start with "-").
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "render/render_capture.h"
#include "render/render_options.h"
#include "runtime/exit_code.h"

namespace quelmo {

// Exit codes of the tool's own failures; otherwise the program's own code. --decoded and --info
// end with kExitCannotOpen or kExitNotPlayable for a file they cannot open or decode.
inline constexpr int kRenderExitUsage = kExitUsage;
inline constexpr int kRenderExitWriteFailed = kExitWriteFailed;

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

// The capture form's options before FILE, and FILE with its keywords (render/render_options.h);
// a message saying what is wrong otherwise (an option of this tool after FILE among them).
// --help, -h and --version stop the parse.
std::variant<RenderToolOptions, std::string> ParseRenderToolArguments(
    const std::vector<std::string>& args);

// DIR/screen-0001.png for capture 1, and so on.
std::string CapturePngPath(const std::string& outDir, int number);
// The line printed for a capture: number, mode, delay, window x and y, separated by spaces, and
// the word "blank" after those of FLASHING's blanks.
std::string CaptureLine(const Capture& capture);
// --decoded and --info (first word) go to their own forms (render/render_decoded.h).
// Writes "quelmo-render: PROBLEM" as one line on `err`, control characters shown as \xHH (see
// TerminalSafeText): problems name files and words from the command line.
void ReportRenderProblem(std::ostream& err, std::string_view problem);

// `code` when all that was written to `out` arrived; otherwise says so on `err` and gives
// kRenderExitWriteFailed (standard output on a full disk or a closed pipe).
int ExitCodeAfterOutput(std::ostream& out, std::ostream& err, int code);

// The whole tool: parses `args` (the words after the program name) and runs the form they ask
// for. The capture form runs the program, hands each capture to the outputs and writes a line on
// `out` per capture that went into one; problems of the tool itself go to `err`. Returns the
// program's exit code, or kRenderExitUsage / kRenderExitWriteFailed.
int RunRenderTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quelmo

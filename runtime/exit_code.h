// The exit codes of quelmo and quelmo-render, all in one place: a script tells success from
// failure, and one failure from another, by these alone.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace quelmo {

enum ExitCode : int {
  // Play ended (ESC, the window closed), or the help, the version or the usage screen asked for
  // with "?".
  kExitSuccess = 0,
  // No display to play on, a graphics error, or the display lost during play.
  kExitDisplay = 1,
  // A wrong command line: no arguments, an unknown effect or option, a bad option value.
  kExitUsage = 2,
  // Standard output, a picture or the GIF cannot be written.
  kExitWriteFailed = 3,
  // The run time's stop when a folder cannot be listed for lack of descriptors.
  kExitTooManyOpenFiles = 4,
  // FILE cannot be opened: missing, a folder, a device or FIFO, not readable.
  kExitCannotOpen = 5,
  // FILE opened but cannot be played: not a FLIC, a refused size or colour depth, a damaged
  // frame.
  kExitNotPlayable = 6,
  // The run time's stops for a failed read or seek, and for a read from a file not open.
  kExitReadError = 100,
  kExitFileNotOpen = 103,
  // Ended by signal N: 128 + N.
  kExitSignalBase = 128,
  // Memory ran out.
  kExitHeapOverflow = 203,
};

// True for the codes of an end by signal (128 + N, N up to the last real-time signal).
constexpr bool EndedBySignal(int code) {
  return code > kExitSignalBase && code <= kExitSignalBase + 64;
}

// One line each, for help texts (the signals' codes, kExitSignalBase + N, apart).
struct ExitCodeMeaning {
  ExitCode code;
  std::string_view meaning;
};
inline constexpr ExitCodeMeaning kExitCodeMeanings[] = {
    {kExitSuccess, "play ended, or the help, version or usage screen asked for"},
    {kExitDisplay, "no display to play on, or the display was lost"},
    {kExitUsage, "a wrong command line"},
    {kExitWriteFailed, "standard output or a picture cannot be written"},
    {kExitTooManyOpenFiles, "too many open files"},
    {kExitCannotOpen, "FILE cannot be opened (missing, a folder, not readable)"},
    {kExitNotPlayable, "FILE cannot be played (not a FLIC, refused size or depth, bad frame)"},
    {kExitReadError, "a read error"},
    {kExitFileNotOpen, "a read from a file that is not open"},
    {kExitHeapOverflow, "out of memory"},
};

// The codes and their meanings, one a line, each line starting with `indent`; the signals' code
// last.
inline std::string ExitCodeList(std::string_view indent) {
  auto line = [indent](std::string code, std::string_view meaning) {
    code.resize(std::max<std::size_t>(code.size(), 6), ' ');
    return std::string(indent) + code + std::string(meaning) + '\n';
  };
  std::string text;
  for (const ExitCodeMeaning& exit : kExitCodeMeanings)
    text += line(std::to_string(exit.code), exit.meaning);
  return text + line(std::to_string(kExitSignalBase) + "+N", "ended by signal N");
}

}  // namespace quelmo

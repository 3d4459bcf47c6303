// The program driver: start-up, the main sequence, and every way out it takes itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "display/adapter.h"
#include "flic/flic_file.h"

namespace quelmo {

// The loading screen's title line; at x 5 its 8-pixel cells fit the 320-pixel screen.
inline constexpr std::string_view kLoadingTitle = "QUELMO Ver. #1a, by Quelmo developers";

// The one open animation.
extern FlicFile TheFlic;

// Runs the modules' start-up steps in order, with the adapter answered by `bios`.
void StartModules(const VideoBios& bios);

// Opens `fileName` (FileName as parsed) into `flic` and reports the outcome as the main sequence
// does: a failure message, or "Flic Opened" and an empty line; then refuses a size other than
// 320 x 200. Every refusal ends the program with exit code 0, with the cause on standard error
// under flic.givenName (`fileName` when that is empty).
void OpenFlicOrStop(FlicFile& flic, const std::string& fileName);

// The main sequence over `args` (the command-line words after the program name, empty words
// dropped). Ends by throwing ProgramExit.
[[noreturn]] void RunMainSequence(const std::vector<std::string>& args);

// Start-up and main sequence; returns the exit code. Every stop inside ends here, after the
// graphics kernel was left and the console restored.
int RunQuelmo(const std::vector<std::string>& args, const VideoBios& bios);

// The argv words after the program name, without empty ones.
std::vector<std::string> CommandLineWords(int argc, char** argv);

}  // namespace quelmo

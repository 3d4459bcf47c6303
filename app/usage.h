// The usage screen.
#pragma once

#include "runtime/exit_code.h"

namespace quelmo {

// Prints the usage screen and ends the program with `exitCode`: kExitSuccess when it was asked
// for, kExitUsage when a wrong command line brought it up.
[[noreturn]] void ShowUsage(ExitCode exitCode);

}  // namespace quelmo

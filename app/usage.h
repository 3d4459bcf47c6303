// The usage screen.
#pragma once

namespace quelmo {

// Prints the help screen and ends the program with exit code 0.
[[noreturn]] void ShowUsage();

}  // namespace quelmo

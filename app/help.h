// The help text of --help and -h: plain text for standard output, without escape sequences.
#pragma once

#include <string>

namespace quelmo {

// The synopsis, the options, the effects, the keys, the exit codes and where the manual is.
std::string HelpText();

}  // namespace quelmo

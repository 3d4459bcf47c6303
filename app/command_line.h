// The command line: the file name and the effect keywords.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "flic/effect_set.h"

namespace quelmo {

// The first argument, upper-cased; what OpenFlic is given and the resolution message prints.
extern std::string FileName;

// Sets FileName and `effects` from `args` (argument 1 the file name, the rest keywords; at
// least one argument). Shows the usage screen, which ends the program, on "?" or an unknown
// keyword.
void ParseCommandLine(const std::vector<std::string>& args, EffectSet& effects);

std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);

}  // namespace quelmo

// The command line: the file name and the effect keywords.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "play/effect_set.h"

namespace quelmo {

// The first argument, upper-cased; what OpenFlic is given and the resolution message prints.
extern std::string FileName;

// Sets FileName and `effects` from `args` (argument 1 the file name, the rest keywords; at
// least one argument). Shows the usage screen, which ends the program, on "?" or an unknown
// keyword (naming the unknown word on standard error).
void ParseCommandLine(const std::vector<std::string>& args, EffectSet& effects);

// The project's version ("1.0.0"), and the line --version prints: "quelmo 1.0.0".
std::string_view QuelmoVersion();
std::string VersionLine();

// What a command line asks for besides play: "--help" or "-h" the usage screen, "--version" the
// version line; each only as the only word, and only when the program would find no file to
// open under that name (`fileExists` answers for the name as it would be opened).
enum class CommandLineRequest { Play, Usage, Version };
CommandLineRequest RequestOf(const std::vector<std::string>& args,
                             const std::function<bool(const std::string&)>& fileExists);

// A starting frame delay from --delay=MS (0 to 3000) or --delay=file (the file's own speed).
struct StartDelayChoice {
  bool fromFile = false;
  std::int32_t ms = 0;
  friend bool operator==(const StartDelayChoice&, const StartDelayChoice&) = default;
};
inline constexpr std::string_view kDelayOption = "--delay=";
// The value after "--delay="; nothing when it is neither "file" nor a whole number of
// milliseconds from 0 to 3000.
std::optional<StartDelayChoice> ParseDelayValue(std::string_view value);

// The options in front of FILE: the --delay=VALUE words (the last one counts).
struct LeadingOptions {
  std::optional<StartDelayChoice> delay;
  std::string badWord;  // the first option whose value is not one; empty when all were
};
// Takes the options in front of FILE off `args`, which then starts with FILE.
LeadingOptions TakeLeadingOptions(std::vector<std::string>& args);

std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);

}  // namespace quelmo

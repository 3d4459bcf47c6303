// The command line: the file name and the effect keywords.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "play/effect_set.h"

namespace quelmo {

// The first argument, upper-cased; what OpenFlic is given and the resolution message prints.
extern std::string FileName;

// Sets FileName and `effects` from `args` (argument 1 the file name, the rest keywords; at
// least one argument). Shows the usage screen, which ends the program, on "?" (exit code 0) or an
// unknown keyword (naming the unknown word on standard error; kExitUsage).
void ParseCommandLine(const std::vector<std::string>& args, EffectSet& effects);

// The project's version ("1.0.0"), and the line --version prints: "quelmo 1.0.0".
std::string_view QuelmoVersion();
std::string VersionLine();

// A starting frame delay from --delay=MS (0 to 3000) or --delay=file (the file's own speed).
struct StartDelayChoice {
  bool fromFile = false;
  std::int32_t ms = 0;
  friend bool operator==(const StartDelayChoice&, const StartDelayChoice&) = default;
};
inline constexpr std::string_view kDelayOption = "--delay=";
// The value after "--delay=" (or the word after "--delay"); nothing when it is neither "file" nor
// a whole number of milliseconds from 0 to 3000.
std::optional<StartDelayChoice> ParseDelayValue(std::string_view value);

// What a command line asks for besides play: --help or -h the help text, --version the version
// line.
enum class CommandLineRequest { Play, Help, Version };

// The option that leaves the configuration file unread.
inline constexpr std::string_view kNoConfigOption = "--no-config";

// The options in front of FILE: --delay=VALUE or --delay VALUE (the last one counts),
// --no-config, --help, -h, --version, and "--", which ends them. Any other word that starts with
// "-" (except "-" alone) is an unknown option. A lone word that the program would open as a file
// (`fileExists` answers for the word as written) is FILE, whatever it looks like.
struct LeadingOptions {
  CommandLineRequest request = CommandLineRequest::Play;
  std::optional<StartDelayChoice> delay;
  bool noConfig = false;
  std::string badWord;        // the first --delay whose value is not one, as written
  std::string unknownOption;  // the first unknown option's name (without "=VALUE")
};

// One option in front of FILE, as the parser reads it and --help shows it.
struct PlayerOptionHelp {
  std::string_view shown;  // "--delay=MS, --delay MS", or empty
  std::string_view text;   // a new line goes on at the help column
};
struct PlayerOptionRow {
  std::string_view name;   // "--delay"
  std::string_view alias;  // another spelling ("-h" for --help), or empty
  bool takesValue;         // NAME=VALUE, or VALUE in the next word
  // Stores `value` (`written`: the option and value as given, for a message).
  void (*apply)(LeadingOptions& options, std::string_view value, std::string_view written);
  // The lines --help shows for it (an option with two ways of use has two).
  std::array<PlayerOptionHelp, 2> help;
};
// Every option in front of FILE, in the order --help shows them.
std::span<const PlayerOptionRow> PlayerOptionTable();

// Takes the options in front of FILE off `args`, which then starts with FILE. Stops at --help,
// --version or an unknown option.
LeadingOptions TakeLeadingOptions(std::vector<std::string>& args,
                                  const std::function<bool(const std::string&)>& fileExists);

std::string TrimLeft(std::string_view text);
std::string TrimRight(std::string_view text);
std::string UpperCase(std::string_view text);

}  // namespace quelmo

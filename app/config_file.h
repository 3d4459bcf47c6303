// The user's own defaults: options as on the command line, read from a configuration file
// before the command line's, which win.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "app/command_line.h"

namespace quelmo {

// Where the file is looked for: quelmo/quelmo.conf under XDG_CONFIG_HOME when that is an absolute
// path, else under HOME's .config; empty when neither is set.
std::string ConfigFilePath(const char* xdgConfigHome, const char* home);
// The same for this process's environment.
std::string UserConfigFilePath();

// What a configuration file sets, or its first problem.
struct ConfigOptions {
  std::optional<StartDelayChoice> delay;
  std::string problemAt;  // "PATH:LINE" (or PATH alone when it cannot be read)
  std::string problem;    // empty when the file is sound
};

// The options in `text` (the file at `path`): on each line, words as on the command line in front
// of FILE (--delay=VALUE or --delay VALUE, the last one counting); "#" starts a comment that runs
// to the line's end. Any other word is a problem.
ConfigOptions ParseConfigText(std::string_view text, const std::string& path);

// Reads and parses the file at `path`; a file that is not there (or no path) sets nothing.
ConfigOptions ReadConfigFile(const std::string& path);

}  // namespace quelmo

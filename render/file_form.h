// quelmo-render's forms that work on FLIC files themselves: --decoded (the file's own pictures as
// PNG frames or an animated GIF, or the decoding speed) and --info (what a file holds), for one
// file or for many files and folders at once, in parallel.
// The options are in render/render_options.h.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "render/render_decoded.h"
#include "render/render_options.h"

namespace quelmo {

// The words after --decoded or --info (`info`); a message saying what is wrong otherwise.
// --help, -h and --version are handled before.
std::variant<FileFormOptions, std::string> ParseFileFormArguments(
    bool info, const std::vector<std::string>& args);

// A failure found before any file's work: what it is, and its exit code.
struct InputProblem {
  std::string what;
  int exitCode = 0;
};

// The files a list of FILEs and folders stands for: a FILE as given, a folder's FLIC files
// (names ending in .fli or .flc, in any letter case) in name order. A folder that cannot be
// listed (kExitCannotOpen), or has none (kExitNotPlayable), is named in `problems`.
std::vector<std::string> FilesToHandle(const std::vector<std::string>& inputs,
                                       std::vector<InputProblem>& problems);

// The name of a file's outputs: its name without folder and extension ("unit" for units/unit.flc).
std::string OutputName(const std::string& file);

// Runs the form and returns the exit code: for one FILE its own; for several 0 when every one
// was done, otherwise that of the first failure named on `err` (the problems with folders and
// outputs come first, then the files in the order given).
int RunFileForm(const FileFormOptions& options, std::ostream& out, std::ostream& err);
// The same from the words after --decoded or --info (`info`), as the tool takes them.
int RunFileForm(bool info, const std::vector<std::string>& args, std::ostream& out,
                std::ostream& err);

}  // namespace quelmo

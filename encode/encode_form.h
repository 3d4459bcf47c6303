// quelmo-render --encode OUT INPUT...: writes one FLC or FLI from PNG pictures, a folder of
// PNGs, an animated GIF, or re-encodes a FLIC losslessly and never larger.
#pragma once

#include <iosfwd>
#include <string>
#include <variant>
#include <vector>

#include "encode/encode_job.h"

namespace quelmo::encode {

struct EncodeFormOptions {
  bool help = false;
  bool quiet = false;
  std::string out;
  EncodeSettings settings;
};

// The words after --encode; a message saying what is wrong otherwise.
std::variant<EncodeFormOptions, std::string> ParseEncodeArguments(
    const std::vector<std::string>& args);

// The synopsis after a wrong command line, and --help: their options from one table.
std::string EncodeUsage();
std::string EncodeHelpText();

// Runs the form and returns its exit code (runtime/exit_code.h): 0 when OUT was written; 2 for a
// wrong command line (an FLI of another size than 320 x 200 too); 3 when OUT cannot be written;
// 5 when an INPUT cannot be opened; 6 when one cannot be read (damaged, of another size than the
// first, too many colours with --exact). OUT is only ever replaced whole.
int RunEncodeForm(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace quelmo::encode

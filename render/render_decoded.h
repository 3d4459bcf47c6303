// quelmo-render --decoded: decodes an animation's frames in the play loop's order, without a
// display, and writes each picture as a PNG or reports how fast the frames decode.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "flic/flic_file.h"

namespace quelmo {

struct DecodedRenderOptions {
  std::string file;                   // as given on the command line
  std::optional<std::size_t> frames;  // pictures to decode; the number of records by default
  std::optional<std::string> outDir;  // write DIR/frame-0001.png ... when set
  bool quiet = false;                 // nothing on standard output
};

// The speed the file's header asks for, as printed beside the timing line: "file speed 90 ms"
// (FLC), "file speed 5/70 s (71 ms)" (FLI); --delay=file starts at this, held to 0 to 3000.
std::string FileSpeedText(const FlicHeader& header);

// Opens the file as the player does (upper-cased name, the player's messages), decodes the
// frames from the first record on, back to the first after the last, and returns the exit code:
// 0 when every frame was decoded (and written), the player's own code when it stopped with one,
// kRenderExitFileFailed when it stopped with 0 before the end (a file it cannot play).
int RenderDecoded(const DecodedRenderOptions& options);

}  // namespace quelmo

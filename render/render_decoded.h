// quelmo-render's forms that read a file's own frames, without the player: --decoded writes
// each picture at the file's size as a PNG (or reports how fast the frames decode), --info says
// what the file holds.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_file.h"
#include "flic/flic_info.h"

namespace quelmo {

struct DecodedRenderOptions {
  std::string file;                   // as given on the command line
  std::optional<std::size_t> frames;  // pictures to decode (wrapping); one pass by default
  std::optional<std::string> outDir;  // write DIR/frame-0001.png ... when set
  bool keepRing = false;              // the ring frame too
};

struct InfoOptions {
  std::vector<std::string> files;
  bool json = false;
};

// The speed the file's header asks for, as printed beside the timing line: "file speed 90 ms"
// (FLC), "file speed 5/70 s (71 ms)" (FLI); --delay=file starts at this, held to 0 to 3000.
std::string FileSpeedText(const FlicHeader& header);

// Decodes every frame chunk of the file in order (the ring frame left out unless kept) and
// returns the exit code: 0, 1 for a file that cannot be read or decoded (the reason on `err`),
// kRenderExitWriteFailed when a picture cannot be written.
int RenderDecoded(const DecodedRenderOptions& options, std::ostream& out, std::ostream& err);

// The report on one file, for a person or as a JSON object.
std::string InfoText(const std::string& name, const FlicInfo& info);
std::string InfoJson(const std::string& name, const FlicInfo& info);

// Reports on every file (a JSON array of objects with `json`); 1 when any could not be read
// as a FLIC file, 0 otherwise.
int RenderInfo(const InfoOptions& options, std::ostream& out, std::ostream& err);

}  // namespace quelmo

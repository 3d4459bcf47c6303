// What the FLIC library reports, brought to the screen: the colours a decoded frame wrote reach
// the colour registers, and a damaged frame or frame list stops the program.
#pragma once

#include <cstddef>
#include <string_view>

#include "flic/decode.h"
#include "flic/flic_file.h"

namespace quelmo {

// Writes the colours of Palette that `outcome` names to the unprotected colour registers, in
// ascending order; then, for a damaged frame, stops with "bad frame in " and the name of `flic`,
// whose current record is the frame decoded.
void ApplyFrameOutcome(const FrameOutcome& outcome, const FlicFile& flic);

// Builds the frame list of the opened `flic`, or stops with "Bad Frame in " and the name at a
// frame with a bad header. A list built for a 320 x 200 file takes the screen's top-left
// 320 x 200 pixels, with their size header, as the FrameImage's starting picture (a file of
// another size starts cleared, as the tools decode it).
void LoadFrameListOrStop(FlicFile& flic);

// What a damaged frame gets: leaves graphics and ends the program (kExitNotPlayable) with `message`
// and the file's name on the text screen, and "frame N is damaged" on standard error (N counts
// the frames from 1).
[[noreturn]] void StopForDamagedFrame(std::string_view message, const FlicFile& flic,
                                      std::size_t frameNumber);

}  // namespace quelmo

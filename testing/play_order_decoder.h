// Test helper: decodes a FLIC file with the player's own frame list and decoders, in the play
// loop's order, and hands back every picture with the colours in force after it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"
#include "play/play.h"

namespace quelmo {

struct DecodedFlic {
  std::size_t records = 0;            // the frame list's length
  std::vector<FlicPicture> pictures;  // one per decoded frame, in play order
};

// Opens `path` (read as the player would: no name mangling here), builds the frame list and
// decodes `count` frames (records + 1 by default: once round and back to the first). Nothing
// when the file does not open, or when the program would have stopped (the exit is caught).
std::optional<DecodedFlic> DecodeInPlayOrder(const std::string& path,
                                             std::optional<std::size_t> count = std::nullopt);

}  // namespace quelmo

// What a FLIC file holds, for a person deciding what to do with it: its header, its frames and
// chunks, what is unusual, and whether the player and the converters can take it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_reader.h"

namespace quelmo {

// The frames listed as changing the palette stop at this many (the count goes on).
inline constexpr std::size_t kListedPaletteFrames = 1000;

struct FlicInfo {
  bool readable = false;  // a FLIC header could be read (the rest holds only `problem` if not)
  std::string problem;    // why not
  FlicHeaderFacts header;
  std::uint64_t fileBytes = 0;
  std::string format;   // "FLI", "FLC" or "deep-colour FLIC"
  std::string variant;  // what is unusual about it, comma-separated, or "standard"
  std::optional<FlicPrefixChunk> prefix;
  std::size_t frameChunks = 0;           // every frame chunk in the file
  std::optional<std::size_t> ringFrame;  // its number among them
  std::size_t passFrames = 0;            // the frames of one pass: the ring frame left out
  std::uint64_t passDurationMs = 0;
  std::map<std::string, std::size_t> chunkCounts;  // by type name
  std::size_t unknownChunks = 0;                   // of types the format lacks (skipped)
  std::vector<std::size_t> paletteFrames;          // frames after which the colours differ
  std::size_t paletteFrameCount = 0;
  std::optional<FlicDamage> damage;  // the first damaged frame
  bool canPlay = false;
  std::string playRefusal;
  bool canConvert = false;
  std::string convertRefusal;
};

// Reads the whole file once, decoding every frame when its pictures can be decoded.
FlicInfo InspectFlic(FlicSource& source);

}  // namespace quelmo

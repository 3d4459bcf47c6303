// Making one FLIC: from PNG pictures, a folder of them, an animated GIF, or another FLIC
// (re-encoded losslessly, keeping what games read), written to a sink.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "encode/flic_writer.h"

namespace quelmo::encode {

struct EncodeSettings {
  FlicKindOut kind = FlicKindOut::Flc;  // new files; a FLIC keeps its own kind
  std::vector<std::string> inputs;
  std::optional<int> transparent;        // the index that alpha becomes
  std::string paletteFile;               // a PNG's or FLIC's palette to map every picture onto
  std::optional<std::uint32_t> delayMs;  // the speed of every frame
  bool ring = true;
  bool strip = false;   // leave out the prefix chunk and thumbnails of a FLIC
  bool exact = false;   // refuse rather than quantise more than 256 colours
  bool dither = false;  // dither when quantising
  // 15, 16 or 24: an FLC of that many bits a pixel, each picture's colours kept (to the nearest
  // the depth holds) rather than made into a palette.
  std::optional<std::uint16_t> depth;
};

// The default speed of pictures without delays of their own.
inline constexpr std::uint32_t kDefaultDelayMs = 70;

// What was written, or why nothing could be.
struct EncodeOutcome {
  int exitCode = 0;
  std::string problem;           // "NAME: why" for the message; empty when done
  std::size_t frames = 0;        // frame chunks written, the ring frame included
  std::size_t headerFrames = 0;  // the header's frame count
  std::uint64_t bytes = 0;
  std::uint64_t inputBytes = 0;  // a FLIC input's size
  std::size_t framesKept = 0;    // a FLIC's frames kept as they were stored
  std::string note;              // how colours were made (quantised)
};

EncodeOutcome EncodeFlic(const EncodeSettings& settings, ByteSink& sink);

}  // namespace quelmo::encode

// The frame list: an index of the file's frames, built once before play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "flic/decode.h"
#include "flic/flic_file.h"

namespace quelmo {

// What LoadFrameList did.
struct FrameListReport {
  bool built = false;        // flic.frames was built by this call
  std::size_t badFrame = 0;  // the frame (counted from 1) whose header is bad, or 0
};

// Walks the opened file from its first frame and builds flic.frames, leaving currentFrame at the
// first record; or sets state FlicStateNoMemory and builds nothing. A frame with a bad header
// (a later frame's magic, or any frame's size) ends the walk with nothing built and is named in
// the report. Read errors and a full heap stop the program with a run-time error.
FrameListReport LoadFrameList(FlicFile& flic);

// Reads the chunk data of `record` into the ScratchBuffer and returns the bytes that arrived.
std::span<const std::uint8_t> ReadFrameData(FlicFile& flic, const FrameRecord& record);

// Play order: reads and decodes the frame of the current record onto FramePixels and the
// palette (FramePixels set for `flic`), ...
FrameOutcome DecodeCurrentFrame(FlicFile& flic);
// ... then moves on to the next record, back to the first after the last.
void AdvanceFrame(FlicFile& flic);

}  // namespace quelmo

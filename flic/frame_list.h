// The frame list: an index of the file's frames, built once before play.
#pragma once

#include <cstdint>
#include <span>

#include "flic/flic_file.h"

namespace quelmo {

// Walks the opened file from its first frame and builds flic.frames, leaving currentFrame at the
// first record; or sets state FlicStateNoMemory and builds nothing. A frame with a bad header
// (a later frame's magic, or any frame's size) stops the program with "Bad Frame in " and the
// name.
void LoadFrameList(FlicFile& flic);

// Reads the chunk data of `record` into the ScratchBuffer and returns the bytes that arrived.
std::span<const std::uint8_t> ReadFrameData(FlicFile& flic, const FrameRecord& record);

// Play order: reads and decodes the frame of the current record onto FramePixels and the
// palette (CurrentFlic and FramePixels set for `flic`), ...
void DecodeCurrentFrame(FlicFile& flic);
// ... then moves on to the next record, back to the first after the last.
void AdvanceFrame(FlicFile& flic);

}  // namespace quelmo

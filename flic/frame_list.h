// The frame list: an index of the file's frames, built once before play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/flic_reader.h"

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
// A file of another size than 320 x 200 is walked as the tools decode it: one pass of the
// tools' decoder gives one record per picture (the ring frame left out), a frame that ends its
// decoding is named in the report, and the FrameImage takes the file's size, cleared.
FrameListReport LoadFrameList(FlicFile& flic);

// The bytes of the open file, for the tools' decoder; its size is asked afresh each time.
class OpenFlicSource final : public FlicSource {
 public:
  explicit OpenFlicSource(ReadOnlyFile& file) : file_(&file) {}
  std::uint64_t Size() const override { return file_->Size().value_or(0); }
  std::optional<std::size_t> ReadAt(std::uint64_t position,
                                    std::span<std::uint8_t> buffer) override {
    return file_->ReadAt(position, buffer);
  }

 private:
  ReadOnlyFile* file_;
};

// The decoding of a file of another size during play: the tools' decoder in play order.
struct AnySizeFrames {
  explicit AnySizeFrames(FlicFile& flic);
  OpenFlicSource source;
  FlicHeaderFacts facts;
  FlicFrameDecoder decoder;
};

// Reads the chunk data of `record` into the ScratchBuffer and returns the bytes that arrived.
std::span<const std::uint8_t> ReadFrameData(FlicFile& flic, const FrameRecord& record);

// Play order: reads and decodes the frame of the current record onto the file's FrameImage (which
// must be there) and the palette; a file of another size, its next picture in the tools' play
// order (a pass that can no longer be decoded, as when the file was cut short while playing,
// leaves the picture as it was), ...
FrameOutcome DecodeCurrentFrame(FlicFile& flic);
// ... then moves on to the next record, back to the first after the last.
void AdvanceFrame(FlicFile& flic);

}  // namespace quelmo

// The frame list: an index of the file's frames, built once before play.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/flic_reader.h"

namespace quelmo {

// How the player reads a file. The 320 x 200 files it was made for go by its own frame list and
// rules: a chunk it does not know stops it, frames must fit the 65534-byte ScratchBuffer. Every
// other size plays as the tools read it (their frame walk, the ring frame left out, unknown chunks
// skipped), within their size bound and colour depth.
struct PlayerReading {
  bool byOwnFrameList = false;
  DecodeRules rules = kToolRules;
};
PlayerReading PlayerReadingOf(const FlicHeader& header);

// What LoadFrameList built, or why it could not.
struct FrameListReport {
  std::vector<FrameRecord> frames;  // in file order; empty unless built
  std::size_t badFrame = 0;         // the frame (counted from 1) that is bad, or 0
  std::string why;                  // what is wrong with it
  bool noMemory = false;            // the pool had no room for the list (FlicStateNoMemory)
  int runTimeError = 0;             // a read or reservation that failed: its run-time error code
  std::uint64_t walkEnd = 0;        // the player's own list: where its walk ended in the file
  bool cancelled = false;           // `keepGoing` said no: nothing built
  bool Built() const { return !frames.empty(); }
};

// Walks the opened file from its first frame and lists its frames. By the player's own list: a
// frame with a bad header (a later frame's magic, or any frame's size) ends the walk with nothing
// built and is named in the report. As the tools read it: the frame chunks up to the first that
// cannot be decoded (named in the report; a file without a picture names frame 1), each checked
// for chunks that cannot be decoded without decoding its pixels. The FrameImage's bytes beyond a
// 320 x 200 picture are reserved from the memory pool.
// Where the walk must decode frames (to settle a ring frame), it asks `keepGoing` before each.
FrameListReport LoadFrameList(FlicSource& source, const FlicHeader& header,
                              const PlayerReading& reading,
                              const std::function<bool()>& keepGoing = {});
// The same over the opened `flic` (a pool too small for the list sets its state FlicStateNoMemory).
FrameListReport LoadFrameList(FlicFile& flic, const PlayerReading& reading,
                              const std::function<bool()>& keepGoing = {});

// The bytes of the open file, for the decoder; its size is asked afresh each time.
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

}  // namespace quelmo

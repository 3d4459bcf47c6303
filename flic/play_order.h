// Decoding in play order: the one way through the frames that the player, its tools and its
// tests share.
#pragma once

#include <cstdint>
#include <span>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/frame_list.h"

namespace quelmo {

// Play order over a file whose FrameImage is there: decodes the frame of the current record onto
// that picture and moves on, back to the first record after the last.
class PlayOrder {
 public:
  explicit PlayOrder(FlicFile& flic) : flic_(flic) {}
  PlayOrder(const PlayOrder&) = delete;
  PlayOrder& operator=(const PlayOrder&) = delete;

  // Reads and decodes the current record's frame onto the picture and Palette.
  FrameOutcome DecodeCurrent() { return DecodeCurrentFrame(flic_); }
  void Advance() { AdvanceFrame(flic_); }

  FlicFile& flic() const { return flic_; }
  std::span<const std::uint8_t> Picture() const { return flic_.Pixels(); }

 private:
  FlicFile& flic_;
};

}  // namespace quelmo

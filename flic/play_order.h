// Decoding in play order: the one way through the frames that the player, its tools and its
// tests share.
#pragma once

#include <cstdint>
#include <span>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/frame_list.h"

namespace quelmo {

// While a PlayOrder lives, FramePixels is set for its file (whose FrameImage
// must be there); it decodes the frame of the current record and moves on, back to the first
// record after the last. It clears it when it goes, on a stop as well.
class PlayOrder {
 public:
  explicit PlayOrder(FlicFile& flic) : flic_(flic) { FramePixels = flic.Pixels(); }
  PlayOrder(const PlayOrder&) = delete;
  PlayOrder& operator=(const PlayOrder&) = delete;
  ~PlayOrder() { FramePixels = {}; }

  // Reads and decodes the current record's frame onto the picture and Palette.
  FrameOutcome DecodeCurrent() { return DecodeCurrentFrame(flic_); }
  void Advance() { AdvanceFrame(flic_); }

  FlicFile& flic() const { return flic_; }
  std::span<const std::uint8_t> Picture() const { return FramePixels; }

 private:
  FlicFile& flic_;
};

}  // namespace quelmo

// Where the writer meets the FLIC reading library: a FLIC file read frame chunk by frame chunk
// with each frame's picture, colours and stored bytes. The chunk types are the library's table.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "flic/chunk_types.h"
#include "flic/flic_file.h"
#include "runtime/colour_types.h"

namespace quelmo::encode {

// Whether the chunk type draws pixels or sets colours (the others, thumbnails and chunks of
// other programs, carry nothing for the pictures).
bool IsPictureOrColourChunk(std::uint16_t type);

// The first bytes of a file are a FLIC's (FLI or FLC magic at byte 4, any colour depth).
bool LooksLikeFlic(std::span<const std::uint8_t> start);

// One FLIC file, read frame chunk by frame chunk in file order (those past the header's count
// and the ring frame too).
class FlicInput {
 public:
  FlicInput();
  ~FlicInput();
  FlicInput(const FlicInput&) = delete;
  FlicInput& operator=(const FlicInput&) = delete;

  // False with the reason in Failure(); CannotOpen() tells a file that cannot be opened from
  // one that is not a FLIC whose frames can be decoded.
  bool Open(const std::string& path);
  const std::string& Failure() const { return failure_; }
  bool CannotOpen() const { return cannotOpen_; }

  bool IsFli() const;
  std::size_t Width() const;
  std::size_t Height() const;
  std::uint64_t FileSize() const;
  std::array<std::uint8_t, 128> Header() const;
  std::uint16_t HeaderFrameCount() const;

  // Decodes the next frame chunk; false at the end, or with Failure() set when a damaged frame
  // ends the frames.
  bool Next();
  // After Next: the bytes between the header and the first frame (a prefix chunk), read once
  // the first frame is known.
  const std::vector<std::uint8_t>& Prefix() const { return prefix_; }
  std::size_t FrameNumber() const;
  std::span<const std::uint8_t> Pixels() const;
  const Rgb8Table& Colours() const;
  // The entries its palette chunks wrote, changed or not.
  ColourSet WrittenColours() const;
  // The frame as stored: its 16-byte header (the size made to fit what the file holds) and its
  // chunks.
  const std::vector<std::uint8_t>& StoredFrame() const { return stored_; }
  // Its palette chunks were COLOR_64.
  bool SixBitPalette() const { return sixBit_; }
  // Its chunks that carry nothing for the pictures, as stored (header and data); empty when its
  // chunks cannot be walked cleanly (then they stay only in the stored frame).
  const std::vector<std::vector<std::uint8_t>>& OtherChunks() const { return others_; }
  // The stored frame without those chunks, or nothing when they cannot be taken out cleanly.
  const std::vector<std::uint8_t>& StoredFrameWithoutOthers() const { return storedWithout_; }

 private:
  struct State;
  std::unique_ptr<State> state_;
  std::string failure_;
  bool cannotOpen_ = false;
  std::vector<std::uint8_t> prefix_;
  std::vector<std::uint8_t> stored_;
  std::vector<std::uint8_t> storedWithout_;
  std::vector<std::vector<std::uint8_t>> others_;
  bool sixBit_ = false;
};

// The colours of a FLIC's first frame (what --palette takes from a FLIC).
bool ReadFlicFirstColours(const std::string& path, Rgb8Table& colours, std::string& failure);

}  // namespace quelmo::encode

// The frames of the file being played, in play order: its frame list, the one frame decoder, and
// the picture and colours they leave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"
#include "runtime/colour_types.h"

namespace quelmo {

class PlayFrames {
 public:
  // Reads `flic` (opened) as the player reads a file of its size.
  explicit PlayFrames(FlicFile& flic);
  PlayFrames(const PlayFrames&) = delete;
  PlayFrames& operator=(const PlayFrames&) = delete;

  // Builds the frame list (see LoadFrameList, which asks `keepGoing` where it decodes) and, when
  // it is built, the decoder: its picture starts at 0 and its colours black.
  const FrameListReport& Load(const std::function<bool()>& keepGoing = {});
  bool Loaded() const { return decoder_.has_value(); }
  // The records of the list, the frames of one pass.
  std::size_t FrameCount() const { return report_.frames.size(); }
  // Where the list stands: the frame to show next, counted from 1.
  std::size_t CurrentFrameNumber() const { return current_ + 1; }

  // Decodes the current frame onto the picture and the colours. A file read as the tools read it
  // decodes its next picture in their play order; a pass that can no longer be decoded (the file
  // cut short while playing) leaves the picture as it was.
  FrameOutcome DecodeCurrent();
  // Moves on to the next record, back to the first after the last.
  void Advance() { current_ = current_ + 1 < FrameCount() ? current_ + 1 : 0; }

  int Width() const { return flic_->Width(); }
  int Height() const { return flic_->Height(); }
  // The picture in the graphics layer's image form (size header, then the pixels), ...
  std::span<std::uint8_t> Image() {
    return decoder_ ? decoder_->Image() : std::span<std::uint8_t>();
  }
  // ... its pixels, and the exact colours the frames have set.
  std::span<const std::uint8_t> Pixels() const {
    return decoder_ ? decoder_->Pixels() : std::span<const std::uint8_t>();
  }
  const Rgb8Table& Colours() const { return decoder_->Colours(); }
  // How the file stores its pixels: palette indices, or a deeper colour shown in true colour.
  PixelFormat Format() const;
  // The picture as the screen's true-colour pixels (DirectPixel words, row after row) into
  // `words`, which holds Width() x Height() of them; a picture of indices is left out.
  void TrueColourPixels(std::span<std::uint32_t> words) const;
  bool ByOwnFrameList() const { return reading_.byOwnFrameList; }

 private:
  FlicFile* flic_;
  PlayerReading reading_;
  OpenFlicSource source_;
  FlicHeaderFacts facts_;
  FrameListReport report_;
  std::size_t current_ = 0;
  std::optional<FlicFrameDecoder> decoder_;
};

}  // namespace quelmo

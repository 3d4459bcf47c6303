/*
 * Holds one open file for play. The constructor reads once how the player treats its header and
 * which pixel format the file holds. Load builds the frame list and, only when the build succeeds,
 * a decoder; DecodeCurrent and TrueColourPixels both read from that decoder. Before any Load
 * succeeds there is no decoder, and both of them return nothing.
 */
#include "play/play_frames.h"

#include <algorithm>

#include "display/graphics.h"

namespace quelmo {

PlayFrames::PlayFrames(FlicFile& flic)
    : flic_(&flic),
      reading_(PlayerReadingOf(flic.fileHeader)),
      source_(flic.file),
      facts_(ExamineFlicHeader(flic.fileHeader.bytes)) {}

const FrameListReport& PlayFrames::Load(const std::function<bool()>& keepGoing) {
  report_ = LoadFrameList(*flic_, reading_, keepGoing);
  current_ = 0;
  // When the list is not built, any decoder from an earlier successful Load stays in place.
  // current_ is reset to 0 either way.
  if (report_.Built()) decoder_.emplace(source_, facts_, Rgb8Table{}, reading_.rules);
  return report_;
}

FrameOutcome PlayFrames::DecodeCurrent() {
  if (!decoder_) return {};
  // A file read by its own frame list decodes the record at current_; any other file follows the
  // decoder's own play order.
  if (reading_.byOwnFrameList) return decoder_->DecodeRecord(report_.frames[current_]);
  // A pass end is followed by a picture or a failure: two steps at most.
  for (int step = 0; step < 2; ++step) {
    const FlicFrameDecoder::PlayStep result = decoder_->NextInPlayOrder(false);
    if (result == FlicFrameDecoder::PlayStep::Failed) return {};
    if (result == FlicFrameDecoder::PlayStep::Picture) return decoder_->Outcome();
  }
  return {};
}

namespace {

// One pass over the picture for each format, so that the format is not asked at every pixel.
template <PixelFormat kFormat>
void ToTrueColour(std::span<const std::uint8_t> pixels, std::span<std::uint32_t> words) {
  constexpr std::size_t kBytes = BytesPerPixel(kFormat);
  // The loop stops at whichever span runs out first, so a short words span or a partial last pixel
  // causes no access past either span.
  const std::size_t count = std::min(words.size(), pixels.size() / kBytes);
  const std::uint8_t* pixel = pixels.data();
  for (std::size_t i = 0; i < count; ++i, pixel += kBytes) {
    words[i] = DirectPixel(PixelRgb8(kFormat, pixel));
  }
}

}  // namespace

PixelFormat PlayFrames::Format() const {
  return facts_.format;
}

void PlayFrames::TrueColourPixels(std::span<std::uint32_t> words) const {
  if (!decoder_) return;
  const std::span<const std::uint8_t> pixels = decoder_->Pixels();
  switch (decoder_->Format()) {
    // Indexed pictures leave words untouched.
    case PixelFormat::Indexed8:
      break;
    case PixelFormat::Rgb555:
      ToTrueColour<PixelFormat::Rgb555>(pixels, words);
      break;
    case PixelFormat::Rgb565:
      ToTrueColour<PixelFormat::Rgb565>(pixels, words);
      break;
    case PixelFormat::Bgr24:
      ToTrueColour<PixelFormat::Bgr24>(pixels, words);
      break;
  }
}

}  // namespace quelmo

#include "play/play_frames.h"

namespace quelmo {

PlayFrames::PlayFrames(FlicFile& flic)
    : flic_(&flic),
      reading_(PlayerReadingOf(flic.fileHeader)),
      source_(flic.file),
      facts_(ExamineFlicHeader(flic.fileHeader.bytes)) {}

const FrameListReport& PlayFrames::Load(const std::function<bool()>& keepGoing) {
  report_ = LoadFrameList(*flic_, reading_, keepGoing);
  current_ = 0;
  if (report_.Built()) decoder_.emplace(source_, facts_, Rgb8Table{}, reading_.rules);
  return report_;
}

FrameOutcome PlayFrames::DecodeCurrent() {
  if (!decoder_) return {};
  if (reading_.byOwnFrameList) return decoder_->DecodeRecord(report_.frames[current_]);
  // A pass end is followed by a picture or a failure: two steps at most.
  for (int step = 0; step < 2; ++step) {
    const FlicFrameDecoder::PlayStep result = decoder_->NextInPlayOrder(false);
    if (result == FlicFrameDecoder::PlayStep::Failed) return {};
    if (result == FlicFrameDecoder::PlayStep::Picture) return decoder_->Outcome();
  }
  return {};
}

PixelFormat PlayFrames::Format() const {
  return PixelFormat::Indexed8;
}

void PlayFrames::TrueColourPixels(std::span<std::uint32_t> /*words*/) const {}

}  // namespace quelmo

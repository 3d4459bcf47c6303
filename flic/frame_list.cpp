#include "flic/frame_list.h"

#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "flic/byte_reader.h"
#include "flic/decode.h"
#include "flic/palette.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

void SeekOrStop(ReadOnlyFile& file, std::uint64_t position) {
  if (!file.IsOpen()) RunTimeError(kExitFileNotOpen);
  if (!file.Seek(position)) RunTimeError(kExitReadError);
}

// The fields at the front of a frame header (a header cut short by the file's end left zeros).
FrameHeader DecodeFrameHeader(const std::array<std::uint8_t, kFrameHeaderBytes>& bytes) {
  FrameHeader header;
  ByteReader in(bytes);
  in.ReadDoubleWord(header.frameSize);
  in.ReadWord(header.frameMagic);
  in.ReadWord(header.chunkCount);
  return header;
}

bool IsFrameMagic(std::uint16_t magic) {
  return magic == kFrameMagic || magic == kFramePrefixMagic;
}

void AppendRecord(std::vector<FrameRecord>& frames, const FrameRecord& record) {
  // Each record is counted against the memory pool like the heap node it stands for, so a walk
  // that outgrows the memory test stops as an exhausted heap does.
  if (!TryReserveMemory(sizeof(FrameRecord))) RunTimeError(kExitHeapOverflow);
  try {
    frames.push_back(record);
  } catch (const std::bad_alloc&) {
    RunTimeError(kExitHeapOverflow);
  }
}

FlicHeaderFacts FactsOf(const FlicFile& flic) {
  return ExamineFlicHeader(flic.fileHeader.bytes);
}

// One pass of the tools' decoder: a record per picture. The FrameImage then takes the file's
// size, and a fresh decoder is left for play.
FrameListReport LoadAnySizeFrameList(FlicFile& flic) {
  FrameListReport report;
  const FlicHeaderFacts facts = FactsOf(flic);
  if (!facts.refusal.empty()) {
    report.badFrame = 1;
    return report;
  }
  const std::size_t pixels = std::size_t{facts.header.width} * facts.header.height;
  std::vector<FrameRecord> frames;
  {
    OpenFlicSource source(flic.file);
    FlicFrameDecoder decoder(source, facts, Rgb8Table{});
    for (;;) {
      KeepResponsive();
      const FlicFrameDecoder::PlayStep step = decoder.NextInPlayOrder(false);
      if (step == FlicFrameDecoder::PlayStep::PassEnd) break;
      if (step == FlicFrameDecoder::PlayStep::Failed) {
        // The pictures before it are the frames before it: a ring frame can only be the last.
        report.badFrame = frames.size() + 1;
        return report;
      }
      const FlicFrameChunk& chunk = decoder.Frame();
      FrameRecord record;
      record.header.frameSize = chunk.storedSize - static_cast<std::uint32_t>(kFrameHeaderBytes);
      record.header.frameMagic = kFrameMagic;
      record.header.chunkCount = chunk.chunkCount;
      record.dataPos = chunk.dataPos;
      AppendRecord(frames, record);
    }
  }

  // The FrameImage at the file's size: its size header, then the picture, cleared as the tools'.
  const std::size_t imageBytes = 4 + pixels;
  if (imageBytes > flic.image.size()) ReserveMemoryOrStop(imageBytes - flic.image.size());
  try {
    flic.image.assign(imageBytes, 0);
    flic.anySizeFrames = std::make_shared<AnySizeFrames>(flic);
  } catch (const std::bad_alloc&) {
    RunTimeError(kExitHeapOverflow);
  }
  const auto widthField = static_cast<std::uint16_t>(facts.header.width - 1);
  const auto heightField = static_cast<std::uint16_t>(facts.header.height - 1);
  flic.image[0] = static_cast<std::uint8_t>(widthField & 0xFF);
  flic.image[1] = static_cast<std::uint8_t>(widthField >> 8);
  flic.image[2] = static_cast<std::uint8_t>(heightField & 0xFF);
  flic.image[3] = static_cast<std::uint8_t>(heightField >> 8);
  flic.frames = std::move(frames);
  flic.currentFrame = 0;
  report.built = true;
  return report;
}

FrameOutcome DecodeAnySizeFrame(FlicFile& flic) {
  FrameOutcome outcome;
  AnySizeFrames& any = *flic.anySizeFrames;
  // A pass end is followed by a picture or a failure: two steps at most.
  for (int step = 0; step < 2; ++step) {
    const FlicFrameDecoder::PlayStep result = any.decoder.NextInPlayOrder(false);
    if (result == FlicFrameDecoder::PlayStep::Failed) return outcome;
    if (result == FlicFrameDecoder::PlayStep::PassEnd) continue;
    outcome.writtenColours = any.decoder.Outcome().writtenColours;
    // The decoder keeps 8-bit colours; the colour registers take 6 bits.
    const Rgb8Table& colours = any.decoder.Colours();
    for (std::size_t index = 0; index < colours.size(); ++index) {
      if (outcome.writtenColours.test(index)) Palette[index] = ReduceToSixBit(colours[index]);
    }
    const std::span<const std::uint8_t> picture = any.decoder.Pixels();
    const std::span<std::uint8_t> pixels = flic.Pixels();
    if (pixels.size() == picture.size()) std::copy(picture.begin(), picture.end(), pixels.begin());
    return outcome;
  }
  return outcome;
}

}  // namespace

AnySizeFrames::AnySizeFrames(FlicFile& flic)
    : source(flic.file), facts(FactsOf(flic)), decoder(source, facts, Rgb8Table{}) {}

FrameListReport LoadFrameList(FlicFile& flic) {
  FrameListReport report;
  SeekOrStop(flic.file, flic.fileHeader.firstFrameOffset);
  if (flic.state != FlicStateOpen || !flic.frames.empty()) return report;
  if (!flic.IsPlayerSize()) return LoadAnySizeFrameList(flic);

  const std::uint16_t frameCount = flic.fileHeader.frameCount;
  const std::uint32_t required = static_cast<std::uint32_t>(frameCount) * sizeof(FrameRecord);
  if (FreeMemory() < required) {
    flic.state = FlicStateNoMemory;
    return report;
  }

  const std::optional<std::uint64_t> fileSize = flic.file.Size();
  if (!fileSize) RunTimeError(kExitReadError);

  std::vector<FrameRecord> frames;
  try {
    frames.reserve(frameCount);
  } catch (const std::bad_alloc&) {
    RunTimeError(kExitHeapOverflow);
  }

  std::uint64_t position = flic.fileHeader.firstFrameOffset;
  // A 16-bit count, as the header's frame count: with a frame count of 0 it comes round to 0
  // after 65536 records, which bounds the walk however many frames the file holds.
  std::uint16_t built = 0;
  for (;;) {
    std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
    const std::optional<std::size_t> got = flic.file.Read(bytes);
    if (!got) RunTimeError(kExitReadError);
    const bool first = frames.empty();
    if (first && *got < kFrameHeaderBytes) RunTimeError(kExitReadError);

    FrameRecord record;
    record.header = DecodeFrameHeader(bytes);
    // A frame must carry a frame's magic (the first is not examined) and move the walk forward,
    // and its chunk data must fit the ScratchBuffer it is read into during play.
    if ((!first && !IsFrameMagic(record.header.frameMagic)) ||
        record.header.frameSize < kFrameHeaderBytes ||
        record.header.frameSize - kFrameHeaderBytes > kScratchBufferBytes) {
      report.badFrame = frames.size() + 1;
      return report;
    }
    record.header.frameSize -= kFrameHeaderBytes;
    record.location = 1;
    // The data follows what the read delivered; only a last header can be cut short.
    position += *got;
    record.dataPos = position;
    position += record.header.frameSize;
    SeekOrStop(flic.file, position);
    AppendRecord(frames, record);

    ++built;
    if (built == frameCount) break;
    if (position >= *fileSize) break;
  }

  flic.frames = std::move(frames);
  flic.currentFrame = 0;
  report.built = true;
  return report;
}

std::span<const std::uint8_t> ReadFrameData(FlicFile& flic, const FrameRecord& record) {
  std::span<std::uint8_t, kScratchBufferBytes> scratch = ScratchBuffer();
  const std::size_t wanted =
      std::min<std::size_t>(record.header.frameSize & 0xFFFF, scratch.size());
  // One positioned read per frame (the play loop's only system call for it); a failed or short
  // read decodes only what arrived.
  const std::optional<std::size_t> got = flic.file.ReadAt(record.dataPos, scratch.first(wanted));
  if (!got) return {};
  return std::span<const std::uint8_t>(scratch.data(), *got);
}

FrameOutcome DecodeCurrentFrame(FlicFile& flic) {
  if (flic.anySizeFrames) return DecodeAnySizeFrame(flic);
  const FrameRecord& record = flic.frames[flic.currentFrame];
  return DecodeFrame(ReadFrameData(flic, record), record.header, flic.Pixels());
}

void AdvanceFrame(FlicFile& flic) {
  flic.currentFrame = flic.currentFrame + 1 < flic.frames.size() ? flic.currentFrame + 1 : 0;
}

}  // namespace quelmo

#include "flic/frame_list.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <vector>

#include "flic/byte_reader.h"
#include "flic/decode.h"
#include "flic/palette.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

// A failed read or reservation, as the run time would stop for it.
struct RunTimeFailure {
  int code;
};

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
  // that outgrows the memory test fails as an exhausted heap does.
  if (!TryReserveMemory(sizeof(FrameRecord))) throw RunTimeFailure{kExitHeapOverflow};
  try {
    frames.push_back(record);
  } catch (const std::bad_alloc&) {
    throw RunTimeFailure{kExitHeapOverflow};
  }
}

// The tools' walk: a record per frame chunk up to the first that cannot be decoded. The chunks'
// types are read, not their pixels, so the list is ready at once whatever the picture's size.
void ListFramesAsTools(FlicSource& source, const FlicHeader& header,
                       const std::function<bool()>& keepGoing, FrameListReport& report) {
  const FlicHeaderFacts facts = ExamineFlicHeader(header.bytes);
  if (!facts.refusal.empty()) {
    report.badFrame = 1;
    report.why = facts.refusal;
    return;
  }
  FlicFrameWalker walker(source, facts);
  std::vector<FrameRecord> frames;
  std::vector<std::uint8_t> data;
  bool undecodable = false;
  while (const std::optional<FlicFrameChunk> chunk = walker.Next()) {
    data.resize(chunk->dataBytes);
    const std::optional<std::size_t> got = source.ReadAt(chunk->dataPos, data);
    undecodable = !got || *got < data.size();
    if (facts.format == PixelFormat::Indexed8) {
      ForEachChunk(data, chunk->chunkCount, [&](const ChunkInFrame& inFrame) {
        undecodable = undecodable || IsDeepColourChunk(inFrame.type);
        return !undecodable;
      });
    }
    if (undecodable) {
      report.why = got && *got == data.size()
                       ? "it holds a chunk of 15, 16 or 24-bit pixels in an 8-bit colour FLIC"
                       : "cannot be read from the file";
      break;
    }
    FrameRecord record;
    record.header.frameSize = chunk->storedSize - static_cast<std::uint32_t>(kFrameHeaderBytes);
    record.header.frameMagic = kFrameMagic;
    record.header.chunkCount = chunk->chunkCount;
    record.dataPos = chunk->dataPos;
    AppendRecord(frames, record);
  }
  if (frames.empty() || undecodable || (walker.Damage() && walker.Damage()->endsFrames)) {
    // The frames before it decode; a file without any has no picture to show.
    report.badFrame = frames.size() + 1;
    if (report.why.empty()) {
      report.why = walker.Damage() && walker.Damage()->endsFrames ? walker.Damage()->why
                                                                  : "the file has no frames";
    }
    return;
  }
  // A frame after the header's count that ends the file may be the ring frame, the way back to the
  // first picture rather than a picture: one pass of the decoder settles it.
  const std::uint16_t headerFrames = facts.header.frameCount;
  if (headerFrames != 0 && frames.size() == std::size_t{headerFrames} + 1) {
    FlicFrameDecoder decoder(source, facts, Rgb8Table{});
    std::size_t pictures = 0;
    while (decoder.NextInPlayOrder(false) == FlicFrameDecoder::PlayStep::Picture) {
      if (keepGoing && !keepGoing()) {
        report.cancelled = true;
        return;
      }
      ++pictures;
    }
    frames.resize(std::min(frames.size(), std::max<std::size_t>(pictures, 1)));
  }
  // The FrameImage at the file's size: what it takes beyond the 320 x 200 one OpenFlic reserved.
  const std::size_t imageBytes =
      4 + std::size_t{facts.header.width} * facts.header.height * BytesPerPixel(facts.format);
  if (imageBytes > kFrameImageBytes && !TryReserveMemory(imageBytes - kFrameImageBytes)) {
    throw RunTimeFailure{kExitHeapOverflow};
  }
  report.frames = std::move(frames);
}

// The player's own list: one record per frame header from the first frame on, up to the header's
// frame count or the file's end.
void ListFramesAsMadeFor(FlicSource& source, const FlicHeader& header, FrameListReport& report) {
  const std::uint16_t frameCount = header.frameCount;
  const std::uint32_t required = static_cast<std::uint32_t>(frameCount) * sizeof(FrameRecord);
  if (FreeMemory() < required) {
    report.noMemory = true;
    return;
  }
  const std::uint64_t fileSize = source.Size();

  std::vector<FrameRecord> frames;
  try {
    frames.reserve(frameCount);
  } catch (const std::bad_alloc&) {
    throw RunTimeFailure{kExitHeapOverflow};
  }

  // An FLI's first frame follows the header, whatever its first-frame field says.
  std::uint64_t position =
      header.flicMagic == kFliMagic ? std::uint64_t{kFlicHeaderBytes} : header.firstFrameOffset;
  // A 16-bit count, as the header's frame count: with a frame count of 0 it comes round to 0
  // after 65536 records, which bounds the walk however many frames the file holds.
  std::uint16_t built = 0;
  for (;;) {
    std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
    const std::optional<std::size_t> got = source.ReadAt(position, bytes);
    if (!got) throw RunTimeFailure{kExitReadError};
    const bool first = frames.empty();
    if (first && *got < kFrameHeaderBytes) throw RunTimeFailure{kExitReadError};

    FrameRecord record;
    record.header = DecodeFrameHeader(bytes);
    // A frame must carry a frame's magic (the first is not examined) and move the walk forward,
    // and its chunk data must fit the ScratchBuffer it is read into during play.
    if ((!first && !IsFrameMagic(record.header.frameMagic)) ||
        record.header.frameSize < kFrameHeaderBytes ||
        record.header.frameSize - kFrameHeaderBytes > kScratchBufferBytes) {
      report.badFrame = frames.size() + 1;
      report.why = !first && !IsFrameMagic(record.header.frameMagic)
                       ? "not a frame (magic " + HexWord(record.header.frameMagic) + ")"
                   : record.header.frameSize < kFrameHeaderBytes
                       ? "its size " + std::to_string(record.header.frameSize) +
                             " is smaller than its 16-byte header"
                       : "it holds " + std::to_string(record.header.frameSize - kFrameHeaderBytes) +
                             " bytes, more than the player's 65534-byte frame buffer";
      return;
    }
    record.header.frameSize -= kFrameHeaderBytes;
    record.location = 1;
    // The data follows what the read delivered; only a last header can be cut short.
    position += *got;
    record.dataPos = position;
    position += record.header.frameSize;
    AppendRecord(frames, record);

    ++built;
    if (built == frameCount) break;
    if (position >= fileSize) break;
  }
  report.frames = std::move(frames);
  report.walkEnd = position;
}

}  // namespace

PlayerReading PlayerReadingOf(const FlicHeader& header) {
  // Files of more than 8 bits a pixel were never the player's own, whatever their size.
  const bool ownMagic = header.flicMagic == kFliMagic || header.flicMagic == kFlcMagic;
  if (header.width == kFlicWidth && header.height == kFlicHeight && ownMagic &&
      ExamineFlicHeader(header.bytes).format == PixelFormat::Indexed8) {
    return {true, kPlayerRules};
  }
  return {false, kToolRules};
}

FrameListReport LoadFrameList(FlicSource& source, const FlicHeader& header,
                              const PlayerReading& reading,
                              const std::function<bool()>& keepGoing) {
  FrameListReport report;
  try {
    if (reading.byOwnFrameList) {
      ListFramesAsMadeFor(source, header, report);
    } else {
      ListFramesAsTools(source, header, keepGoing, report);
    }
  } catch (const RunTimeFailure& failure) {
    report.frames.clear();
    report.runTimeError = failure.code;
  }
  return report;
}

FrameListReport LoadFrameList(FlicFile& flic, const PlayerReading& reading,
                              const std::function<bool()>& keepGoing) {
  if (!flic.file.IsOpen()) {
    FrameListReport report;
    report.runTimeError = kExitFileNotOpen;
    return report;
  }
  if (flic.state != FlicStateOpen) return {};
  OpenFlicSource source(flic.file);
  FrameListReport report = LoadFrameList(source, flic.fileHeader, reading, keepGoing);
  if (report.noMemory) flic.state = FlicStateNoMemory;
  // The walk reads frame after frame, and leaves the file where it ended, as a walk by reads and
  // positionings would.
  if (report.walkEnd != 0) flic.file.Seek(report.walkEnd);
  return report;
}

}  // namespace quelmo

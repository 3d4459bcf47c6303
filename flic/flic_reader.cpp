/*
 * Reads FLIC data from memory or from a file, judges headers, and walks and decodes frames.
 * ExamineFlicHeader turns the 128 raw bytes into FlicHeaderFacts: the kind by magic, the depth,
 * the speed and frame delay, any non-zero reserved bytes, and a refusal when the pixel format or
 * the picture size cannot be decoded. FlicFrameWalker starts at the first frame, stepping over a
 * prefix chunk, and yields frame positions one at a time. It keeps only the first damage and stops
 * at damage that ends the frames. FlicFrameDecoder drives a walker, checks each frame's chunks,
 * applies them to its image and palette through DecodeFrame and detects the ring frame;
 * NextInPlayOrder turns this into repeated passes.
 */
#include "flic/flic_reader.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "flic/byte_reader.h"

namespace quelmo {

namespace {

std::string ByteCount(std::uint64_t count) {
  return std::to_string(count) + (count == 1 ? " byte" : " bytes");
}

// Five ticks of 1/70 s, rounded to the nearest: 5035 / 70 = 71 ms, used when the speed field is 0.
constexpr std::uint64_t kFiveSeventiethsMs = (5 * 1000 + 35) / 70;

bool IsDeepDepth(std::uint16_t depth) {
  return depth == 15 || depth == 16 || depth == 24;
}

// "a 16-bit colour FLIC (magic 0xAF44, depth 16)", or "a deep-colour FLIC (...)" for a depth the
// format does not define.
std::string DeepColourName(const FlicHeaderFacts& facts, const std::string& kind) {
  // Depth 16 gives "a 16-bit colour FLIC (magic 0xAF44, depth 16)"; depth 32 gives "a deep-colour
  // FLIC (magic ..., depth 32)".
  std::string what = IsDeepDepth(facts.depthField)
                         ? "a " + std::to_string(facts.depthField) + "-bit colour " + kind
                         : "a deep-colour " + kind;
  return what + " (magic " + HexWord(facts.header.flicMagic) + ", depth " +
         std::to_string(facts.depthField) + ")";
}

// The pixel format the header gives the pictures, or why they cannot be decoded.
std::string ReadPixelFormat(FlicHeaderFacts& facts) {
  const std::uint16_t magic = facts.header.flicMagic;
  // The magic checks come before the depth switch, so 0xAF43 is refused whatever depth it states.
  if (magic == kDeepColourMagicAf43) {
    return DeepColourName(facts, "FLIC") + "; that variant of one game family is not decoded";
  }
  if (magic == kDeepColourFlcMagic && !IsDeepDepth(facts.depthField)) {
    return DeepColourName(facts, "FLIC") + "; only depths 15, 16 and 24 are defined for it";
  }
  if (magic == kFliMagic && IsDeepDepth(facts.depthField)) {
    return DeepColourName(facts, "FLI") + "; only FLC files carry 15, 16 or 24-bit colour";
  }
  // The switch uses `depth`, where a stored 0 already reads as 8. An 0xAF12 file of depth 16 is
  // therefore decoded as Rgb565, while the message below quotes the stored field.
  switch (facts.depth) {
    case 8:
      facts.format = PixelFormat::Indexed8;
      return {};
    case 15:
      facts.format = PixelFormat::Rgb555;
      return {};
    case 16:
      facts.format = PixelFormat::Rgb565;
      return {};
    case 24:
      facts.format = PixelFormat::Bgr24;
      return {};
    default:
      return "colour depth " + std::to_string(facts.depthField) +
             " in the header; only 8, 15, 16 and 24-bit colour FLICs are decoded";
  }
}

}  // namespace

std::string HexWord(std::uint16_t value) {
  char text[8];
  // "0x", four digits and the terminator take 7 of the 8 bytes.
  std::snprintf(text, sizeof text, "0x%04X", value);
  return text;
}

std::optional<std::size_t> MemoryFlicSource::ReadAt(std::uint64_t position,
                                                    std::span<std::uint8_t> buffer) {
  // An empty read may come with no buffer at all.
  if (position >= bytes_.size() || buffer.empty()) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), bytes_.size() - position));
  std::memcpy(buffer.data(), bytes_.data() + position, count);
  return count;
}

bool FileFlicSource::Open(const std::string& path) {
  if (!file_.Open(path)) {
    failure_ = file_.OpenFailure();
    return false;
  }
  const std::optional<std::uint64_t> size = file_.Size();
  if (!size) {
    // The file is closed again, so a failed Open leaves nothing open and only failure_ set.
    failure_ = "cannot read its size";
    file_.Close();
    return false;
  }
  size_ = *size;
  return true;
}

std::optional<std::size_t> FileFlicSource::ReadAt(std::uint64_t position,
                                                  std::span<std::uint8_t> buffer) {
  // An empty read may come with no buffer at all.
  if (buffer.empty()) return 0;
  // Reads larger than half the window bypass it and leave the window as it was.
  if (buffer.size() > kWindowBytes / 2) return file_.ReadAt(position, buffer);
  // A read that crosses the window's end misses and reloads the window starting at `position`.
  const bool inWindow =
      position >= windowStart_ && position + buffer.size() <= windowStart_ + windowBytes_;
  if (!inWindow) {
    if (window_.empty()) window_.resize(kWindowBytes);
    // Emptied before the read, so after a failed read no later request can hit stale bytes.
    windowBytes_ = 0;
    const std::optional<std::size_t> got = file_.ReadAt(position, window_);
    if (!got) return std::nullopt;
    windowStart_ = position;
    windowBytes_ = *got;
  }
  const std::uint64_t offset = position - windowStart_;
  // Short only after a reload near the end of the file; a hit always covers the whole buffer.
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), windowBytes_ - offset));
  std::memcpy(buffer.data(), window_.data() + offset, count);
  return count;
}

FlicHeaderFacts ExamineFlicHeader(std::span<const std::uint8_t> bytes) {
  FlicHeaderFacts facts;
  if (bytes.size() < kFlicHeaderBytes) {
    facts.refusal = "not a FLIC file (shorter than the 128-byte FLIC header)";
    return facts;
  }
  std::copy_n(bytes.begin(), kFlicHeaderBytes, facts.header.bytes.begin());
  DecodeFlicHeaderFields(facts.header);
  const std::uint16_t magic = facts.header.flicMagic;
  // 0xAF43 counts as DeepColour here, so reports name its kind, and ReadPixelFormat then refuses
  // it.
  facts.kind = magic == kFliMagic   ? FlicKind::Fli
               : magic == kFlcMagic ? FlicKind::Flc
               : magic == kDeepColourFlcMagic || magic == kDeepColourMagicAf43
                   ? FlicKind::DeepColour
                   : FlicKind::NotFlic;
  if (facts.kind == FlicKind::NotFlic) {
    facts.refusal = "not a FLIC file (no FLI or FLC header)";
    return facts;
  }
  // The depth at offset 12 is read here, because DecodeFlicHeaderFields does not decode it.
  facts.depthField = static_cast<std::uint16_t>(bytes[12] | bytes[13] << 8);
  facts.depth = facts.depthField == 0 ? 8 : facts.depthField;
  facts.speedField = FileSpeedField(facts.header);
  facts.speedMs = FileSpeedMs(facts.header);
  // Any other speed is used as the delay unclamped: an FLI speed of 5 gives 71 ms, an FLC speed of
  // 40 gives 40 ms.
  facts.frameDelayMs = facts.speedField == 0 ? kFiveSeventiethsMs : facts.speedMs;
  for (std::size_t at = kReservedHeaderStart; at < kFlicHeaderBytes; ++at) {
    if (bytes[at] != 0) {
      // Offsets and values go into two parallel lists, one entry each per non-zero byte.
      facts.reservedNonZero.push_back(at);
      facts.reservedValues.push_back(bytes[at]);
    }
  }

  const std::size_t width = facts.header.width;
  const std::size_t height = facts.header.height;
  facts.refusal = ReadPixelFormat(facts);
  // The size is checked only when the format passed, so the pixel-format refusal wins. The product
  // is taken in size_t, so two 16-bit sides cannot overflow it.
  if (facts.refusal.empty() && (width == 0 || height == 0 || width > kMaxPictureSide ||
                                height > kMaxPictureSide || width * height > kMaxPicturePixels)) {
    facts.refusal = "picture size " + std::to_string(width) + " x " + std::to_string(height) +
                    " is outside 1 x 1 to 4096 x 4096";
  }
  return facts;
}

std::string FlicKindName(FlicKind kind) {
  switch (kind) {
    case FlicKind::Fli:
      return "FLI";
    case FlicKind::Flc:
      return "FLC";
    case FlicKind::DeepColour:
      return "deep-colour FLIC";
    case FlicKind::NotFlic:
      break;
  }
  return "not a FLIC file";
}

FlicFrameWalker::FlicFrameWalker(FlicSource& source, const FlicHeaderFacts& facts)
    : source_(&source), headerFrames_(facts.header.frameCount) {
  const std::uint64_t pictureBytes =
      std::uint64_t{facts.header.width} * facts.header.height * BytesPerPixel(facts.format);
  // For 64000-byte pictures the limit is 2 * 64000 + 65536 = 193536. For tiny pictures the limit
  // never drops below the player's 65534-byte buffer.
  maxFrameData_ = std::max<std::uint64_t>(2 * pictureBytes + 65536, kScratchBufferBytes);

  const std::uint64_t fileSize = source.Size();
  const std::uint32_t stored = facts.header.firstFrameOffset;
  // FLI files ignore the stored offset, and an offset inside the header or past the file leaves
  // firstFrame_ at its initial value.
  if (facts.kind != FlicKind::Fli && stored >= kFlicHeaderBytes && stored < fileSize) {
    firstFrame_ = stored;
  }
  // A prefix chunk sits behind the header; an FLC's first-frame offset may already step over it.
  std::array<std::uint8_t, 6> bytes{};
  // Offset 128 is tried first. A prefix found at firstFrame_ is stepped over by its size; one
  // found at 128 while an FLC's offset already lies beyond it leaves that offset as it is.
  for (std::uint64_t at : {std::uint64_t{kFlicHeaderBytes}, firstFrame_}) {
    if (source.ReadAt(at, bytes).value_or(0) < bytes.size()) continue;
    ByteReader in(bytes);
    std::uint32_t size = 0;
    std::uint16_t magic = 0;
    in.ReadDoubleWord(size);
    in.ReadWord(magic);
    if (magic != kFramePrefixMagic || size < kFrameHeaderBytes) continue;
    prefix_ = FlicPrefixChunk{at, size};
    if (at == firstFrame_) firstFrame_ += size;
    break;
  }
  Restart();
}

void FlicFrameWalker::Restart() {
  position_ = firstFrame_;
  frames_ = 0;
  ended_ = false;
}

void FlicFrameWalker::NoteDamage(std::size_t frame, std::string why, bool endsFrames) {
  if (endsFrames) ended_ = true;
  // Only the first damage is kept, but a later damage that ends the frames still stops the walk.
  if (!damage_) damage_ = FlicDamage{frame, std::move(why), endsFrames};
}

std::optional<FlicFrameChunk> FlicFrameWalker::Next() {
  if (ended_) return std::nullopt;
  const std::uint64_t fileSize = source_->Size();
  const std::size_t number = frames_ + 1;
  // True for any frame when the header counts 0 frames, else only for frames within the count.
  const bool counted = headerFrames_ == 0 || number <= headerFrames_;
  if (position_ >= fileSize) {
    ended_ = true;
    return std::nullopt;
  }
  std::array<std::uint8_t, kFrameHeaderBytes> bytes{};
  const std::optional<std::size_t> got = source_->ReadAt(position_, bytes);
  if (!got) {
    NoteDamage(number, "cannot be read from the file", true);
    return std::nullopt;
  }
  if (*got < kFrameHeaderBytes) {
    // Fewer than 16 bytes left: a frame cut short when one is still counted, else trailing bytes.
    if (counted && headerFrames_ != 0) {
      NoteDamage(number, "its header is cut short by the end of the file", true);
    }
    ended_ = true;
    return std::nullopt;
  }
  ByteReader in(bytes);
  FlicFrameChunk frame;
  in.ReadDoubleWord(frame.storedSize);
  std::uint16_t magic = 0;
  in.ReadWord(magic);
  in.ReadWord(frame.chunkCount);
  // Beyond the counted frames, a wrong magic is taken as trailing data and ends the walk without
  // damage.
  if (magic != kFrameMagic) {
    if (counted && headerFrames_ != 0) {
      NoteDamage(
          number,
          "not a frame (magic " + HexWord(magic) + " at offset " + std::to_string(position_) + ")",
          true);
    }
    ended_ = true;
    return std::nullopt;
  }
  if (frame.storedSize < kFrameHeaderBytes) {
    NoteDamage(
        number,
        "its size " + std::to_string(frame.storedSize) + " is smaller than its 16-byte header",
        true);
    // NoteDamage has already set ended_, so later calls return nothing.
    return std::nullopt;
  }
  if (frame.storedSize - kFrameHeaderBytes > maxFrameData_) {
    NoteDamage(number,
               "its " + ByteCount(frame.storedSize) + " are more than a picture of this size needs",
               true);
    return std::nullopt;
  }
  frame.number = number;
  frame.offset = position_;
  frame.dataPos = position_ + kFrameHeaderBytes;
  const std::uint64_t end = position_ + frame.storedSize;
  // The data is clipped at the file's end, and that damage does not end the walk. At position 1000
  // with size 500 in a 1200-byte file, dataBytes is 184 and the overrun is 300.
  frame.dataBytes = std::min(end, fileSize) - frame.dataPos;
  if (end > fileSize) {
    NoteDamage(number, "runs past the end of the file by " + ByteCount(end - fileSize), false);
  }
  // Moves even past the file's end, so the next call ends the walk.
  position_ = end;
  frames_ = number;
  return frame;
}

FlicFrameDecoder::FlicFrameDecoder(FlicSource& source, const FlicHeaderFacts& facts,
                                   const Rgb8Table& startColours, const DecodeRules& rules)
    : source_(&source),
      facts_(&facts),
      rules_(rules),
      walker_(source, facts),
      width_(facts.header.width),
      height_(facts.header.height),
      format_(facts.format),
      image_(kImageSizeBytes + width_ * height_ * BytesPerPixel(format_), 0),
      palette_(startColours) {
  const auto widthField = static_cast<std::uint16_t>(width_ - 1);
  const auto heightField = static_cast<std::uint16_t>(height_ - 1);
  image_[0] = static_cast<std::uint8_t>(widthField & 0xFF);
  image_[1] = static_cast<std::uint8_t>(widthField >> 8);
  image_[2] = static_cast<std::uint8_t>(heightField & 0xFF);
  image_[3] = static_cast<std::uint8_t>(heightField >> 8);
}

std::span<const std::uint8_t> ReadFrameData(FlicSource& source, const FrameRecord& record,
                                            std::vector<std::uint8_t>& buffer) {
  const std::size_t wanted = record.header.frameSize;
  // The buffer only grows. A failed read yields an empty span, a short read a shorter one.
  if (buffer.size() < wanted) buffer.resize(wanted);
  const std::optional<std::size_t> got =
      source.ReadAt(record.dataPos, std::span(buffer.data(), wanted));
  return std::span(buffer.data(), got.value_or(0));
}

const FrameOutcome& FlicFrameDecoder::DecodeRecord(const FrameRecord& record) {
  // Decodes a record from the player's frame list without the walker, so no damage or ring state
  // is updated.
  const std::span<const std::uint8_t> data = quelmo::ReadFrameData(*source_, record, frameData_);
  outcome_ = DecodeFrame(data, record.header.chunkCount, Picture(), palette_, rules_);
  return outcome_;
}

void FlicFrameDecoder::NoteDamage(FlicDamage damage) {
  // Keeps the damage of the earliest frame, whatever order the reports arrive in.
  if (!damage_ || (damage.frame < damage_->frame)) damage_ = std::move(damage);
}

void FlicFrameDecoder::UndoFrameAfterCount() {
  // Only a frame after the count leaves a snapshot of the image's size, so without one this does
  // nothing.
  if (beforeCountPixels_.size() != image_.size()) return;
  image_ = beforeCountPixels_;
  palette_ = beforeCountPalette_;
}

void FlicFrameDecoder::Rewind() {
  walker_.Restart();
  // rewound_ stops chunk counting and the capture of the first picture on later passes.
  rewound_ = true;
  picturesThisPass_ = 0;
}

FlicFrameDecoder::PlayStep FlicFrameDecoder::NextInPlayOrder(bool keepRing) {
  if (!DecodeNext()) {
    // A failure, or a pass that yields no picture, is Failed, and failed_ keeps every later call
    // failing too.
    if (failed_ || picturesThisPass_ == 0) {
      failed_ = true;
      return PlayStep::Failed;
    }
    Rewind();
    return PlayStep::PassEnd;
  }
  if (ring_) ringFrame_ = frame_.number;
  // The ring frame's number is kept, so it still ends later passes. Without keepRing its changes
  // are undone, leaving the last picture on show.
  if (!keepRing && ringFrame_ == frame_.number) {
    UndoFrameAfterCount();
    Rewind();
    return PlayStep::PassEnd;
  }
  ++picturesThisPass_;
  return PlayStep::Picture;
}

bool FlicFrameDecoder::DecodeNext() {
  ring_ = false;
  std::optional<FlicFrameChunk> next = walker_.Next();
  if (walker_.Damage()) NoteDamage(*walker_.Damage());
  if (!next) {
    // A clean end of the frames is not a failure; only walker damage that ends the frames is.
    failed_ = walker_.Damage() && walker_.Damage()->endsFrames;
    return false;
  }
  frame_ = *next;
  FrameRecord record;
  record.header.frameSize = static_cast<std::uint32_t>(frame_.dataBytes);
  record.dataPos = frame_.dataPos;
  const std::span<const std::uint8_t> data = quelmo::ReadFrameData(*source_, record, frameData_);
  if (data.size() < frame_.dataBytes) {
    NoteDamage({frame_.number, "cannot be read from the file", true});
    failed_ = true;
    return false;
  }

  // The chunks' own faults, and their types, before any is applied.
  std::optional<FlicDamage> chunkDamage;
  // The chunk types are counted on the first pass only. Just the first chunk fault is kept, and it
  // does not end decoding.
  ForEachChunk(data, frame_.chunkCount, [&](const ChunkInFrame& chunk) {
    if (!rewound_) ++chunkCounts_[chunk.type];
    if (chunkDamage) return true;
    const std::string name = ChunkTypeName(chunk.type);
    if (chunk.overrun != 0) {
      chunkDamage = FlicDamage{
          frame_.number,
          "its " + name + " chunk runs past the end of the frame by " + ByteCount(chunk.overrun),
          false};
    } else if (chunk.storedSize < 6) {
      chunkDamage = FlicDamage{frame_.number,
                               "its " + name + " chunk's size " + std::to_string(chunk.storedSize) +
                                   " is smaller than a chunk header",
                               false};
    }
    return true;
  });
  if (chunkDamage) NoteDamage(*chunkDamage);

  const std::uint16_t headerFrames = facts_->header.frameCount;
  // The frame after the header's count is the candidate ring frame: with a count of 10, frame 11.
  const bool afterCount = headerFrames != 0 && frame_.number == std::size_t{headerFrames} + 1;
  if (afterCount) {
    // Saved so UndoFrameAfterCount can restore the state from before the ring frame.
    beforeCountPixels_ = image_;
    beforeCountPalette_ = palette_;
  }
  outcome_ = DecodeFrame(data, frame_.chunkCount, Picture(), palette_, rules_);
  if (outcome_.deepColourChunk != 0) {
    NoteDamage({frame_.number,
                "it holds a " + ChunkTypeName(outcome_.deepColourChunk) +
                    " chunk of 15, 16 or 24-bit pixels in an 8-bit colour FLIC",
                true});
    failed_ = true;
    return false;
  }

  if (frame_.number == 1 && !rewound_) {
    firstPixels_ = image_;
    firstPalette_ = palette_;
  } else if (afterCount && image_ == firstPixels_ && palette_ == firstPalette_) {
    FlicFrameWalker ahead = walker_;
    ring_ = !ahead.Next().has_value();
  }
  return true;
}

}  // namespace quelmo

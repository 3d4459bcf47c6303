// The way through a FLIC file of any size: what its header says, every frame chunk in file order
// (beyond the header's count too), and the one frame decoder that the player and the tools share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "flic/chunk_types.h"
#include "flic/decode.h"
#include "flic/flic_file.h"
#include "runtime/colour_types.h"
#include "runtime/files.h"

namespace quelmo {

// The largest picture decoded: 4096 on a side and 16 M pixels, so that a header cannot make
// the tools reserve more than a few tens of megabytes.
inline constexpr std::size_t kMaxPictureSide = 4096;
inline constexpr std::size_t kMaxPicturePixels = std::size_t{16} * 1024 * 1024;

// A 16-bit word as the messages show magic numbers: "0xAF12".
std::string HexWord(std::uint16_t value);

// The bytes of a FLIC file, read by position.
class FlicSource {
 public:
  virtual ~FlicSource() = default;
  virtual std::uint64_t Size() const = 0;
  // Up to buffer.size() bytes from `position`: the count read, or nothing on a read error.
  virtual std::optional<std::size_t> ReadAt(std::uint64_t position,
                                            std::span<std::uint8_t> buffer) = 0;
};

class MemoryFlicSource final : public FlicSource {
 public:
  explicit MemoryFlicSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t Size() const override { return bytes_.size(); }
  std::optional<std::size_t> ReadAt(std::uint64_t position,
                                    std::span<std::uint8_t> buffer) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// A file read once from start to end, as the tools read it: small reads (frame headers, small
// frames) come from a window of 64 KiB read ahead, so that a frame takes one system call, not
// two; larger ones go to the file.
class FileFlicSource final : public FlicSource {
 public:
  // False with the reason in Failure() when the file cannot be opened or its size read.
  bool Open(const std::string& path);
  const std::string& Failure() const { return failure_; }
  std::uint64_t Size() const override { return size_; }
  std::optional<std::size_t> ReadAt(std::uint64_t position,
                                    std::span<std::uint8_t> buffer) override;

 private:
  static constexpr std::size_t kWindowBytes = 64 * 1024;
  ReadOnlyFile file_;
  std::uint64_t size_ = 0;
  std::string failure_;
  std::vector<std::uint8_t> window_;
  std::uint64_t windowStart_ = 0;
  std::size_t windowBytes_ = 0;  // of window_ that hold the file's bytes from windowStart_
};

enum class FlicKind { NotFlic, Fli, Flc, DeepColour };

// What the 128-byte file header says.
struct FlicHeaderFacts {
  FlicKind kind = FlicKind::NotFlic;
  FlicHeader header;                           // the bytes and the fields the player uses
  std::uint16_t depthField = 0;                // offset 12, as stored
  std::uint16_t depth = 0;                     // bits a pixel: 0 is taken as 8
  PixelFormat format = PixelFormat::Indexed8;  // the pictures' pixels, as the depth says
  std::uint32_t speedField = 0;                // FLI: 1/70 s in 16 bits; FLC: ms in 32 bits
  std::uint64_t speedMs = 0;                   // that speed in ms (1/70 s rounded to the nearest)
  std::uint64_t frameDelayMs = 0;              // the time a frame shows: a speed of 0 as 5/70 s
  std::vector<std::size_t> reservedNonZero;    // offsets 88-127 whose byte is not 0
  std::vector<std::uint8_t> reservedValues;    // their bytes, in the same order
  std::string refusal;  // why the frames cannot be decoded; empty when they can
};
inline constexpr std::size_t kReservedHeaderStart = 88;

// `bytes`: the file's first 128 bytes (fewer: not a FLIC file).
FlicHeaderFacts ExamineFlicHeader(std::span<const std::uint8_t> bytes);
// "FLI", "FLC", "deep-colour FLIC" or "not a FLIC file".
std::string FlicKindName(FlicKind kind);

// One frame chunk (magic 0xF1FA) of the file.
struct FlicFrameChunk {
  std::size_t number = 0;        // 1 for the first, in file order
  std::uint64_t offset = 0;      // of its 16-byte frame header
  std::uint32_t storedSize = 0;  // as stored, the header included
  std::uint16_t chunkCount = 0;
  std::uint64_t dataPos = 0;    // its chunks
  std::uint64_t dataBytes = 0;  // of chunk data in the file (cut short by the file's end)
};

// The first thing wrong in a file's frames, and whether it ended the walk through them.
struct FlicDamage {
  std::size_t frame = 0;  // the frame chunk, counted from 1
  std::string why;
  bool endsFrames = false;  // no frames after it could be read
};

// The chunk of type 0xF100 (settings of the program that made the file) before the first frame.
struct FlicPrefixChunk {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};

// Walks the frame chunks from the first frame to the end of the file: an FLC's first frame at
// its stored offset (128 when that offset lies inside the header or beyond the file), an FLI's at
// 128, a prefix chunk there stepped over. Counted frames must be frames; behind the header's count
// anything else ends the walk quietly as trailing data.
class FlicFrameWalker {
 public:
  FlicFrameWalker(FlicSource& source, const FlicHeaderFacts& facts);

  const std::optional<FlicPrefixChunk>& Prefix() const { return prefix_; }
  // The next frame chunk, or nothing at the end or when a damaged frame header ends the walk.
  std::optional<FlicFrameChunk> Next();
  // The first damage found in the frame headers so far.
  const std::optional<FlicDamage>& Damage() const { return damage_; }
  // The most chunk data a frame may hold: twice the picture's bytes and 64 KiB more.
  std::uint64_t MaxFrameDataBytes() const { return maxFrameData_; }
  void Restart();

 private:
  void NoteDamage(std::size_t frame, std::string why, bool endsFrames);

  FlicSource* source_;
  std::uint16_t headerFrames_ = 0;
  std::uint64_t firstFrame_ = kFlicHeaderBytes;
  std::uint64_t maxFrameData_ = 0;
  std::optional<FlicPrefixChunk> prefix_;
  std::uint64_t position_ = 0;
  std::size_t frames_ = 0;
  bool ended_ = false;
  std::optional<FlicDamage> damage_;
};

// Reads the chunk data of a frame list's `record` into `buffer` (grown to fit, never shrunk) and
// returns the bytes that arrived: a failed or short read gives what arrived.
std::span<const std::uint8_t> ReadFrameData(FlicSource& source, const FrameRecord& record,
                                            std::vector<std::uint8_t>& buffer);

// Decodes a file's frames onto a picture of the file's size and pixel format (and, for 8-bit
// files, a palette of the file's exact 8-bit colours), under the reader's rules: the frame chunks
// one after another as the walk finds them, or the frames of a frame list. The frame buffer grows
// to the largest frame once (no allocation per frame after that).
class FlicFrameDecoder {
 public:
  // `facts` give the picture's size (within the size bound) and the walk; the picture starts at 0
  // and the palette at `startColours`.
  FlicFrameDecoder(FlicSource& source, const FlicHeaderFacts& facts, const Rgb8Table& startColours,
                   const DecodeRules& rules = kToolRules);

  // Decodes the frame of a frame list's record: the chunk data that can be read (a failed or short
  // read decodes what arrived).
  const FrameOutcome& DecodeRecord(const FrameRecord& record);

  // Decodes the next frame chunk; false at the end, when a damaged frame ends the frames, or
  // at a chunk of deeper files in an 8-bit file (Damage() says which).
  bool DecodeNext();
  // Goes back to the first frame, keeping the picture and colours (the player's wrap).
  void Rewind();

  // Play order, as the converters and the player show a file: decodes the next frame chunk. The
  // ring frame (unless `keepRing`) is the way back to the first picture, not a picture: its
  // picture and colours are undone. At the end of the frames or at the ring frame the decoder
  // rewinds for the next pass (PassEnd); Failed when a frame ended decoding or a pass had no
  // picture (Damage() says why, when it knows).
  enum class PlayStep { Picture, PassEnd, Failed };
  PlayStep NextInPlayOrder(bool keepRing);
  // Puts back the picture and colours from before the frame after the header's count (a ring
  // frame left out then leaves the last counted frame's picture, as the player shows it).
  void UndoFrameAfterCount();

  const FlicFrameChunk& Frame() const { return frame_; }
  const FrameOutcome& Outcome() const { return outcome_; }
  // After DecodeNext: the frame is the ring frame: the one after the header's count, the last in
  // the file, whose picture and colours are those of the first frame.
  bool IsRingFrame() const { return ring_; }
  std::span<const std::uint8_t> Pixels() const {
    return std::span(image_).subspan(kImageSizeBytes);
  }
  PictureView Picture() {
    return {std::span(image_).subspan(kImageSizeBytes), width_, height_, format_};
  }
  PixelFormat Format() const { return format_; }
  // The picture in the graphics layer's image form: 16-bit width - 1 and height - 1, then the
  // pixels (in the file's pixel format).
  std::span<std::uint8_t> Image() { return image_; }
  std::size_t Width() const { return width_; }
  std::size_t Height() const { return height_; }
  const Rgb8Table& Colours() const { return palette_; }
  // The chunks seen, by type, and the first damage in the frames or their chunks.
  const std::map<std::uint16_t, std::size_t>& ChunkCounts() const { return chunkCounts_; }
  const std::optional<FlicDamage>& Damage() const { return damage_; }
  const FlicFrameWalker& Walker() const { return walker_; }
  // The frame that ended decoding was damaged (not merely the file's end).
  bool Failed() const { return failed_; }

 private:
  static constexpr std::size_t kImageSizeBytes = 4;
  void NoteDamage(FlicDamage damage);

  FlicSource* source_;
  const FlicHeaderFacts* facts_;
  DecodeRules rules_;
  FlicFrameWalker walker_;
  std::size_t width_;
  std::size_t height_;
  PixelFormat format_;
  std::vector<std::uint8_t> image_;
  Rgb8Table palette_;
  std::vector<std::uint8_t> frameData_;
  std::vector<std::uint8_t> firstPixels_;
  Rgb8Table firstPalette_{};
  std::vector<std::uint8_t> beforeCountPixels_;
  Rgb8Table beforeCountPalette_{};
  FlicFrameChunk frame_;
  FrameOutcome outcome_;
  bool ring_ = false;
  bool failed_ = false;
  bool rewound_ = false;
  std::optional<std::size_t> ringFrame_;
  std::size_t picturesThisPass_ = 0;
  std::map<std::uint16_t, std::size_t> chunkCounts_;
  std::optional<FlicDamage> damage_;
};

}  // namespace quelmo

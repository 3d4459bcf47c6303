// Writing a FLIC: the frame chunks that turn one picture into the next with the fewest bytes,
// and the file laid out around them (header, prefix, frames), streamed to a sink frame by frame.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "encode/packets.h"
#include "runtime/colour_types.h"

namespace quelmo::encode {

enum class FlicKindOut { Fli, Flc };

inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t kFrameHeaderBytes = 16;
inline constexpr std::uint16_t kFrameMagicWord = 0xF1FA;

// The chunks of one frame, laid out, and how many there are.
struct FrameChunks {
  Bytes bytes;
  std::uint16_t count = 0;
};

// Chooses, frame by frame, the smallest encoding of the change from the pictures and colours
// before: no chunk at all, BLACK, BYTE_RUN, DELTA_FLI, DELTA_FLC (FLC only), or FLI_COPY; the first
// frame is drawn whole (BLACK, BYTE_RUN or FLI_COPY), as every reader starts from a picture of its
// own. Palette chunks carry the entries that changed.
class FrameChooser {
 public:
  FrameChooser(FlicKindOut kind, std::size_t width, std::size_t height);

  // The frame that turns the state into `pixels` and `colours`, which become the state.
  // `alsoWrite`: entries to write even if unchanged (the first frame's). `sixBit`: COLOR_64
  // where every written colour is a 6-bit one (the default of an FLI), COLOR_256 otherwise.
  FrameChunks Encode(std::span<const std::uint8_t> pixels, const Rgb8Table& colours,
                     const ColourSet& alsoWrite, bool sixBit);
  FrameChunks Encode(std::span<const std::uint8_t> pixels, const Rgb8Table& colours) {
    return Encode(pixels, colours, {}, kind_ == FlicKindOut::Fli);
  }

  std::span<const std::uint8_t> Pixels() const { return previous_; }
  const Rgb8Table& Colours() const { return colours_; }

 private:
  FlicKindOut kind_;
  std::size_t width_;
  std::size_t height_;
  bool first_ = true;
  std::vector<std::uint8_t> previous_;
  Rgb8Table colours_{};
  PacketEncoder packets_;
};

// The same for pictures of 15, 16 or 24 bits a pixel (`bytes` 2 or 3), given as each pixel's
// stored value: no chunk, BLACK, DTA_BRUN, DTA_LC or DTA_COPY, the smallest; the first frame
// drawn whole.
class DeepFrameChooser {
 public:
  DeepFrameChooser(std::size_t bytes, std::size_t width, std::size_t height);
  FrameChunks Encode(std::span<const std::uint32_t> pixels);

 private:
  std::size_t bytes_;
  std::size_t width_;
  std::size_t height_;
  bool first_ = true;
  std::vector<std::uint32_t> previous_;
  Bytes copy_;
  PacketEncoder packets_;
};

// Appends a chunk (6-byte header, data) to a frame's chunks.
void AppendChunk(FrameChunks& frame, std::uint16_t type, std::span<const std::uint8_t> data);

// Where a file goes: appended to, with the header written last at its start.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool Append(std::span<const std::uint8_t> bytes) = 0;
  virtual bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) = 0;
  virtual std::string Error() const = 0;
};

class MemorySink final : public ByteSink {
 public:
  bool Append(std::span<const std::uint8_t> bytes) override;
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  std::string Error() const override { return {}; }
  const Bytes& Data() const { return data_; }

 private:
  Bytes data_;
};

// An open file descriptor, written through a buffer of its own.
class DescriptorSink final : public ByteSink {
 public:
  explicit DescriptorSink(int fd) : fd_(fd) {}
  bool Append(std::span<const std::uint8_t> bytes) override;
  bool WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) override;
  bool Flush();
  std::string Error() const override { return error_; }

 private:
  int fd_;
  Bytes buffer_;
  std::uint64_t written_ = 0;
  std::string error_;
};

// A new file's header: magic, size, `depth` bits a pixel, flags 3 (the file is complete), speed
// (FLC: ms; FLI: 1/70 s), aspect (6:5 at 320 x 200, else 1:1). Size, frame count and, in an FLC,
// the first frames' offsets are set when the file is finished. An FLC of 15 or 24 bits has magic
// 0xAF12; one of 16 bits 0xAF44, since ffmpeg reads 0xAF12 at depth 16 as RGB 5-5-5.
std::array<std::uint8_t, kHeaderBytes> NewFlicHeader(FlicKindOut kind, std::size_t width,
                                                     std::size_t height, std::uint32_t speed,
                                                     std::uint16_t depth = 8);
// Sets the speed field of a header of `kind` (FLC: 32-bit ms; FLI: 16-bit 1/70 s).
void SetHeaderSpeed(std::array<std::uint8_t, kHeaderBytes>& header, FlicKindOut kind,
                    std::uint32_t speed);

// Lays out a file on a sink: the header (written last), `prefix` (bytes before the first
// frame), the frames.
class FlicFileWriter {
 public:
  FlicFileWriter(ByteSink& sink, FlicKindOut kind,
                 const std::array<std::uint8_t, kHeaderBytes>& header)
      : sink_(sink), kind_(kind), header_(header) {}

  bool Begin(std::span<const std::uint8_t> prefix);
  bool AddFrame(const FrameChunks& frame);
  // A frame as it stands in another file: its 16-byte header and chunks.
  bool AddStoredFrame(std::span<const std::uint8_t> frame);
  // Sets the size, the frame count and (FLC) the offsets of the first two frames in the header,
  // and writes it.
  bool Finish(std::uint16_t headerFrameCount);

  std::uint64_t Size() const { return size_; }
  std::size_t Frames() const { return frames_; }

 private:
  void NoteFrame();

  ByteSink& sink_;
  FlicKindOut kind_;
  std::array<std::uint8_t, kHeaderBytes> header_;
  std::uint64_t size_ = 0;
  std::size_t frames_ = 0;
  std::uint64_t firstFrame_ = kHeaderBytes;
  std::uint64_t secondFrame_ = 0;
};

}  // namespace quelmo::encode

/*
 * Encodes each picture as the chunks of one frame and lays those frames out as a FLIC file
 * streamed to a sink. FrameChooser (8-bit) and DeepFrameChooser (2 or 3 bytes a pixel) each keep
 * the last picture they encoded. They try the packet encodings against it and keep the smallest
 * result in a FrameChunks. FlicFileWriter wraps each frame in a 16-byte header and appends it,
 * counting the bytes written itself. Calls go Begin, then AddFrame or AddStoredFrame per frame,
 * then Finish, which writes the real header over the zeros Begin left at offset 0.
 */
#include "encode/flic_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encode/flic_adapter.h"

namespace quelmo::encode {

namespace {

// Little-endian: 0x1234 is stored as 0x34 then 0x12.
void PutWord(std::uint8_t* at, std::uint16_t value) {
  at[0] = static_cast<std::uint8_t>(value);
  at[1] = static_cast<std::uint8_t>(value >> 8);
}

void PutDoubleWord(std::uint8_t* at, std::uint32_t value) {
  PutWord(at, static_cast<std::uint16_t>(value));
  PutWord(at + 2, static_cast<std::uint16_t>(value >> 16));
}

// A colour counts as 6-bit when reducing and expanding it gives it back unchanged, so COLOR_64
// stores it without loss.
bool IsSixBitColour(const Rgb8& colour) {
  return ExpandSixBit(ReduceToSixBit(colour)) == colour;
}

// DescriptorSink gathers appends until its buffer reaches this many bytes (64 KiB), then writes
// them all at once.
constexpr std::size_t kDescriptorBuffer = 1 << 16;

}  // namespace

void AppendChunk(FrameChunks& frame, std::uint16_t type, std::span<const std::uint8_t> data) {
  // The size counts the 6-byte chunk header: 10 bytes of data give a size of 16.
  const auto size = static_cast<std::uint32_t>(6 + data.size());
  std::uint8_t header[6];
  PutDoubleWord(header, size);
  PutWord(header + 4, type);
  frame.bytes.insert(frame.bytes.end(), header, header + 6);
  frame.bytes.insert(frame.bytes.end(), data.begin(), data.end());
  ++frame.count;
}

FrameChooser::FrameChooser(FlicKindOut kind, std::size_t width, std::size_t height)
    : kind_(kind), width_(width), height_(height), previous_(width * height, 0) {}

FrameChunks FrameChooser::Encode(std::span<const std::uint8_t> pixels, const Rgb8Table& colours,
                                 const ColourSet& alsoWrite, bool sixBit) {
  FrameChunks frame;
  // Written entries are those differing from the previous call's colours, plus alsoWrite. colours_
  // starts all zero, so on the first call zero entries are written only through alsoWrite.
  ColourSet write = alsoWrite;
  for (std::size_t i = 0; i < 256; ++i) {
    if (colours[i] != colours_[i]) write.set(i);
  }
  if (write.any()) {
    // A single written entry that loses bits in 6-bit form forces COLOR_256 for the whole chunk.
    bool allSixBit = sixBit;
    for (std::size_t i = 0; allSixBit && i < 256; ++i) {
      if (write[i] && !IsSixBitColour(colours[i])) allSixBit = false;
    }
    AppendChunk(frame, allSixBit ? kChunkColor64 : kChunkColor256,
                PaletteChunkData(colours, write, allSixBit));
  }
  // The colour state advances even when the pixels are unchanged and the frame carries only a
  // palette chunk.
  colours_ = colours;

  // The first call always draws a picture, even one equal to the zero-filled previous_. A later
  // unchanged picture gets no pixel chunk at all.
  const bool changed = first_ || !std::equal(pixels.begin(), pixels.end(), previous_.begin());
  if (!changed) return frame;
  const PictureRef before{previous_, width_, height_};
  const PictureRef after{pixels, width_, height_};
  const bool black =
      std::all_of(pixels.begin(), pixels.end(), [](std::uint8_t p) { return p == 0; });
  if (black) {
    AppendChunk(frame, kChunkBlack, {});
  } else {
    // The smallest of the candidates; a copy is the bound every other must beat.
    std::uint16_t bestType = kChunkFliCopy;
    Bytes best;
    // A FLI_COPY costs exactly one byte a pixel, so it is the starting bound.
    std::size_t bestSize = pixels.size();
    // Deltas need a previous picture, so they are tried only after the first frame.
    if (!first_) {
      // An FLC reader takes both deltas (the byte-oriented one is often the smaller); an FLI
      // keeps to its own, as the oldest readers know no other.
      std::optional<Bytes> delta = packets_.DeltaFli(before, after);
      // An empty optional means the delta could not be encoded. With strict "<", a tie keeps the
      // earlier candidate.
      if (delta && delta->size() < bestSize) {
        bestSize = delta->size();
        best = std::move(*delta);
        bestType = kChunkDeltaFli;
      }
      if (kind_ == FlicKindOut::Flc) {
        delta = packets_.DeltaFlc(before, after);
        if (delta && delta->size() < bestSize) {
          bestSize = delta->size();
          best = std::move(*delta);
          bestType = kChunkDeltaFlc;
        }
      }
    }
    // A BYTE_RUN needs at least a count byte and one packet of 2 bytes for every 127 pixels of
    // each line: no use in making one when the delta is already smaller.
    const std::size_t byteRunLeast = height_ * (1 + 2 * ((width_ + 126) / 127));
    if (bestSize > byteRunLeast) {
      Bytes byteRun;
      byteRun.reserve(pixels.size() / 2);
      packets_.ByteRun(after, byteRun);
      if (byteRun.size() < bestSize) {
        bestSize = byteRun.size();
        best = std::move(byteRun);
        bestType = kChunkByteRun;
      }
    }
    // Here best is empty and the raw pixels are the chunk data.
    if (bestType == kChunkFliCopy) {
      AppendChunk(frame, kChunkFliCopy, pixels);
    } else {
      AppendChunk(frame, bestType, best);
    }
  }
  // Reached only when a pixel chunk was made; the early return above leaves previous_ as it was.
  std::copy(pixels.begin(), pixels.end(), previous_.begin());
  first_ = false;
  return frame;
}

DeepFrameChooser::DeepFrameChooser(std::size_t bytes, std::size_t width, std::size_t height)
    : bytes_(bytes), width_(width), height_(height), previous_(width * height, 0) {}

FrameChunks DeepFrameChooser::Encode(std::span<const std::uint32_t> pixels) {
  FrameChunks frame;
  // Deep pictures have no palette, so an unchanged later picture yields a frame with no chunks.
  if (!first_ && std::equal(pixels.begin(), pixels.end(), previous_.begin())) return frame;
  if (std::all_of(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p == 0; })) {
    AppendChunk(frame, kChunkBlack, {});
  } else {
    const DeepPictureRef before{previous_, width_, height_, bytes_};
    const DeepPictureRef after{pixels, width_, height_, bytes_};
    // The copy is the bound every other must beat.
    std::uint16_t bestType = kChunkDeepCopy;
    Bytes best;
    // Rows of an odd width are padded to an even number of pixels, as readers take them.
    const std::size_t stride = width_ + (width_ & 1);
    std::size_t bestSize = stride * height_ * bytes_;
    if (!first_) {
      std::optional<Bytes> delta = packets_.PixelDelta(before, after);
      if (delta && delta->size() < bestSize) {
        bestSize = delta->size();
        best = std::move(*delta);
        bestType = kChunkDeepDelta;
      }
    }
    // At least a count byte and one packet of a count and a pixel for every 127 pixels a line.
    const std::size_t runLeast = height_ * (1 + (1 + bytes_) * ((width_ + 126) / 127));
    if (bestSize > runLeast) {
      Bytes run;
      packets_.PixelRun(after, run);
      if (run.size() < bestSize) {
        bestSize = run.size();
        best = std::move(run);
        bestType = kChunkDeepByteRun;
      }
    }
    if (bestType == kChunkDeepCopy) {
      // copy_ is reused between frames. After the last pixel of each row of an odd width, one
      // pixel of zero bytes is added as padding.
      copy_.clear();
      for (std::size_t i = 0; i < pixels.size(); ++i) {
        for (std::size_t k = 0; k < bytes_; ++k)
          copy_.push_back(static_cast<std::uint8_t>(pixels[i] >> (8 * k)));
        if (stride != width_ && i % width_ == width_ - 1) copy_.insert(copy_.end(), bytes_, 0);
      }
      AppendChunk(frame, kChunkDeepCopy, copy_);
    } else {
      AppendChunk(frame, bestType, best);
    }
  }
  std::copy(pixels.begin(), pixels.end(), previous_.begin());
  first_ = false;
  return frame;
}

// Memory appends cannot fail.
bool MemorySink::Append(std::span<const std::uint8_t> bytes) {
  data_.insert(data_.end(), bytes.begin(), bytes.end());
  return true;
}

bool MemorySink::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Writing past the end grows the data, filling any gap with zeros.
  if (offset + bytes.size() > data_.size()) data_.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), data_.begin() + static_cast<std::ptrdiff_t>(offset));
  return true;
}

bool DescriptorSink::Append(std::span<const std::uint8_t> bytes) {
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
  // Returns true while the buffer is below the limit; at the limit, the append reports the flush's
  // result.
  return buffer_.size() < kDescriptorBuffer || Flush();
}

bool DescriptorSink::Flush() {
  std::size_t done = 0;
  // Partial writes continue and EINTR retries. Any other error stops the flush, leaves the buffer
  // as it is and keeps the message for Error().
  while (done < buffer_.size()) {
    const ssize_t count = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (count < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  written_ += buffer_.size();
  buffer_.clear();
  return true;
}

bool DescriptorSink::WriteAt(std::uint64_t offset, std::span<const std::uint8_t> bytes) {
  // Pending appends must reach the file first. pwrite leaves the file offset alone, so later
  // appends continue at the end.
  if (!Flush()) return false;
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t count =
        ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (count < 0) {
      if (errno == EINTR) continue;
      error_ = std::strerror(errno);
      return false;
    }
    done += static_cast<std::size_t>(count);
  }
  return true;
}

void SetHeaderSpeed(std::array<std::uint8_t, kHeaderBytes>& header, FlicKindOut kind,
                    std::uint32_t speed) {
  // FLC takes 32 bits at byte 16; FLI takes 16 bits there, clamped, so 70000 becomes 65535.
  if (kind == FlicKindOut::Flc) {
    PutDoubleWord(header.data() + 16, speed);
  } else {
    PutWord(header.data() + 16, static_cast<std::uint16_t>(std::min<std::uint32_t>(speed, 0xFFFF)));
  }
}

std::array<std::uint8_t, kHeaderBytes> NewFlicHeader(FlicKindOut kind, std::size_t width,
                                                     std::size_t height, std::uint32_t speed,
                                                     std::uint16_t depth) {
  std::array<std::uint8_t, kHeaderBytes> header{};
  // Depth 15 and 24 keep the plain FLC magic; only depth 16 gets the other one.
  PutWord(header.data() + 4, kind == FlicKindOut::Fli ? kFliMagic
                             : depth == 16            ? kDeepColourFlcMagic
                                                      : kFlcMagic);
  PutWord(header.data() + 8, static_cast<std::uint16_t>(width));
  PutWord(header.data() + 10, static_cast<std::uint16_t>(height));
  PutWord(header.data() + 12, depth);
  PutWord(header.data() + 14, 3);
  SetHeaderSpeed(header, kind, speed);
  if (kind == FlicKindOut::Flc) {
    const bool vga = width == 320 && height == 200;
    PutWord(header.data() + 38, vga ? 6 : 1);
    PutWord(header.data() + 40, vga ? 5 : 1);
  }
  return header;
}

bool FlicFileWriter::Begin(std::span<const std::uint8_t> prefix) {
  // The header's place is held with zeros until Finish knows its fields.
  const std::array<std::uint8_t, kHeaderBytes> placeholder{};
  // size_ counts bytes written here, and the first frame starts right after the header and prefix:
  // a 20-byte prefix puts it at 148.
  if (!sink_.Append(placeholder) || !sink_.Append(prefix)) return false;
  size_ = kHeaderBytes + prefix.size();
  firstFrame_ = size_;
  return true;
}

void FlicFileWriter::NoteFrame() {
  // NoteFrame runs before size_ grows, so when one frame has already been counted, size_ is the
  // offset where the second frame starts.
  if (frames_ == 1) secondFrame_ = size_;
  ++frames_;
}

bool FlicFileWriter::AddFrame(const FrameChunks& frame) {
  std::uint8_t header[kFrameHeaderBytes] = {};
  // The frame size counts its 16-byte header; the word at byte 6 is the chunk count.
  PutDoubleWord(header, static_cast<std::uint32_t>(kFrameHeaderBytes + frame.bytes.size()));
  PutWord(header + 4, kFrameMagicWord);
  PutWord(header + 6, frame.count);
  NoteFrame();
  if (!sink_.Append(header) || !sink_.Append(frame.bytes)) return false;
  size_ += kFrameHeaderBytes + frame.bytes.size();
  return true;
}

bool FlicFileWriter::AddStoredFrame(std::span<const std::uint8_t> frame) {
  // The stored frame goes out as it stands: its size and chunk count are those in its own header.
  NoteFrame();
  if (!sink_.Append(frame)) return false;
  size_ += frame.size();
  return true;
}

bool FlicFileWriter::Finish(std::uint16_t headerFrameCount) {
  // Files over 4 GiB get a size of 0xFFFFFFFF.
  PutDoubleWord(header_.data(),
                static_cast<std::uint32_t>(std::min<std::uint64_t>(size_, 0xFFFFFFFF)));
  // The count comes from the caller, not from frames_, so it may differ from the frames written.
  PutWord(header_.data() + 6, headerFrameCount);
  if (kind_ == FlicKindOut::Flc) {
    // With fewer than two frames the second offset stays 0.
    PutDoubleWord(header_.data() + 80, static_cast<std::uint32_t>(firstFrame_));
    PutDoubleWord(header_.data() + 84, static_cast<std::uint32_t>(secondFrame_));
  }
  // Overwrites the zeros Begin put at the start of the file.
  return sink_.WriteAt(0, header_);
}

}  // namespace quelmo::encode

/*
 * Reads an 8-bit FLIC frame by frame so it can be re-encoded, and tests bytes for a FLIC magic
 * number. FlicInput keeps the file source, header facts and frame decoder together in a State it
 * owns. Open must succeed before Next or any accessor, because the accessors reach through the
 * decoder that Open creates. Each Next decodes one frame into pixels and colours and also keeps
 * that frame's stored bytes. It keeps them whole and, when the frame's chunks walk cleanly, also
 * rebuilt from only its picture and colour chunks, with the other chunks held apart.
 * ReadFlicFirstColours uses this to take a FLIC's palette after its first frame.
 */
#include "encode/flic_adapter.h"

#include <algorithm>

#include "flic/decode.h"
#include "flic/flic_reader.h"

namespace quelmo::encode {

// Unknown chunk types count as neither, and so do thumbnails, so Next puts both among the other
// chunks.
bool IsPictureOrColourChunk(std::uint16_t type) {
  const ChunkTypeRow* row = FindChunkType(type);
  return row != nullptr && row->content != ChunkContent::Thumbnail;
}

bool LooksLikeFlic(std::span<const std::uint8_t> start) {
  if (start.size() < 6) return false;
  // The magic is the little-endian 16-bit word at bytes 4 and 5.
  const std::uint16_t magic = static_cast<std::uint16_t>(start[4] | start[5] << 8);
  return magic == kFliMagic || magic == kFlcMagic || magic == kDeepColourFlcMagic ||
         magic == kDeepColourMagicAf43;
}

struct FlicInput::State {
  FileFlicSource source;
  FlicHeaderFacts facts;
  std::unique_ptr<FlicFrameDecoder> decoder;
};

FlicInput::FlicInput() : state_(std::make_unique<State>()) {}
FlicInput::~FlicInput() = default;

bool FlicInput::Open(const std::string& path) {
  // Only a failure to open or read sets cannotOpen_; a header that is refused or not 8-bit leaves
  // it false.
  if (!state_->source.Open(path)) {
    failure_ = state_->source.Failure();
    cannotOpen_ = true;
    return false;
  }
  std::array<std::uint8_t, kFlicHeaderBytes> header{};
  const std::optional<std::size_t> got = state_->source.ReadAt(0, header);
  if (!got) {
    failure_ = "cannot be read";
    cannotOpen_ = true;
    return false;
  }
  // A file shorter than the header is examined with only the bytes that were read.
  state_->facts = ExamineFlicHeader(std::span(header.data(), *got));
  if (!state_->facts.refusal.empty()) {
    failure_ = state_->facts.refusal;
    return false;
  }
  if (state_->facts.format != PixelFormat::Indexed8) {
    failure_ = "a " + std::to_string(DepthOf(state_->facts.format)) +
               "-bit colour FLIC; only 8-bit colour FLICs are read as pictures to write";
    return false;
  }
  state_->decoder = std::make_unique<FlicFrameDecoder>(state_->source, state_->facts, Rgb8Table{});
  return true;
}

bool FlicInput::IsFli() const {
  return state_->facts.kind == FlicKind::Fli;
}
std::size_t FlicInput::Width() const {
  return state_->facts.header.width;
}
std::size_t FlicInput::Height() const {
  return state_->facts.header.height;
}
std::uint64_t FlicInput::FileSize() const {
  return state_->source.Size();
}
std::array<std::uint8_t, 128> FlicInput::Header() const {
  return state_->facts.header.bytes;
}
std::uint16_t FlicInput::HeaderFrameCount() const {
  return state_->facts.header.frameCount;
}
std::size_t FlicInput::FrameNumber() const {
  return state_->decoder->Frame().number;
}
std::span<const std::uint8_t> FlicInput::Pixels() const {
  return state_->decoder->Pixels();
}
const Rgb8Table& FlicInput::Colours() const {
  return state_->decoder->Colours();
}
ColourSet FlicInput::WrittenColours() const {
  return state_->decoder->Outcome().writtenColours;
}

bool FlicInput::Next() {
  FlicFrameDecoder& decoder = *state_->decoder;
  // Running out of frames also returns false, but only a decoder that failed sets a failure
  // message.
  if (!decoder.DecodeNext()) {
    if (decoder.Failed()) {
      const std::optional<FlicDamage>& damage = decoder.Damage();
      failure_ = damage ? "frame " + std::to_string(damage->frame) + " is damaged: " + damage->why
                        : "a frame is damaged";
    }
    return false;
  }
  const FlicFrameChunk& frame = decoder.Frame();
  // The bytes between the header and the first frame, such as a prefix chunk, are read once; a
  // short read drops them rather than failing the frame.
  if (frame.number == 1 && frame.offset > kFlicHeaderBytes) {
    prefix_.resize(frame.offset - kFlicHeaderBytes);
    const std::optional<std::size_t> got = state_->source.ReadAt(kFlicHeaderBytes, prefix_);
    if (!got || *got < prefix_.size()) prefix_.clear();
  }
  stored_.resize(kFrameHeaderBytes + frame.dataBytes);
  const std::optional<std::size_t> got = state_->source.ReadAt(frame.offset, stored_);
  if (!got || *got < stored_.size()) {
    failure_ = "frame " + std::to_string(frame.number) + " cannot be read";
    return false;
  }
  // A frame cut short by the file's end says the size it has.
  const auto size = static_cast<std::uint32_t>(stored_.size());
  // Bytes 0 to 3 hold the frame's size, little-endian, rewritten here to the buffer's length.
  for (int i = 0; i < 4; ++i) stored_[i] = static_cast<std::uint8_t>(size >> (8 * i));

  sixBit_ = false;
  others_.clear();
  storedWithout_.clear();
  const std::span<const std::uint8_t> data(stored_.data() + kFrameHeaderBytes, frame.dataBytes);
  bool clean = true;
  std::size_t walked = 0;
  std::vector<std::uint8_t> kept(stored_.begin(), stored_.begin() + kFrameHeaderBytes);
  std::uint16_t keptCount = 0;
  ForEachChunk(data, frame.chunkCount, [&](const ChunkInFrame& chunk) {
    if (chunk.type == kChunkColor64) sixBit_ = true;
    // A chunk that runs past the frame, or is smaller than its 6-byte header, stops the walk, and
    // the split is abandoned.
    if (chunk.overrun != 0 || chunk.storedSize < 6) {
      clean = false;
      return false;
    }
    const auto begin = data.begin() + static_cast<std::ptrdiff_t>(walked);
    const auto end = begin + static_cast<std::ptrdiff_t>(chunk.storedSize);
    if (IsPictureOrColourChunk(chunk.type)) {
      kept.insert(kept.end(), begin, end);
      ++keptCount;
    } else {
      others_.emplace_back(begin, end);
    }
    walked += chunk.storedSize;
    return true;
  });
  // Any doubt about the walk leaves storedWithout_ empty and others_ cleared, yet the decoded
  // frame still counts. The counts are compared modulo 65536: a frame declaring 3 chunks needs
  // kept plus other chunks to total 3.
  if (!clean || walked != data.size() ||
      static_cast<std::int16_t>(frame.chunkCount) !=
          static_cast<std::int16_t>(keptCount + others_.size())) {
    others_.clear();
    return true;
  }
  // The rebuilt frame gets its new byte size in bytes 0 to 3 and its kept chunk count in bytes 6
  // and 7; for example, keeping 2 of 3 chunks writes 2 there.
  const auto keptSize = static_cast<std::uint32_t>(kept.size());
  for (int i = 0; i < 4; ++i) kept[i] = static_cast<std::uint8_t>(keptSize >> (8 * i));
  kept[6] = static_cast<std::uint8_t>(keptCount);
  kept[7] = static_cast<std::uint8_t>(keptCount >> 8);
  storedWithout_ = std::move(kept);
  return true;
}

bool ReadFlicFirstColours(const std::string& path, Rgb8Table& colours, std::string& failure) {
  FlicInput input;
  if (!input.Open(path) || !input.Next()) {
    // A file that opens but holds no frame gives no decoder message, so the failure reads "no
    // frames".
    failure = input.Failure().empty() ? "no frames" : input.Failure();
    return false;
  }
  colours = input.Colours();
  return true;
}

}  // namespace quelmo::encode

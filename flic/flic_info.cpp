#include "flic/flic_info.h"

#include <array>

namespace quelmo {

namespace {

bool IsPlayerChunk(std::uint16_t type) {
  switch (type) {
    case kChunkColor256:
    case kChunkDeltaFlc:
    case kChunkColor64:
    case kChunkDeltaFli:
    case kChunkBlack:
    case kChunkByteRun:
    case kChunkFliCopy:
    case kChunkPostageStamp:
      return true;
    default:
      return false;
  }
}

// What the player finds wrong in one of the frames its list holds, or nothing.
struct PlayerCheck {
  std::string refusal;
  void Frame(const FlicFrameChunk& frame, std::span<const std::uint8_t> data) {
    if (!refusal.empty()) return;
    if (frame.storedSize - kFrameHeaderBytes > kScratchBufferBytes) {
      refusal = "frame " + std::to_string(frame.number) + " holds " +
                std::to_string(frame.storedSize - kFrameHeaderBytes) +
                " bytes, more than the player's 65534-byte frame buffer";
      return;
    }
    ForEachChunk(data, frame.chunkCount, [&](const ChunkInFrame& chunk) {
      if (IsPlayerChunk(chunk.type)) return true;
      refusal = "frame " + std::to_string(frame.number) + " has a chunk of type " +
                std::to_string(chunk.type) + ", which the player stops at";
      return false;
    });
  }
};

std::string Variant(const FlicInfo& info, std::size_t headerFrames) {
  std::vector<std::string> traits;
  if (info.prefix) traits.push_back("prefix chunk");
  if (info.chunkCounts.contains("PSTAMP")) traits.push_back("thumbnail");
  if (info.header.kind == FlicKind::Flc &&
      (info.chunkCounts.contains("COLOR_64") || info.chunkCounts.contains("DELTA_FLI"))) {
    traits.push_back("FLI chunks in an FLC");
  }
  if (info.unknownChunks != 0) traits.push_back("unknown chunks");
  if (!info.header.reservedNonZero.empty()) traits.push_back("data in reserved header bytes");
  if (headerFrames != 0 && info.frameChunks > headerFrames + (info.ringFrame ? 1 : 0)) {
    traits.push_back("more frame chunks than the header counts");
  }
  if (info.header.depthField == 0) traits.push_back("depth 0");
  if (info.header.speedField == 0) traits.push_back("speed 0");
  if (traits.empty()) return "standard";
  std::string text;
  for (const std::string& trait : traits) text += (text.empty() ? "" : ", ") + trait;
  return text;
}

// A header the tools refuse: its frames are only walked and their chunks counted.
void CountFrames(FlicSource& source, FlicInfo& info) {
  FlicFrameWalker walker(source, info.header);
  info.prefix = walker.Prefix();
  std::vector<std::uint8_t> data;
  while (std::optional<FlicFrameChunk> frame = walker.Next()) {
    ++info.frameChunks;
    data.resize(frame->dataBytes);
    if (source.ReadAt(frame->dataPos, data).value_or(0) < data.size()) break;
    ForEachChunk(data, frame->chunkCount, [&](const ChunkInFrame& chunk) {
      ++info.chunkCounts[ChunkTypeName(chunk.type)];
      return true;
    });
  }
  info.damage = walker.Damage();
}

}  // namespace

FlicInfo InspectFlic(FlicSource& source) {
  FlicInfo info;
  info.fileBytes = source.Size();
  std::array<std::uint8_t, kFlicHeaderBytes> bytes{};
  const std::optional<std::size_t> got = source.ReadAt(0, bytes);
  if (!got) {
    info.problem = "cannot be read";
    return info;
  }
  info.header = ExamineFlicHeader(std::span(bytes).first(*got));
  if (info.header.kind == FlicKind::NotFlic) {
    info.problem = info.header.refusal;
    return info;
  }
  info.readable = true;
  info.format = FlicKindName(info.header.kind);
  const std::uint16_t headerFrames = info.header.header.frameCount;

  if (!info.header.refusal.empty()) {
    CountFrames(source, info);
    info.convertRefusal = info.header.refusal;
  } else {
    FlicFrameDecoder decoder(source, info.header, Rgb8Table{});
    info.prefix = decoder.Walker().Prefix();
    PlayerCheck player;
    std::vector<std::uint8_t> playerData;
    while (true) {
      const Rgb8Table before = decoder.Colours();
      if (!decoder.DecodeNext()) break;
      const FlicFrameChunk& frame = decoder.Frame();
      ++info.frameChunks;
      info.unknownChunks += decoder.Outcome().skippedChunks;
      if (decoder.IsRingFrame()) info.ringFrame = frame.number;
      if (decoder.Colours() != before) {
        if (info.paletteFrames.size() < kListedPaletteFrames) {
          info.paletteFrames.push_back(frame.number);
        }
        ++info.paletteFrameCount;
      }
      if (headerFrames == 0 || frame.number <= headerFrames) {
        playerData.resize(frame.dataBytes);
        if (source.ReadAt(frame.dataPos, playerData).value_or(0) == playerData.size()) {
          player.Frame(frame, playerData);
        }
      }
    }
    for (const auto& [type, count] : decoder.ChunkCounts()) {
      info.chunkCounts[ChunkTypeName(type)] += count;
    }
    info.damage = decoder.Damage();
    if (decoder.Failed() && decoder.Outcome().deepColourChunk != 0 && decoder.Damage()) {
      info.convertRefusal =
          "frame " + std::to_string(decoder.Damage()->frame) + ": " + decoder.Damage()->why;
    } else if (info.frameChunks == 0) {
      info.convertRefusal = info.damage ? "frame 1: " + info.damage->why : "it has no frames";
    }

    // The player's own rules on top. A 320 x 200 file: where it looks for the first frame, its
    // frame buffer and the chunk types it knows. Any other size plays as the converters decode
    // it, up to a frame that ends its decoding.
    if (info.header.header.width != kFlicWidth || info.header.header.height != kFlicHeight) {
      if (decoder.Failed()) {
        info.playRefusal =
            info.damage && info.damage->endsFrames
                ? "frame " + std::to_string(info.damage->frame) + ": " + info.damage->why
                : "frame " + std::to_string(info.frameChunks + 1) +
                      " ends the frames it can decode";
      }
    } else if (info.header.kind == FlicKind::Flc &&
               (info.header.header.firstFrameOffset < kFlicHeaderBytes ||
                info.header.header.firstFrameOffset >= info.fileBytes)) {
      info.playRefusal = "its first-frame offset " +
                         std::to_string(info.header.header.firstFrameOffset) +
                         " does not lead to a frame";
    } else if (!player.refusal.empty()) {
      info.playRefusal = player.refusal;
    } else if (info.damage && info.damage->endsFrames &&
               (headerFrames == 0 || info.damage->frame <= headerFrames)) {
      info.playRefusal = "frame " + std::to_string(info.damage->frame) + ": " + info.damage->why;
    }
  }
  info.canConvert = info.convertRefusal.empty();
  if (!info.canConvert && info.playRefusal.empty()) info.playRefusal = info.convertRefusal;
  info.canPlay = info.playRefusal.empty();

  info.passFrames = info.frameChunks - (info.ringFrame ? 1 : 0);
  info.passDurationMs = info.passFrames * info.header.frameDelayMs;
  info.variant = Variant(info, headerFrames);
  return info;
}

}  // namespace quelmo

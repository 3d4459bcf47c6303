/*
 * Builds a FlicInfo report on one file read through a FlicSource. InspectFlic examines the header
 * first. When the header is refused, the frames are only walked and their chunks counted;
 * otherwise every frame is decoded once, and frames, chunk types, palette changes, the ring frame
 * and the first damage are gathered. The converters' verdict comes from that decoding pass.
 * PlayRefusal makes a separate pass under the player's reading rules, so a file can pass one
 * verdict and fail the other. Variant then sums up the unusual traits from the collected counts.
 */
#include "flic/flic_info.h"

#include <array>

#include "flic/frame_list.h"

namespace quelmo {

namespace {

// Why the player would not play the file, found as it finds it: the refusal of the size or
// colour depth it reads by the tools' rules, its frame list, then one pass of its decoder (every
// later pass decodes the same); empty when it plays.
std::string PlayRefusal(FlicSource& source, const FlicHeaderFacts& facts) {
  const PlayerReading reading = PlayerReadingOf(facts.header);
  // Without the player's own frame list, a header refusal settles it; with it, the frame list is
  // still loaded and judged.
  if (!reading.byOwnFrameList && !facts.refusal.empty()) return facts.refusal;
  const FrameListReport list = LoadFrameList(source, facts.header, reading);
  if (list.runTimeError != 0) {
    return "its frames cannot be read (run-time error " + std::to_string(list.runTimeError) + ")";
  }
  if (list.badFrame != 0) return "frame " + std::to_string(list.badFrame) + ": " + list.why;
  // Here a frame list that loads is enough; no decoding pass is made.
  if (!reading.byOwnFrameList) return {};
  FlicFrameDecoder decoder(source, facts, Rgb8Table{}, reading.rules);
  for (std::size_t record = 0; record < list.frames.size(); ++record) {
    // Records are decoded in list order; the first damaged one gives the reason, numbered from 1.
    const FrameOutcome& outcome = decoder.DecodeRecord(list.frames[record]);
    if (outcome.damaged) {
      return "frame " + std::to_string(record + 1) + " has a chunk of type " +
             std::to_string(outcome.damagingChunk) + ", which the player stops at";
    }
  }
  return {};
}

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
  // The ring frame may lie beyond the header's count: with 10 counted frames and a ring frame, 11
  // frame chunks pass but 12 are flagged. A count of 0 turns the check off.
  if (headerFrames != 0 && info.frameChunks > headerFrames + (info.ringFrame ? 1 : 0)) {
    traits.push_back("more frame chunks than the header counts");
  }
  if (info.header.depthField == 0) traits.push_back("depth 0");
  if (info.header.speedField == 0) traits.push_back("speed 0");
  if (traits.empty()) return "standard";
  std::string text;
  // Joins the traits with ", ", with no separator before the first.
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
    // The one buffer is reused, resized to each frame's data length.
    data.resize(frame->dataBytes);
    // A short read stops the count; the walker's damage is still recorded below.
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
  // A file shorter than 128 bytes gives a short span, which ExamineFlicHeader refuses.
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
  // Kept for Variant, which compares it with the frame chunks actually found.
  const std::uint16_t headerFrames = info.header.header.frameCount;

  if (!info.header.refusal.empty()) {
    CountFrames(source, info);
    // A refused header leaves the converters the same reason.
    info.convertRefusal = info.header.refusal;
  } else {
    FlicFrameDecoder decoder(source, info.header, Rgb8Table{});
    info.prefix = decoder.Walker().Prefix();
    while (true) {
      // The colours are kept before each frame, so any palette change is seen by comparing them
      // after the frame is decoded.
      const Rgb8Table before = decoder.Colours();
      if (!decoder.DecodeNext()) break;
      const FlicFrameChunk& frame = decoder.Frame();
      ++info.frameChunks;
      info.unknownChunks += decoder.Outcome().skippedChunks;
      if (decoder.IsRingFrame()) info.ringFrame = frame.number;
      if (decoder.Colours() != before) {
        // Only the first 1000 palette-changing frames are listed, but paletteFrameCount keeps
        // counting past that.
        if (info.paletteFrames.size() < kListedPaletteFrames) {
          info.paletteFrames.push_back(frame.number);
        }
        ++info.paletteFrameCount;
      }
    }
    for (const auto& [type, count] : decoder.ChunkCounts()) {
      // Counts are keyed by type code in the decoder and merged here by name; `+=` adds together
      // any codes that share a name.
      info.chunkCounts[ChunkTypeName(type)] += count;
    }
    info.damage = decoder.Damage();
    // The converters decode one pass as this walk did: a frame that ends it is their failure too.
    if (decoder.Failed() || info.frameChunks == 0) {
      info.convertRefusal =
          info.damage ? "frame " + std::to_string(info.damage->frame) + ": " + info.damage->why
                      : "it has no frames";
    }
  }
  info.playRefusal = PlayRefusal(source, info.header);
  info.canConvert = info.convertRefusal.empty();
  info.canPlay = info.playRefusal.empty();

  // With 10 frames plus a ring frame and a delay of 71 ms, passFrames is 10 and a pass lasts 710
  // ms.
  info.passFrames = info.frameChunks - (info.ringFrame ? 1 : 0);
  info.passDurationMs = info.passFrames * info.header.frameDelayMs;
  info.variant = Variant(info, headerFrames);
  return info;
}

}  // namespace quelmo

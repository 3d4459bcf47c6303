/*
 * Decodes a FLIC file directly, frame by frame in play order, and hands each picture to output
 * sinks (PNG frames, a GIF, and any other requested sinks), or describes a file's facts as text or
 * JSON. RenderDecoded checks the header first, then refuses sizes too large to scale and options
 * that do not fit a true-colour file, and may pick a transparent index from the first picture's
 * border. It then loops over the frames: a true-colour picture becomes RGB (quantised to indices
 * when a GIF is wanted), pictures are scaled, FrameClock times each one, and every sink gets it in
 * turn. Each sink must Begin before decoding and Finish after it. InfoText and InfoJson format
 * what InspectFlic found, ReportOnFile chooses between them, and the UTF-8 helpers keep the JSON
 * valid whatever bytes a file name holds.
 */
#include "render/render_decoded.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <ostream>

#include "flic/flic_reader.h"
#include "play/picture_place.h"
#include "render/gif_writer.h"
#include "render/picture_sink.h"
#include "render/render_tool.h"
#include "render/true_colour.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

// The file's header, checked: otherwise the reason it cannot be decoded on `err`, and in
// `exitCode` kExitCannotOpen (the file cannot be opened or read) or kExitNotPlayable.
std::optional<FlicHeaderFacts> OpenForDecoding(FileFlicSource& source, const std::string& name,
                                               std::ostream& err, int& exitCode) {
  // Set first so that both an open failure and a read failure report it; only a header refusal
  // overrides it.
  exitCode = kExitCannotOpen;
  if (!source.Open(name)) {
    ReportRenderProblem(err, name + ": " + source.Failure());
    return std::nullopt;
  }
  std::array<std::uint8_t, kFlicHeaderBytes> bytes{};
  // A short file yields fewer bytes than a header, and ExamineFlicHeader then judges only the
  // bytes that came back, through its refusal.
  const std::optional<std::size_t> got = source.ReadAt(0, bytes);
  if (!got) {
    ReportRenderProblem(err, name + ": cannot be read");
    return std::nullopt;
  }
  FlicHeaderFacts facts = ExamineFlicHeader(std::span(bytes).first(*got));
  if (!facts.refusal.empty()) {
    ReportRenderProblem(err, name + ": " + facts.refusal);
    exitCode = kExitNotPlayable;
    return std::nullopt;
  }
  return facts;
}

// Each pixel of `picture` (`width` x `height`) as a square of `scale` x `scale` in `scaled`.
void ScalePicture(std::span<const std::uint8_t> picture, std::size_t width, std::size_t height,
                  int scale, std::vector<std::uint8_t>& scaled) {
  // The target is resized to the scaled area, e.g. 320 x 200 at scale 2 gives 640 * 400 = 256000
  // bytes.
  const std::size_t factor = static_cast<std::size_t>(scale);
  scaled.resize(width * factor * height * factor);
  ScalePixels(picture, width, height, factor, scaled);
}

// The highest palette index any frame of the file shows, so that a GIF's colour tables need hold
// no more (decoding is cheap next to compressing).
int HighestIndexShown(FlicSource& source, const FlicHeaderFacts& facts) {
  // Its own decoder, so this scan does not advance the decoder that RenderDecoded later uses for
  // output.
  FlicFrameDecoder decoder(source, facts, Rgb8Table{});
  int highest = 0;
  // Stops early at 255, since no index can be higher, or when the frames run out.
  while (highest < 255 && decoder.DecodeNext()) {
    highest = std::max(highest, HighestIndexIn(decoder.Pixels()));
  }
  return highest;
}

// How a pixel is stored, for a person ("RGB 5-6-5 pixels") and for a program ("rgb565").
std::string PixelLayoutName(PixelFormat format) {
  // Indexed8 breaks out to the text after the switch, which also covers any value not listed.
  switch (format) {
    case PixelFormat::Rgb555:
      return "RGB 5-5-5 pixels";
    case PixelFormat::Rgb565:
      return "RGB 5-6-5 pixels";
    case PixelFormat::Bgr24:
      return "blue, green, red bytes";
    case PixelFormat::Indexed8:
      break;
  }
  return "palette indices";
}
std::string PixelFormatWord(PixelFormat format) {
  switch (format) {
    case PixelFormat::Rgb555:
      return "rgb555";
    case PixelFormat::Rgb565:
      return "rgb565";
    case PixelFormat::Bgr24:
      return "bgr24";
    case PixelFormat::Indexed8:
      break;
  }
  return "indexed";
}

// A FLI stores its speed in 1/70 s and other kinds in ms, e.g. a field of 5 in a FLI reads "5/70
// s".
std::string SpeedAsStored(const FlicHeaderFacts& facts) {
  return std::to_string(facts.speedField) + (facts.kind == FlicKind::Fli ? "/70 s" : " ms");
}

// The length of the UTF-8 sequence that starts `text` at `at`, or 0 when the bytes there are
// not one (a stray continuation, a cut or overlong sequence, a surrogate, beyond U+10FFFF).
std::size_t Utf8SequenceAt(std::string_view text, std::size_t at) {
  // Cast to unsigned char so that comparisons against 0x80 and above do not depend on whether char
  // is signed.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  // The second byte's range is narrowed so that E0 refuses overlong 3-byte forms, ED refuses
  // surrogates, F0 refuses overlong 4-byte forms and F4 refuses anything past U+10FFFF; leads C0,
  // C1 and F5 to FF reach the else and give 0.
  unsigned char lowest = 0x80, highest = 0xBF;  // the second byte's range
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lowest = 0xA0;
    if (lead == 0xED) highest = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lowest = 0x90;
    if (lead == 0xF4) highest = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text is invalid. For example, C3 A9 ("é") gives 2, and ED
  // A0 80 gives 0 because A0 is above 9F.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < lowest || byte(at + 1) > highest) return 0;
  // The third and fourth bytes, where present, must be plain continuation bytes.
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

bool IsUtf8(std::string_view text) {
  // Advances by each sequence's length; an empty text counts as UTF-8.
  for (std::size_t at = 0, length; at < text.size(); at += length) {
    if ((length = Utf8SequenceAt(text, at)) == 0) return false;
  }
  return true;
}

// `text` as a JSON string of valid UTF-8: a byte that is no part of a UTF-8 character is
// U+FFFD, as other tools write it.
std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // A bad byte is replaced and only that one byte is skipped, so the next byte is examined afresh;
  // C3 41 gives U+FFFD then "A".
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    const auto byte = static_cast<unsigned char>(text[at]);
    if (length == 0) {
      out += "\xEF\xBF\xBD";
      ++at;
      continue;
    }
    // The quote and the backslash are the only printable characters JSON needs escaped.
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += text[at];
    } else if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out.append(text, at, length);
    }
    at += length;
  }
  return out + "\"";
}

// Every byte of `text` that is not printable ASCII, and the backslash, as \xHH: the name as it
// is, byte for byte, where it is no UTF-8.
std::string EscapedBytes(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The backslash is escaped too, so a name that itself contains "\x41" comes out as "\x5cx41"
    // and cannot be mistaken for an escape.
    if (byte < 0x20 || byte >= 0x7F || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

// A speed longer than any GIF can show a frame: a damaged or made-up header, most likely.
bool SuspiciousSpeed(const FlicHeaderFacts& facts) {
  return facts.speedMs > static_cast<std::uint64_t>(kLongestGifDelayMs);
}

constexpr char kSuspiciousSpeed[] = "suspicious: longer than a GIF can show a frame (655.35 s)";

// The separator goes only between items; an empty list gives an empty string.
template <class Items, class Format>
std::string Joined(const Items& items, const std::string& separator, Format format) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + format(item);
  return text;
}

}  // namespace

// A speed field of 0 is timed as 5 units; a FLI counts in 1/70 s and other kinds in ms.
FrameClock::FrameClock(const FlicHeaderFacts& facts)
    : units_(facts.speedField != 0 ? facts.speedField : 5),
      unitsPerSecond_(facts.kind == FlicKind::Fli ? 70 : 1000) {}

// Works out each frame's end time from the start, rounded to the nearest ms, and returns the step
// from the previous end, so rounding never builds up. For a FLI of 5 units, the ends are 5035/70 =
// 71, 10035/70 = 143 and 15035/70 = 214, which gives delays of 71, 72 and 71.
std::int64_t FrameClock::NextDelayMs() {
  ++frames_;
  const auto endMs =
      static_cast<std::int64_t>((frames_ * units_ * 1000 + unitsPerSecond_ / 2) / unitsPerSecond_);
  const std::int64_t delay = endMs - elapsedMs_;
  elapsedMs_ = endMs;
  return delay;
}

std::string FileSpeedText(const FlicHeader& header) {
  const std::string ms = std::to_string(FileSpeedMs(header));
  if (header.flicMagic == kFliMagic) {
    return "file speed " + std::to_string(FileSpeedField(header)) + "/70 s (" + ms + " ms)";
  }
  return "file speed " + ms + " ms";
}

// Counts each border pixel once: the top and bottom rows whole, and the side columns without their
// corners. The height and width checks stop a one-row or one-column picture from counting the same
// pixel twice. max_element takes the first maximum, so a tie goes to the lowest index; a zero
// width leaves every count 0 and gives index 0. `pixels` must hold width * height entries.
int BorderIndex(std::span<const std::uint8_t> pixels, int width, int height) {
  std::array<std::size_t, 256> counts{};
  const auto at = [&](int x, int y) {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  };
  for (int x = 0; x < width; ++x) {
    ++counts[at(x, 0)];
    if (height > 1) ++counts[at(x, height - 1)];
  }
  for (int y = 1; y + 1 < height; ++y) {
    ++counts[at(0, y)];
    if (width > 1) ++counts[at(width - 1, y)];
  }
  return static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
}

int RenderDecoded(const DecodedRenderOptions& options, std::ostream& out, std::ostream& err) {
  FileFlicSource source;
  int failureCode = 0;
  const std::optional<FlicHeaderFacts> facts =
      OpenForDecoding(source, options.file, err, failureCode);
  if (!facts) return failureCode;

  const std::size_t width = facts->header.width;
  const std::size_t height = facts->header.height;
  const auto scale = static_cast<std::size_t>(options.scale);
  // Checks both each scaled side and the scaled area, e.g. 640 x 480 at scale 4 is tested as 2560
  // x 1920.
  if (width * scale > kMaxScaledSide || height * scale > kMaxScaledSide ||
      width * height * scale * scale > kMaxScaledPixels) {
    ReportRenderProblem(err, options.file + ": " + std::to_string(width * scale) + " x " +
                                 std::to_string(height * scale) +
                                 " is larger than --scale may make (" +
                                 std::to_string(kMaxScaledSide) + " on a side, " +
                                 std::to_string(kMaxScaledPixels / (1024 * 1024)) + " M pixels)");
    return kExitNotPlayable;
  }
  // Pictures of 15, 16 or 24 bits go out as RGB: PNGs and sheets as they are, a GIF quantised.
  const bool trueColour = facts->format != PixelFormat::Indexed8;
  // Transparency names palette indices, so it only fits an indexed file.
  if (trueColour && (!options.transparent.empty() || options.transparentAuto)) {
    ReportRenderProblem(err, options.file + ": --transparent takes palette indices, and a " +
                                 std::to_string(DepthOf(facts->format)) +
                                 "-bit colour FLIC has none");
    return kExitUsage;
  }
  // Probes the quantiser with a 1 x 1 black picture before any sink begins, so a build without one
  // is refused before any output is written.
  if (trueColour && options.gifPath && !QuantiseRgb(1, 1, std::vector<std::uint8_t>(3))) {
    ReportRenderProblem(err, options.file + ": this build has no quantiser to make a GIF of a " +
                                 std::to_string(DepthOf(facts->format)) + "-bit colour FLIC");
    return kExitNotPlayable;
  }
  std::vector<int> transparent = options.transparent;
  if (options.transparentAuto) {
    // The colour that fills the first picture's border is the background sprites are cut from.
    FlicFrameDecoder first(source, *facts, Rgb8Table{});
    // When the first step is not a picture, no index is chosen; a failure is reported later by the
    // main loop.
    if (first.NextInPlayOrder(options.keepRing) == FlicFrameDecoder::PlayStep::Picture) {
      const int index =
          BorderIndex(first.Pixels(), static_cast<int>(width), static_cast<int>(height));
      ReportRenderProblem(err, options.file + ": --transparent auto: index " +
                                   std::to_string(index) + ", the colour of the border");
      // The border index is added only when it is not already listed.
      if (std::find(transparent.begin(), transparent.end(), index) == transparent.end())
        transparent.push_back(index);
    }
  }
  std::vector<std::unique_ptr<PictureSink>> sinks;
  // Sinks run in this order: PNG frames, GIF, then the requests. Each is begun before any
  // decoding, and the first sink that fails to begin ends the run with its own code.
  if (options.outDir)
    sinks.push_back(std::make_unique<PngFramesSink>(*options.outDir, kFramePattern, transparent,
                                                    options.threads));
  if (options.gifPath)
    sinks.push_back(std::make_unique<GifSink>(
        *options.gifPath, transparent, trueColour ? 256 : HighestIndexShown(source, *facts) + 1,
        options.threads));
  for (const SinkRequest& request : options.sinks)
    sinks.push_back(request.make({request.path, transparent, options.columns}));
  for (const auto& sink : sinks) {
    if (!sink->Begin()) {
      ReportRenderProblem(err, sink->Error());
      return sink->FailureCode();
    }
  }
  FrameClock clock(*facts);
  std::vector<std::uint8_t> scaled;
  std::vector<std::uint8_t> rgb;
  std::vector<std::uint8_t> scaledRgb;
  std::optional<QuantisedPicture> quantised;
  std::uint64_t quantisingError = 0;  // summed over the channels of every pixel
  std::uint64_t quantisedPixels = 0;

  // The picture starts cleared and every colour black until a palette chunk sets it, as
  // independent decoders start (not the display's default registers, which are the player's).
  FlicFrameDecoder decoder(source, *facts, Rgb8Table{});
  std::size_t written = 0;
  bool clamped = false;
  const auto start = std::chrono::steady_clock::now();
  // With no frame limit, the run ends at the first PassEnd, so it covers one pass; with a limit,
  // PassEnd is skipped and play goes on into further passes until enough pictures are written.
  while (!options.frames || written < *options.frames) {
    const FlicFrameDecoder::PlayStep step = decoder.NextInPlayOrder(options.keepRing);
    if (step == FlicFrameDecoder::PlayStep::Failed) {
      const std::optional<FlicDamage>& damage = decoder.Damage();
      ReportRenderProblem(
          err, options.file + ": " +
                   (damage ? "frame " + std::to_string(damage->frame) + ": " + damage->why
                           : std::string("no frames")));
      return kExitNotPlayable;
    }
    if (step == FlicFrameDecoder::PlayStep::PassEnd) {
      if (!options.frames) break;
      continue;
    }
    ++written;
    // With no sinks, frames are still decoded and counted, for the speed line at the end.
    if (sinks.empty()) continue;
    std::span<const std::uint8_t> pixels = decoder.Pixels();
    const Rgb8Table* colours = &decoder.Colours();
    std::span<const std::uint8_t> shownRgb;
    // A true-colour picture reaches sinks as RGB only; its indices and colours are cleared unless
    // a GIF needs them quantised. `quantised` is declared outside the loop so the spans into it
    // stay valid while the sinks read them.
    if (trueColour) {
      ToRgb(facts->format, pixels, rgb);
      shownRgb = rgb;
      pixels = {};
      colours = nullptr;
      if (options.gifPath) {
        quantised = QuantiseRgb(static_cast<int>(width), static_cast<int>(height), rgb);
        quantisingError += quantised->errorSum;
        quantisedPixels += width * height;
        pixels = quantised->indices;
        colours = &quantised->colours;
      }
      // RGB is scaled separately here; the indices, when present, are scaled below.
      if (scale > 1) {
        ScaleRgb(rgb, width, height, scale, scaledRgb);
        shownRgb = scaledRgb;
      }
    }
    if (scale > 1 && !pixels.empty()) {
      ScalePicture(pixels, width, height, options.scale, scaled);
      pixels = scaled;
    }
    // A GIF shows a frame 655.35 s at most: a longer time is that, one image a picture.
    std::int64_t delayMs = clock.NextDelayMs();
    // The clamp applies to every sink, but the warning is given only when a GIF is wanted, and
    // `clamped` keeps it to a single message.
    if (delayMs > kLongestGifDelayMs) {
      if (options.gifPath && !clamped) {
        ReportRenderProblem(err, options.file + ": a frame's time of " + std::to_string(delayMs) +
                                     " ms is longer than a GIF can show: each stays 655.35 s");
      }
      clamped = true;
      delayMs = kLongestGifDelayMs;
    }
    // The picture number is the count written so far, from 1, and the sizes are the scaled ones.
    const SinkPicture picture{static_cast<int>(written),
                              static_cast<int>(width * scale),
                              static_cast<int>(height * scale),
                              pixels,
                              colours,
                              delayMs,
                              shownRgb};
    for (const auto& sink : sinks) {
      if (!sink->Add(picture)) {
        ReportRenderProblem(err, sink->Error());
        return sink->FailureCode();
      }
    }
  }
  // Every sink is finished in order; the first failure returns its code, and the sinks after it
  // are not finished.
  for (const auto& sink : sinks) {
    if (!sink->Finish()) {
      ReportRenderProblem(err, sink->Error());
      return sink->FailureCode();
    }
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  // The quantising note is given only when some picture was actually quantised for a GIF.
  if (quantisedPixels != 0) {
    ReportRenderProblem(err, QuantisingNote(*options.gifPath, quantisingError, quantisedPixels));
  }

  // The speed line is written only when no sink is in use. The rate is 0 when the measured time is
  // 0, which avoids dividing by zero.
  if (sinks.empty()) {
    char line[128];
    const double rate = seconds.count() > 0 ? static_cast<double>(written) / seconds.count() : 0.0;
    std::snprintf(line, sizeof line, "%zu frames decoded in %.3f s, %.1f frames per second",
                  written, seconds.count(), rate);
    out << line << "; " << FileSpeedText(facts->header) << '\n';
  }
  return ExitCodeAfterOutput(out, err, 0);
}

std::string InfoText(const std::string& name, const FlicInfo& info) {
  // The name goes through TerminalSafeText before it is printed.
  std::string text = TerminalSafeText(name) + ":\n";
  auto line = [&](const char* label, const std::string& value) {
    // Labels are padded to 16 columns after two spaces, so the values line up.
    char head[24];
    std::snprintf(head, sizeof head, "  %-16s", label);
    text += head + value + '\n';
  };
  // An unreadable file gets only its problem line.
  if (!info.readable) {
    line("problem", info.problem);
    return text;
  }
  const FlicHeaderFacts& facts = info.header;
  line("format", info.format + " (" + info.variant + ")");
  // The stored depth is shown only when it differs from the depth used, and the pixel layout only
  // for an accepted true-colour header.
  line("size", std::to_string(facts.header.width) + " x " + std::to_string(facts.header.height) +
                   ", depth " + std::to_string(facts.depth) +
                   (facts.depthField != facts.depth
                        ? " (stored as " + std::to_string(facts.depthField) + ")"
                        : "") +
                   (facts.refusal.empty() && facts.format != PixelFormat::Indexed8
                        ? " (" + PixelLayoutName(facts.format) + ")"
                        : ""));
  // A FLI also shows its speed in ms, and a speed field of 0 shows the delay actually used for
  // each frame.
  line("speed",
       SpeedAsStored(facts) +
           (facts.kind == FlicKind::Fli ? " (" + std::to_string(facts.speedMs) + " ms)" : "") +
           (facts.speedField == 0
                ? "; shown as " + std::to_string(facts.frameDelayMs) + " ms a frame"
                : "") +
           (SuspiciousSpeed(facts) ? std::string("; ") + kSuspiciousSpeed : ""));
  const std::size_t counted = facts.header.frameCount;
  std::string frames = std::to_string(counted) + " in the header, " +
                       std::to_string(info.frameChunks) + " frame chunks";
  // Exactly one extra chunk together with a ring frame is explained as the ring frame. With 10
  // counted and 11 chunks, the text is "(one more than counted: the ring frame)"; with 12 chunks,
  // it is "(2 more than counted)".
  if (info.frameChunks == counted + 1 && info.ringFrame) {
    frames += " (one more than counted: the ring frame)";
  } else if (info.frameChunks > counted) {
    frames += " (" + std::to_string(info.frameChunks - counted) + " more than counted)";
  } else if (info.frameChunks < counted) {
    frames += " (" + std::to_string(counted - info.frameChunks) + " fewer than counted)";
  }
  line("frames", frames);
  line("ring frame", info.ringFrame ? "frame chunk " + std::to_string(*info.ringFrame) : "none");
  line("one pass", std::to_string(info.passDurationMs) + " ms (" + std::to_string(info.passFrames) +
                       (info.passFrames == 1 ? " frame of " : " frames of ") +
                       std::to_string(facts.frameDelayMs) + " ms)");
  line("chunks",
       info.chunkCounts.empty() ? "none" : Joined(info.chunkCounts, ", ", [](const auto& entry) {
         return entry.first + " " + std::to_string(entry.second);
       }));
  std::string palette = info.paletteFrames.empty()
                            ? "no frame changes the colours"
                            : "changed by frame" +
                                  std::string(info.paletteFrameCount > 1 ? "s " : " ") +
                                  Joined(info.paletteFrames, ", ",
                                         [](std::size_t frame) { return std::to_string(frame); });
  // The listed frames can be fewer than paletteFrameCount; the total then follows an ellipsis.
  if (info.paletteFrameCount > info.paletteFrames.size()) {
    palette += " ... (" + std::to_string(info.paletteFrameCount) + " frames)";
  }
  line("palette", palette);
  // Each as offset = value: a tool's mark there is told by its number.
  std::vector<std::string> reserved;
  // reservedNonZero and reservedValues are read in parallel, one offset with one value at each
  // index.
  for (std::size_t i = 0; i < facts.reservedNonZero.size(); ++i)
    reserved.push_back(std::to_string(facts.reservedNonZero[i]) + " = " +
                       std::to_string(facts.reservedValues[i]));
  line("reserved bytes", reserved.empty()
                             ? "all 0"
                             : std::to_string(reserved.size()) + " not 0, at offset = value: " +
                                   Joined(reserved, ", ", [](const std::string& s) { return s; }) +
                                   " (ignored)");
  line("prefix chunk", info.prefix ? "at offset " + std::to_string(info.prefix->offset) + ", " +
                                         std::to_string(info.prefix->size) + " bytes (skipped)"
                                   : "none");
  line("damage", info.damage
                     ? "frame " + std::to_string(info.damage->frame) + ": " + info.damage->why
                     : "none");
  line("plays", info.canPlay ? "yes" : "no: " + info.playRefusal);
  line("converts", info.canConvert ? "yes" : "no: " + info.convertRefusal);
  return text;
}

std::string InfoJson(const std::string& name, const FlicInfo& info) {
  // The name is always written as valid UTF-8; `file_bytes` keeps the exact bytes when the name is
  // not UTF-8.
  std::string json = "{\"file\": " + JsonString(name);
  // A name that is no UTF-8 also as its bytes.
  if (!IsUtf8(name)) json += ", \"file_bytes\": " + JsonString(EscapedBytes(name));
  json += std::string(", \"readable\": ") + (info.readable ? "true" : "false");
  auto field = [&](const char* key, const std::string& value) {
    json += std::string(", \"") + key + "\": " + value;
  };
  auto number = [](std::uint64_t value) { return std::to_string(value); };
  // An unreadable file gets only the file, readable and problem keys.
  if (!info.readable) {
    field("problem", JsonString(info.problem));
    return json + "}";
  }
  const FlicHeaderFacts& facts = info.header;
  field("format", JsonString(info.format));
  field("variant", JsonString(info.variant));
  field("width", number(facts.header.width));
  field("height", number(facts.header.height));
  field("depth", number(facts.depth));
  field("depth_stored", number(facts.depthField));
  // The pixel layout is null when the header was refused.
  field("pixels", facts.refusal.empty() ? JsonString(PixelFormatWord(facts.format)) : "null");
  field("speed", "{\"stored\": " + number(facts.speedField) +
                     ", \"unit\": " + JsonString(facts.kind == FlicKind::Fli ? "1/70 s" : "ms") +
                     ", \"ms\": " + number(facts.speedMs) +
                     ", \"suspicious\": " + (SuspiciousSpeed(facts) ? "true" : "false") + "}");
  field("frame_delay_ms", number(facts.frameDelayMs));
  field("header_frames", number(facts.header.frameCount));
  field("frame_chunks", number(info.frameChunks));
  // Absent values are written as JSON null rather than being left out, as here for a file without
  // a ring frame.
  field("ring_frame", info.ringFrame ? number(*info.ringFrame) : "null");
  field("pass_frames", number(info.passFrames));
  field("pass_duration_ms", number(info.passDurationMs));
  field("chunks", "{" + Joined(info.chunkCounts, ", ", [&](const auto& entry) {
                    return JsonString(entry.first) + ": " + number(entry.second);
                  }) + "}");
  field("palette_change_frames",
        "[" + Joined(info.paletteFrames, ", ", [&](std::size_t f) { return number(f); }) + "]");
  field("palette_change_frame_count", number(info.paletteFrameCount));
  field("reserved_nonzero_offsets", "[" + Joined(facts.reservedNonZero, ", ", [&](std::size_t at) {
                                      return number(at);
                                    }) + "]");
  field("reserved_nonzero_values",
        "[" + Joined(facts.reservedValues, ", ", [&](std::uint8_t value) {
          return number(value);
        }) + "]");
  field("prefix_chunk", info.prefix ? "{\"offset\": " + number(info.prefix->offset) +
                                          ", \"bytes\": " + number(info.prefix->size) + "}"
                                    : "null");
  field("first_damaged_frame",
        info.damage ? "{\"frame\": " + number(info.damage->frame) +
                          ", \"reason\": " + JsonString(info.damage->why) +
                          ", \"ends_frames\": " + (info.damage->endsFrames ? "true" : "false") + "}"
                    : "null");
  field("can_play", info.canPlay ? "true" : "false");
  // A refusal reason is given only when the action is refused, and is null otherwise.
  field("play_refusal", info.canPlay ? "null" : JsonString(info.playRefusal));
  field("can_convert", info.canConvert ? "true" : "false");
  field("convert_refusal", info.canConvert ? "null" : JsonString(info.convertRefusal));
  return json + "}";
}

int ReportOnFile(const std::string& name, bool json, std::ostream& out, std::ostream& err) {
  FileFlicSource source;
  FlicInfo info;
  // When the file cannot be opened, the source's failure text becomes the problem that is
  // reported.
  const bool opened = source.Open(name);
  if (opened) {
    info = InspectFlic(source);
  } else {
    info.problem = source.Failure();
  }
  // An unreadable file is reported on `err` and still described on `out`.
  if (!info.readable) ReportRenderProblem(err, name + ": " + info.problem);
  out << (json ? InfoJson(name, info) : InfoText(name, info));
  if (info.readable) return 0;
  // Only a file that opened but is not a FLIC, with a refusal, gives kExitNotPlayable; every other
  // unreadable case gives kExitCannotOpen.
  return opened && info.header.kind == FlicKind::NotFlic && !info.header.refusal.empty()
             ? kExitNotPlayable
             : kExitCannotOpen;
}

}  // namespace quelmo

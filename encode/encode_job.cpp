/*
 * Encodes one FLIC from the INPUTs. Folders expand to their PNGs, and every file's type is found
 * from its first bytes before anything is written. A lone FLIC is re-encoded frame by frame,
 * keeping each stored frame unless the newly encoded one is smaller. Pictures from PNGs or a GIF
 * are surveyed first for size, colours, transparency and delays. That survey chooses how colours
 * become indices (kept, exact, from a given palette, or quantised) and the timing. The source is
 * then restarted and each picture is written through FrameChooser and FlicFileWriter, followed by
 * empty hold frames and, optionally, a ring frame back to the first picture. The picture source is
 * read two or three times, so each later pass calls Restart first.
 */
#include "encode/encode_job.h"

#include <libimagequant.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "encode/flic_adapter.h"
#include "encode/picture_input.h"
#include "flic/decode.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"

namespace quelmo::encode {

namespace {

namespace fs = std::filesystem;

enum class InputType { Png, Gif, Flic };

// Defaults to kExitNotPlayable, the code for an input that cannot be read.
struct Failure {
  int code = kExitNotPlayable;
  std::string what;
};

// An outcome carrying only the exit code and the message; its frame and byte counts stay at their
// defaults.
EncodeOutcome Failed(int code, std::string what) {
  EncodeOutcome outcome;
  outcome.exitCode = code;
  outcome.problem = std::move(what);
  return outcome;
}

// What a file is, by its first bytes; nothing when it is none of the three.
std::optional<InputType> TypeOf(const std::string& path, Failure& failure) {
  // Only regular files are read: a FIFO would keep the run waiting, a device reading for ever.
  std::error_code error;
  // The error_code form does not throw. A missing path gives a status for which fs::exists is
  // false, and that status picks the message below.
  const fs::file_status status = fs::status(path, error);
  if (!fs::is_regular_file(status)) {
    const char* why = !fs::exists(status)        ? "No such file or directory"
                      : fs::is_directory(status) ? "Is a directory"
                                                 : "not a regular file";
    failure = {kExitCannotOpen, path + ": " + why};
    return std::nullopt;
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    failure = {kExitCannotOpen, path + ": cannot be opened for reading"};
    return std::nullopt;
  }
  // Up to 8 bytes are read. A shorter file gives fewer, counted by gcount, and every test below
  // looks only at the bytes actually read.
  std::array<std::uint8_t, 8> start{};
  file.read(reinterpret_cast<char*>(start.data()), start.size());
  const auto got = static_cast<std::size_t>(file.gcount());
  // The full 8-byte PNG signature must match. "GIF8" covers both the GIF87a and GIF89a headers.
  static constexpr std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (got == 8 && std::memcmp(start.data(), kPng, 8) == 0) return InputType::Png;
  if (got >= 4 && std::memcmp(start.data(), "GIF8", 4) == 0) return InputType::Gif;
  if (LooksLikeFlic(std::span(start.data(), got))) return InputType::Flic;
  // A file that opens but is none of the three kinds is a read failure (kExitNotPlayable), not an
  // open failure.
  failure = {kExitNotPlayable, path + ": not a PNG, GIF or FLIC file"};
  return std::nullopt;
}

// The files the inputs stand for: a folder's PNG files in natural name order.
std::optional<std::vector<std::string>> ExpandInputs(const std::vector<std::string>& inputs,
                                                     Failure& failure) {
  // A path that is not a directory, including one that does not exist, passes through unchanged;
  // TypeOf reports it later. A folder is replaced by its PNG files.
  std::vector<std::string> files;
  for (const std::string& input : inputs) {
    std::error_code error;
    if (!fs::is_directory(input, error)) {
      files.push_back(input);
      continue;
    }
    std::vector<std::string> found;
    // Listing stops at the first error. The increment's error ends the loop and fails the whole
    // run at 811.
    for (fs::directory_iterator entry(input, error), end; !error && entry != end;
         entry.increment(error)) {
      // An entry whose type cannot be read counts as not a regular file and is skipped. Only names
      // ending in .png, in any case, are kept.
      std::error_code typeError;
      if (entry->is_regular_file(typeError) && EndsWithIgnoringCase(entry->path().string(), ".png"))
        found.push_back(entry->path().filename().string());
    }
    if (error) {
      failure = {kExitCannotOpen, input + ": " + error.message()};
      return std::nullopt;
    }
    if (found.empty()) {
      failure = {kExitNotPlayable, input + ": no PNG files in this folder"};
      return std::nullopt;
    }
    // Bare file names are sorted, not full paths, so NaturalLess puts frame-2 before frame-10. The
    // folder is joined back on afterwards.
    std::sort(found.begin(), found.end(), NaturalLess);
    for (const std::string& name : found) files.push_back((fs::path(input) / name).string());
  }
  return files;
}

// Packs a colour into 24 bits for use as a map or set key: (1, 2, 3) becomes 0x010203.
std::uint32_t Key(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 | b;
}

// An FLI's colours are 6-bit: each component as the display shows its top 6 bits.
std::uint8_t SixBit(std::uint8_t value) {
  // Keeps the top 6 bits, so 255 becomes 63 before ExpandSixBit widens it again.
  return ExpandSixBit(static_cast<std::uint8_t>(value >> 2));
}

// Euclid's algorithm. Since gcd(a, 0) is a, TimingOf can start its fold at 0. For example, gcd(4,
// 10) goes to gcd(10, 4), then gcd(4, 2), then gcd(2, 0), giving 2.
std::uint32_t GreatestCommonDivisor(std::uint32_t a, std::uint32_t b) {
  return b == 0 ? a : GreatestCommonDivisor(b, a % b);
}

// libimagequant's objects, released together.
struct Quantiser {
  // Members still null are skipped, so a setup that stopped partway is released up to where it
  // got. Destruction runs in reverse order of creation.
  liq_attr* attr = nullptr;
  liq_histogram* histogram = nullptr;
  liq_result* result = nullptr;
  ~Quantiser() {
    if (result) liq_result_destroy(result);
    if (histogram) liq_histogram_destroy(histogram);
    if (attr) liq_attr_destroy(attr);
  }
};

// How pictures become palette indices and colours.
class ColourMapper {
 public:
  // KeepIndices uses each picture's own indices and palette. The other three write pictures
  // through the mapper's palette.
  enum class Mode { KeepIndices, Exact, Quantised, GivenPalette };

  Mode mode = Mode::KeepIndices;
  bool sixBit = false;
  int transparent = -1;  // the index alpha becomes
  Rgb8Table palette{};   // Exact, Quantised, GivenPalette
  std::size_t paletteSize = 0;
  // In Exact mode this map holds every opaque colour of the pictures. With a given palette it is
  // seeded with the palette's entries and then caches each nearest match Nearest finds.
  std::unordered_map<std::uint32_t, std::uint8_t> exact;  // colour to index (also a cache)
  Quantiser quantiser;
  // Translates an index of libimagequant's palette into this palette's index, which skips the
  // transparent one.
  std::array<std::uint8_t, 256> fromQuantised{};

  // `picture` as indices into `colours`.
  void Map(const SourcePicture& picture, std::vector<std::uint8_t>& indices, Rgb8Table& colours,
           std::size_t& colourCount);

  // RGBA with alpha made all or nothing, and an FLI's colours made 6-bit.
  void Normalise(SourcePicture& picture) const {
    // An indexed picture keeps its pixels; only its palette is reduced to 6 bits for an FLI.
    if (picture.indexed) {
      if (sixBit) {
        for (Rgb8& c : picture.palette) c = {SixBit(c.red), SixBit(c.green), SixBit(c.blue)};
      }
      return;
    }
    for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
      std::uint8_t* p = picture.pixels.data() + i;
      // Alpha is made all or nothing: 127 becomes a fully transparent pixel with all four bytes
      // zero, and 128 becomes opaque. Every transparent pixel thus shares one value, and later
      // code only has to test alpha 0.
      if (p[3] < 128) {
        p[0] = p[1] = p[2] = p[3] = 0;
        continue;
      }
      p[3] = 255;
      if (sixBit) {
        p[0] = SixBit(p[0]);
        p[1] = SixBit(p[1]);
        p[2] = SixBit(p[2]);
      }
    }
  }

  // The map is checked first. A miss scans every entry except the transparent one by squared RGB
  // distance; strict < keeps the lower index on a tie. For example, (10, 10, 10) against entries
  // (0, 0, 0) and (12, 12, 12) scores 300 and 12 and takes entry 1. The answer is cached.
  std::uint8_t Nearest(const Rgb8& colour) {
    const std::uint32_t key = Key(colour.red, colour.green, colour.blue);
    if (auto found = exact.find(key); found != exact.end()) return found->second;
    int best = 0;
    long bestDistance = -1;
    for (std::size_t i = 0; i < paletteSize; ++i) {
      if (static_cast<int>(i) == transparent) continue;
      const long dr = colour.red - palette[i].red;
      const long dg = colour.green - palette[i].green;
      const long db = colour.blue - palette[i].blue;
      const long distance = dr * dr + dg * dg + db * db;
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        best = static_cast<int>(i);
      }
    }
    const auto index = static_cast<std::uint8_t>(best);
    exact.emplace(key, index);
    return index;
  }
};

// Fills indices with width times height entries. colours and colourCount receive the palette these
// indices refer to.
void ColourMapper::Map(const SourcePicture& picture, std::vector<std::uint8_t>& indices,
                       Rgb8Table& colours, std::size_t& colourCount) {
  const std::size_t count = picture.width * picture.height;
  indices.resize(count);
  // KeepIndices copies the picture's indices, palette and size unchanged.
  if (mode == Mode::KeepIndices) {
    std::copy_n(picture.pixels.begin(), count, indices.begin());
    colours = picture.palette;
    colourCount = picture.paletteSize;
    return;
  }
  colours = palette;
  colourCount = paletteSize;
  if (picture.indexed) {
    // GivenPalette only: each entry of the picture's palette to the nearest given colour.
    std::array<std::uint8_t, 256> entry{};
    // Each of the 256 palette entries is matched once, so each pixel then costs a single table
    // lookup.
    for (std::size_t i = 0; i < 256; ++i) entry[i] = Nearest(picture.palette[i]);
    for (std::size_t i = 0; i < count; ++i) indices[i] = entry[picture.pixels[i]];
    return;
  }
  const std::uint8_t* rgba = picture.pixels.data();
  // libimagequant remaps the picture with the dithering level Quantise set. Its indices are then
  // moved onto this palette through fromQuantised.
  if (mode == Mode::Quantised) {
    liq_image* image = liq_image_create_rgba(quantiser.attr, rgba, static_cast<int>(picture.width),
                                             static_cast<int>(picture.height), 0);
    liq_write_remapped_image(quantiser.result, image, indices.data(), indices.size());
    liq_image_destroy(image);
    for (std::uint8_t& index : indices) index = fromQuantised[index];
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = rgba + 4 * i;
    // After Normalise, alpha 0 is exactly the transparent pixels; they take the transparent index.
    if (p[3] == 0) {
      indices[i] = static_cast<std::uint8_t>(transparent);
      continue;
    }
    if (mode == Mode::Exact) {
      // at() expects every opaque colour to be in the map. Exact mode is only chosen when the
      // survey collected all the pictures' colours into it.
      indices[i] = exact.at(Key(p[0], p[1], p[2]));
    } else {
      indices[i] = Nearest({p[0], p[1], p[2]});
    }
  }
}

// What a first look at every picture found.
struct Survey {
  // The first picture's size, which every later picture must match.
  std::size_t width = 0;
  std::size_t height = 0;
  std::string firstName;
  std::size_t pictures = 0;
  bool allIndexed = true;
  bool anyTransparent = false;
  // Collection stops once there are 257 colours, enough to know the pictures hold more than 256.
  std::vector<std::uint32_t> colours;  // distinct opaque colours in order of appearance, up to 257
  std::unordered_set<std::uint32_t> seen;
  // Each picture's delay in centiseconds, in order, for TimingOf.
  std::vector<std::uint32_t> delaysCs;
  // Collected only from indexed pictures, as the indices any of them uses.
  ColourSet usedIndices;  // of indexed pictures
};

// A first pass over every picture. It fails on the first picture whose size differs from the first
// one, on a read failure, or when there are no pictures at all.
std::optional<Failure> SurveyPictures(PictureSource& source, ColourMapper& mapper, Survey& survey) {
  SourcePicture picture;
  std::string failure;
  while (source.Next(picture, failure)) {
    if (survey.pictures == 0) {
      survey.width = picture.width;
      survey.height = picture.height;
      survey.firstName = picture.name;
    } else if (picture.width != survey.width || picture.height != survey.height) {
      return Failure{kExitNotPlayable,
                     picture.name + ": " + std::to_string(picture.width) + " x " +
                         std::to_string(picture.height) + ", not " + std::to_string(survey.width) +
                         " x " + std::to_string(survey.height) + " as " + survey.firstName};
    }
    ++survey.pictures;
    survey.delaysCs.push_back(picture.delayCs);
    if (picture.indexed) {
      // A per-picture table marks each index seen. It is then merged into the survey's set, so the
      // set is touched at most 256 times per picture.
      bool seen[256] = {};
      for (std::uint8_t index : picture.pixels) seen[index] = true;
      for (std::size_t i = 0; i < 256; ++i)
        if (seen[i]) survey.usedIndices.set(i);
    } else {
      survey.allIndexed = false;
      // Colours are counted as they will be mapped: alpha made all or nothing, and 6-bit for an
      // FLI.
      mapper.Normalise(picture);
      const std::uint8_t* p = picture.pixels.data();
      for (std::size_t i = 0; i < picture.pixels.size(); i += 4) {
        if (p[i + 3] == 0) {
          survey.anyTransparent = true;
          continue;
        }
        // With more than 256 colours already found, further ones are not recorded. Transparent
        // pixels were still noted above.
        if (survey.colours.size() > 256) continue;
        const std::uint32_t key = Key(p[i], p[i + 1], p[i + 2]);
        if (survey.seen.insert(key).second) survey.colours.push_back(key);
      }
    }
  }
  // Next returned false with a message. It is reported with the name held in picture.
  if (!failure.empty()) return Failure{kExitNotPlayable, picture.name + ": " + failure};
  if (survey.pictures == 0) return Failure{kExitNotPlayable, "no pictures to encode"};
  return std::nullopt;
}

// Only an indexed PNG or a FLIC's first colours can give the palette. A GIF, or a PNG without a
// palette, is refused.
std::optional<Failure> ReadGivenPalette(const std::string& path, ColourMapper& mapper) {
  Failure typeFailure;
  const std::optional<InputType> type = TypeOf(path, typeFailure);
  if (!type) return typeFailure;
  std::string failure;
  if (*type == InputType::Png) {
    SourcePicture picture;
    if (!ReadPng(path, picture, failure)) return Failure{kExitNotPlayable, path + ": " + failure};
    if (!picture.indexed)
      return Failure{kExitNotPlayable, path + ": not an indexed PNG: it has no palette to give"};
    mapper.palette = picture.palette;
    mapper.paletteSize = picture.paletteSize;
  } else if (*type == InputType::Flic) {
    if (!ReadFlicFirstColours(path, mapper.palette, failure))
      return Failure{kExitNotPlayable, path + ": " + failure};
    // Colours read from a FLIC always count as a full 256-entry palette.
    mapper.paletteSize = 256;
  } else {
    return Failure{kExitNotPlayable, path + ": --palette takes a PNG's or a FLIC's palette"};
  }
  // For an FLI the given colours are cut to 6 bits, matching how Normalise makes the pictures'
  // colours. Exact matches then still find their entry.
  if (mapper.sixBit) {
    for (Rgb8& c : mapper.palette) c = {SixBit(c.red), SixBit(c.green), SixBit(c.blue)};
  }
  // Entries become exact matches for Nearest; the transparent index is never one. emplace keeps
  // the first index when a colour repeats.
  for (std::size_t i = 0; i < mapper.paletteSize; ++i) {
    if (static_cast<int>(i) == mapper.transparent) continue;
    const Rgb8& c = mapper.palette[i];
    mapper.exact.emplace(Key(c.red, c.green, c.blue), static_cast<std::uint8_t>(i));
  }
  return std::nullopt;
}

std::optional<Failure> Quantise(PictureSource& source, const EncodeSettings& settings,
                                ColourMapper& mapper, const Survey& survey) {
  Quantiser& q = mapper.quantiser;
  q.attr = liq_attr_create();
  // A null attribute object is treated as memory running out.
  if (!q.attr) throw std::bad_alloc();
  // If a transparent index is set but no pixel is transparent, libimagequant gets only 255 colours
  // so that one index stays free. When pixels are transparent, its palette brings its own
  // transparent entry, mapped below.
  const bool reserve = mapper.transparent >= 0 && !survey.anyTransparent;
  liq_set_max_colors(q.attr, reserve ? 255 : 256);
  // For an FLI the two lowest bits are ignored, so the palette fits the 6-bit colours.
  if (mapper.sixBit) liq_set_min_posterization(q.attr, 2);
  q.histogram = liq_histogram_create(q.attr);
  // A second pass over every picture, each normalised as in the survey and added to one shared
  // histogram. The whole animation thus gets one palette.
  source.Restart();
  SourcePicture picture;
  std::string failure;
  while (source.Next(picture, failure)) {
    mapper.Normalise(picture);
    liq_image* image =
        liq_image_create_rgba(q.attr, picture.pixels.data(), static_cast<int>(picture.width),
                              static_cast<int>(picture.height), 0);
    const liq_error added = liq_histogram_add_image(q.histogram, q.attr, image);
    liq_image_destroy(image);
    if (added != LIQ_OK) return Failure{kExitNotPlayable, picture.name + ": cannot be quantised"};
  }
  if (!failure.empty()) return Failure{kExitNotPlayable, picture.name + ": " + failure};
  if (liq_histogram_quantize(q.histogram, q.attr, &q.result) != LIQ_OK)
    return Failure{kExitNotPlayable, "the colours cannot be quantised"};
  // The dithering level is set on the result, so it applies when Map later remaps each picture.
  liq_set_dithering_level(q.result, settings.dither ? 1.0f : 0.0f);
  const liq_palette* found = liq_get_palette(q.result);
  // The transparent entry goes to the transparent index; the others fill the rest in order.
  std::size_t next = 0;
  // For example, with transparent index 0 and libimagequant entries A, T (alpha under 128) and B:
  // A goes to 1, T to 0 and B to 2, and paletteSize becomes 3.
  for (unsigned int i = 0; i < found->count; ++i) {
    const liq_color& c = found->entries[i];
    if (c.a < 128 && mapper.transparent >= 0) {
      mapper.fromQuantised[i] = static_cast<std::uint8_t>(mapper.transparent);
      continue;
    }
    if (static_cast<int>(next) == mapper.transparent) ++next;
    mapper.palette[next] = {c.r, c.g, c.b};
    mapper.fromQuantised[i] = static_cast<std::uint8_t>(next++);
  }
  // The palette reaches at least the transparent index. With index 200 and 10 colours it counts
  // 201 entries.
  mapper.paletteSize =
      std::max<std::size_t>(next, static_cast<std::size_t>(mapper.transparent + 1));
  return std::nullopt;
}

// Puts the input frame's other chunks before this frame's own chunks and adds their counts. For
// example, 2 other chunks and 3 of ours make 5.
void AppendOtherChunks(FrameChunks& frame, const std::vector<std::vector<std::uint8_t>>& chunks) {
  if (chunks.empty()) return;
  FrameChunks joined;
  for (const auto& chunk : chunks) {
    joined.bytes.insert(joined.bytes.end(), chunk.begin(), chunk.end());
    ++joined.count;
  }
  joined.bytes.insert(joined.bytes.end(), frame.bytes.begin(), frame.bytes.end());
  joined.count = static_cast<std::uint16_t>(joined.count + frame.count);
  frame = std::move(joined);
}

EncodeOutcome ReencodeFlic(const std::string& path, const EncodeSettings& settings,
                           ByteSink& sink) {
  FlicInput input;
  // An input that cannot be opened exits with kExitCannotOpen; one that opens but cannot be read
  // exits with kExitNotPlayable.
  if (!input.Open(path))
    return Failed(input.CannotOpen() ? kExitCannotOpen : kExitNotPlayable,
                  path + ": " + input.Failure());
  // The kind comes from the input, not from OUT's extension.
  const FlicKindOut kind = input.IsFli() ? FlicKindOut::Fli : FlicKindOut::Flc;
  std::array<std::uint8_t, kHeaderBytes> header = input.Header();
  // --delay replaces only the header's speed. An FLC keeps milliseconds; an FLI gets 1/70 s
  // rounded and at least 1. For example, 100 ms gives 7500 / 1000 = 7, and 5 ms gives 0, raised to
  // 1.
  if (settings.delayMs) {
    const std::uint32_t ms = *settings.delayMs;
    SetHeaderSpeed(
        header, kind,
        kind == FlicKindOut::Flc ? ms : std::max<std::uint32_t>(1, (ms * 70 + 500) / 1000));
  }
  FlicFileWriter writer(sink, kind, header);
  FrameChooser chooser(kind, input.Width(), input.Height());
  EncodeOutcome outcome;
  outcome.inputBytes = input.FileSize();
  bool begun = false;
  while (input.Next()) {
    // The file is begun only once a first frame has been read, so an input with no frames fails
    // below. The prefix chunk is left out with --strip.
    if (!begun) {
      const std::vector<std::uint8_t> none;
      if (!writer.Begin(settings.strip ? none : input.Prefix()))
        return Failed(kExitWriteFailed, sink.Error());
      begun = true;
    }
    // Only the first frame is given the colours the input's first frame wrote. The last argument
    // asks for 6-bit colours for an FLI or an input whose palette is 6-bit.
    const bool first = input.FrameNumber() == 1;
    FrameChunks ours = chooser.Encode(input.Pixels(), input.Colours(),
                                      first ? input.WrittenColours() : ColourSet{},
                                      kind == FlicKindOut::Fli || input.SixBitPalette());
    // clean means the input can give the stored frame without its other chunks. Without --strip
    // those chunks are joined onto the new frame, so both candidates carry them.
    const bool clean = !input.StoredFrameWithoutOthers().empty();
    if (!settings.strip) AppendOtherChunks(ours, input.OtherChunks());
    const std::vector<std::uint8_t>& stored =
        settings.strip && clean ? input.StoredFrameWithoutOthers() : input.StoredFrame();
    bool ok = false;
    // The stored frame is kept when it cannot be given clean, or when it is no larger than the new
    // frame's chunks plus a frame header; a tie keeps the stored one.
    if (!clean || stored.size() <= kFrameHeaderBytes + ours.bytes.size()) {
      ok = writer.AddStoredFrame(stored);
      ++outcome.framesKept;
    } else {
      ok = writer.AddFrame(ours);
    }
    if (!ok) return Failed(kExitWriteFailed, sink.Error());
  }
  // The input stops at a damaged frame by returning false. Its message then fails the run even
  // though frames were written.
  if (!input.Failure().empty()) return Failed(kExitNotPlayable, path + ": " + input.Failure());
  if (!begun) return Failed(kExitNotPlayable, path + ": no frames");
  // The header's frame count is taken from the input, not from the frames written.
  if (!writer.Finish(input.HeaderFrameCount())) return Failed(kExitWriteFailed, sink.Error());
  outcome.frames = writer.Frames();
  outcome.headerFrames = input.HeaderFrameCount();
  outcome.bytes = writer.Size();
  return outcome;
}

// Timing: --delay, or the GIF's delays held by empty frames at their greatest common delay.
struct Timing {
  // How many frames each picture is shown for: 1 plus the empty hold frames after it.
  std::vector<std::uint32_t> holds;  // frames each picture is shown for
  std::uint32_t speed = 0;           // the header's
};

// For example, GIF delays of 10 and 4 cs have a common delay of 2 cs. That gives holds 5 and 2 at
// 20 ms a frame. With --delay, or with no nonzero delay, every hold is 1 at that delay.
std::variant<Timing, Failure> TimingOf(const EncodeSettings& settings, const Survey& survey) {
  std::vector<std::uint32_t> holds(survey.pictures, 1);
  std::uint32_t delayMs = settings.delayMs.value_or(kDefaultDelayMs);
  const bool timed = std::any_of(survey.delaysCs.begin(), survey.delaysCs.end(),
                                 [](std::uint32_t d) { return d != 0; });
  if (!settings.delayMs && timed) {
    std::uint32_t common = 0;
    for (const std::uint32_t delay : survey.delaysCs) common = GreatestCommonDivisor(delay, common);
    // A picture with delay 0 gets hold 0. The writing loops still write its one frame, with no
    // empty frames after it.
    for (std::size_t i = 0; i < holds.size(); ++i) holds[i] = survey.delaysCs[i] / common;
    delayMs = common * 10;
  }
  const std::uint64_t total = std::accumulate(holds.begin(), holds.end(), std::uint64_t{0});
  // The total of the holds must fit the header's 16-bit frame count. The ring frame is not counted
  // here.
  if (total > 0xFFFF) return Failure{kExitNotPlayable, "more than 65535 frames"};
  // An FLC's speed is milliseconds; an FLI's is 1/70 s rounded and at least 1, so 70 ms gives 5400
  // / 1000 = 5.
  const std::uint32_t speed = settings.kind == FlicKindOut::Flc
                                  ? delayMs
                                  : std::max<std::uint32_t>(1, (delayMs * 70 + 500) / 1000);

  return Timing{std::move(holds), speed};
}

// Each 8-bit value's nearest 5 or 6-bit one: the one whose expansion (as the reader gives it) is
// closest, the lower on a tie.
template <unsigned kBits>
constexpr std::array<std::uint8_t, 256> NearestTable() {
  // For each 8-bit value, every 5- or 6-bit code is expanded as the reader expands it, and the
  // closest is kept. A starting distance of 256 is above any real distance, so code 0 is always
  // taken first, and strict < keeps the lower code on a tie.
  std::array<std::uint8_t, 256> table{};
  for (unsigned value = 0; value < 256; ++value) {
    unsigned best = 0;
    unsigned bestDistance = 256;
    for (unsigned v = 0; v < (1u << kBits); ++v) {
      const unsigned expanded = kBits == 5 ? ExpandFiveBit(v) : ExpandSixBitChannel(v);
      const unsigned distance = expanded > value ? expanded - value : value - expanded;
      if (distance < bestDistance) {
        bestDistance = distance;
        best = v;
      }
    }
    table[value] = static_cast<std::uint8_t>(best);
  }
  return table;
}
// Both tables are computed at compile time, so PackPixel only looks values up.
constexpr std::array<std::uint8_t, 256> kNearestFive = NearestTable<5>();
constexpr std::array<std::uint8_t, 256> kNearestSix = NearestTable<6>();

// A colour as the nearest a pixel of `format` holds, as its stored value.
std::uint32_t PackPixel(PixelFormat format, const Rgb8& colour) {
  const std::uint32_t red = colour.red;
  const std::uint32_t green = colour.green;
  const std::uint32_t blue = colour.blue;
  // For 5-5-5, red code 31 with green and blue 0 packs to 31 << 10 = 0x7C00. 5-6-5 gives green the
  // 6-bit table and shifts red by 11.
  switch (format) {
    case PixelFormat::Rgb555:
      return std::uint32_t{kNearestFive[red]} << 10 | std::uint32_t{kNearestFive[green]} << 5 |
             kNearestFive[blue];
    case PixelFormat::Rgb565:
      return std::uint32_t{kNearestFive[red]} << 11 | std::uint32_t{kNearestSix[green]} << 5 |
             kNearestFive[blue];
    case PixelFormat::Bgr24:
    case PixelFormat::Indexed8:
      break;
  }
  // 24-bit pixels, and the indexed format, take the 8-bit components whole, as 0xRRGGBB.
  return blue | green << 8 | red << 16;
}

// Pictures to an FLC of 15, 16 or 24 bits a pixel: transparent pixels black, every other its own
// colour to the nearest the depth holds.
EncodeOutcome EncodeDeepPictures(PictureSource& source, const EncodeSettings& settings,
                                 const Survey& survey, const Timing& timing, ByteSink& sink) {
  // The same colour depth goes into the header below, so format and header agree.
  const PixelFormat format = *settings.depth == 15   ? PixelFormat::Rgb555
                             : *settings.depth == 16 ? PixelFormat::Rgb565
                                                     : PixelFormat::Bgr24;
  FlicFileWriter writer(
      sink, FlicKindOut::Flc,
      NewFlicHeader(FlicKindOut::Flc, survey.width, survey.height, timing.speed, *settings.depth));
  if (!writer.Begin({})) return Failed(kExitWriteFailed, sink.Error());
  // Frames are chosen from whole packed pixels, as many bytes per pixel as the format needs.
  DeepFrameChooser chooser(BytesPerPixel(format), survey.width, survey.height);
  std::vector<std::uint32_t> pixels(survey.width * survey.height);
  std::vector<std::uint32_t> firstPixels;
  // Each distinct colour is packed once; later pixels of the same colour reuse it.
  std::unordered_map<std::uint32_t, std::uint32_t> packed;  // RGB to pixel, for the repeated ones
  source.Restart();
  SourcePicture picture;
  std::string failure;
  std::size_t number = 0;
  // These pictures are not normalised. An RGBA pixel with alpha under 128 keeps the zeroed colour
  // and becomes black; an indexed one takes its palette entry's colour.
  while (source.Next(picture, failure)) {
    for (std::size_t i = 0; i < pixels.size(); ++i) {
      Rgb8 colour{};
      if (picture.indexed) {
        colour = picture.palette[picture.pixels[i]];
      } else {
        const std::uint8_t* p = picture.pixels.data() + 4 * i;
        if (p[3] >= 128) colour = {p[0], p[1], p[2]};
      }
      const std::uint32_t key = Key(colour.red, colour.green, colour.blue);
      auto [found, added] = packed.try_emplace(key, 0);
      if (added) found->second = PackPixel(format, colour);
      pixels[i] = found->second;
    }
    // Each picture is encoded in turn, so every frame follows the previous one. The first
    // picture's pixels are kept for the ring frame.
    if (!writer.AddFrame(chooser.Encode(pixels))) return Failed(kExitWriteFailed, sink.Error());
    if (number == 0) firstPixels = pixels;
    // Empty frames hold the picture for the rest of its hold. The index stays at the last hold if
    // number passes the survey's count.
    for (std::uint32_t hold = 1; hold < timing.holds[std::min(number, timing.holds.size() - 1)];
         ++hold) {
      if (!writer.AddFrame({})) return Failed(kExitWriteFailed, sink.Error());
    }
    ++number;
  }
  if (!failure.empty()) return Failed(kExitNotPlayable, picture.name + ": " + failure);
  // The header counts the frames written before the ring frame.
  const auto counted = static_cast<std::uint16_t>(writer.Frames());
  // With at least two frames, the ring frame encodes the first picture again after the last one,
  // so a player looping back reaches the first picture. It is left out of the header's count.
  if (settings.ring && counted >= 2) {
    if (!writer.AddFrame(chooser.Encode(firstPixels)))
      return Failed(kExitWriteFailed, sink.Error());
  }
  if (!writer.Finish(counted)) return Failed(kExitWriteFailed, sink.Error());
  EncodeOutcome outcome;
  outcome.frames = writer.Frames();
  outcome.headerFrames = counted;
  outcome.bytes = writer.Size();
  return outcome;
}

// The survey runs first, then the colour mode is chosen and the palette is built. Timing follows,
// and then the write pass.
EncodeOutcome EncodePictures(std::unique_ptr<PictureSource> source, const EncodeSettings& settings,
                             ByteSink& sink) {
  ColourMapper mapper;
  mapper.sixBit = settings.kind == FlicKindOut::Fli;
  mapper.transparent = settings.transparent.value_or(-1);
  Survey survey;
  if (auto failure = SurveyPictures(*source, mapper, survey))
    return Failed(failure->code, failure->what);
  // An FLI of another size is a usage error (kExitUsage), since the fix is to name a .flc.
  if (settings.kind == FlicKindOut::Fli && (survey.width != 320 || survey.height != 200)) {
    return Failed(kExitUsage, "an FLI file is 320 x 200; the pictures are " +
                                  std::to_string(survey.width) + " x " +
                                  std::to_string(survey.height) + ": write a .flc instead");
  }
  // With --depth no palette is made: the pictures go straight to packed pixels.
  if (settings.depth) {
    const std::variant<Timing, Failure> timing = TimingOf(settings, survey);
    if (const Failure* failure = std::get_if<Failure>(&timing))
      return Failed(failure->code, failure->what);
    return EncodeDeepPictures(*source, settings, survey, std::get<Timing>(timing), sink);
  }
  EncodeOutcome outcome;
  // Transparent pixels with no --transparent use index 0.
  if (survey.anyTransparent && mapper.transparent < 0) mapper.transparent = 0;
  if (!settings.paletteFile.empty()) {
    mapper.mode = ColourMapper::Mode::GivenPalette;
    if (auto failure = ReadGivenPalette(settings.paletteFile, mapper))
      return Failed(failure->code, failure->what);
  } else if (survey.allIndexed) {
    mapper.mode = ColourMapper::Mode::KeepIndices;
  } else {
    // When a transparent index is set, one of the 256 entries is taken by it.
    const std::size_t room = mapper.transparent >= 0 ? 255 : 256;
    if (survey.colours.size() <= room) {
      // Colours take indices in order of first appearance, skipping the transparent index. With
      // index 0 and colours A then B, A gets 1, B gets 2, and paletteSize is 3.
      mapper.mode = ColourMapper::Mode::Exact;
      std::size_t next = 0;
      for (std::uint32_t colour : survey.colours) {
        if (static_cast<int>(next) == mapper.transparent) ++next;
        mapper.palette[next] = {static_cast<std::uint8_t>(colour >> 16),
                                static_cast<std::uint8_t>(colour >> 8),
                                static_cast<std::uint8_t>(colour)};
        mapper.exact.emplace(colour, static_cast<std::uint8_t>(next++));
      }
      mapper.paletteSize =
          std::max<std::size_t>(next, static_cast<std::size_t>(mapper.transparent + 1));
    } else if (settings.exact) {
      return Failed(kExitNotPlayable, "too many colours: the pictures hold more than " +
                                          std::to_string(room) +
                                          " together (without --exact they are quantised)");
    } else {
      mapper.mode = ColourMapper::Mode::Quantised;
      if (auto failure = Quantise(*source, settings, mapper, survey))
        return Failed(failure->code, failure->what);
      outcome.note = "more than " + std::to_string(room) + " colours, quantised to " +
                     std::to_string(mapper.paletteSize) + " with libimagequant" +
                     (settings.dither ? ", dithered" : ", not dithered");
    }
  }

  const std::variant<Timing, Failure> timing = TimingOf(settings, survey);
  if (const Failure* failure = std::get_if<Failure>(&timing))
    return Failed(failure->code, failure->what);
  const std::vector<std::uint32_t>& holds = std::get<Timing>(timing).holds;
  const std::uint32_t speed = std::get<Timing>(timing).speed;
  FlicFileWriter writer(sink, settings.kind,
                        NewFlicHeader(settings.kind, survey.width, survey.height, speed));
  if (!writer.Begin({})) return Failed(kExitWriteFailed, sink.Error());
  FrameChooser chooser(settings.kind, survey.width, survey.height);
  std::vector<std::uint8_t> indices;
  std::vector<std::uint8_t> firstPixels;
  Rgb8Table firstColours{};
  Rgb8Table colours{};
  // The write pass reads the pictures anew, so each one is normalised again before mapping.
  source->Restart();
  SourcePicture picture;
  std::string failure;
  std::size_t number = 0;
  const bool sixBit = settings.kind == FlicKindOut::Fli;
  while (source->Next(picture, failure)) {
    mapper.Normalise(picture);
    std::size_t colourCount = 0;
    mapper.Map(picture, indices, colours, colourCount);
    // With a palette made here, the transparent entry is black. With a given palette or kept
    // indices, that entry keeps its own colour.
    if (mapper.transparent >= 0 && mapper.mode != ColourMapper::Mode::GivenPalette &&
        mapper.mode != ColourMapper::Mode::KeepIndices)
      colours[static_cast<std::size_t>(mapper.transparent)] = {};
    ColourSet all;
    // With kept indices, entries no picture uses are made black. The first frame writes every used
    // entry.
    if (mapper.mode == ColourMapper::Mode::KeepIndices) {
      // Entries no picture shows carry nothing: they stay black and are never written.
      for (std::size_t i = 0; i < 256; ++i)
        if (!survey.usedIndices[i]) colours[i] = {};
      if (number == 0) all = survey.usedIndices;
    } else if (number == 0) {
      for (std::size_t i = 0; i < std::max<std::size_t>(colourCount, 1); ++i) all.set(i);
    }
    if (!writer.AddFrame(chooser.Encode(indices, colours, all, sixBit)))
      return Failed(kExitWriteFailed, sink.Error());
    if (number == 0) {
      firstPixels = indices;
      firstColours = colours;
    }
    for (std::uint32_t hold = 1; hold < holds[std::min(number, holds.size() - 1)]; ++hold) {
      if (!writer.AddFrame({})) return Failed(kExitWriteFailed, sink.Error());
    }
    ++number;
  }
  if (!failure.empty()) return Failed(kExitNotPlayable, picture.name + ": " + failure);
  const auto counted = static_cast<std::uint16_t>(writer.Frames());
  if (settings.ring && counted >= 2) {
    // The ring frame encodes the first picture's indices and colours with an empty set.
    if (!writer.AddFrame(chooser.Encode(firstPixels, firstColours, {}, sixBit)))
      return Failed(kExitWriteFailed, sink.Error());
  }
  if (!writer.Finish(counted)) return Failed(kExitWriteFailed, sink.Error());
  outcome.frames = writer.Frames();
  outcome.headerFrames = counted;
  outcome.bytes = writer.Size();
  return outcome;
}

}  // namespace

// Every INPUT is typed before anything is encoded. A later bad file therefore fails before any
// byte reaches the sink.
EncodeOutcome EncodeFlic(const EncodeSettings& settings, ByteSink& sink) {
  Failure failure;
  const std::optional<std::vector<std::string>> files = ExpandInputs(settings.inputs, failure);
  if (!files) return Failed(failure.code, failure.what);
  // A folder always yields at least one file or a failure, so only an empty INPUT list ends here.
  if (files->empty()) return Failed(kExitUsage, "no INPUT");
  std::vector<InputType> types;
  for (const std::string& file : *files) {
    const std::optional<InputType> type = TypeOf(file, failure);
    if (!type) return Failed(failure.code, failure.what);
    types.push_back(*type);
  }
  const bool single = files->size() == 1;
  // A GIF or a FLIC must be the only file. Several files must all be PNGs.
  for (std::size_t i = 0; i < types.size(); ++i) {
    if (types[i] != InputType::Png && !single)
      return Failed(kExitUsage,
                    (*files)[i] + ": a GIF or a FLIC is encoded alone, not with other INPUTs");
  }
  // The first file decides the path. The check above has already made a FLIC or a GIF the only
  // file.
  if (settings.depth && types.front() == InputType::Flic)
    return Failed(kExitUsage, "--depth is for pictures; a FLIC keeps its own colours");
  // A FLIC keeps its own palette, so the picture colour options are refused for it.
  if (types.front() == InputType::Flic) {
    if (!settings.paletteFile.empty() || settings.transparent)
      return Failed(kExitUsage,
                    "--palette and --transparent are for pictures; a FLIC keeps its own colours");
    return ReencodeFlic(files->front(), settings, sink);
  }
  // A GIF's frames and the PNG files both go through EncodePictures, each behind its own picture
  // source.
  if (types.front() == InputType::Gif)
    return EncodePictures(GifFrames(files->front()), settings, sink);
  return EncodePictures(PngFiles(*files), settings, sink);
}

}  // namespace quelmo::encode

// quelmo-render's forms that read a file's own frames, without the player: --decoded writes
// each picture at the file's size as a PNG, all of them as an animated GIF at the file's own
// speed (or reports how fast the frames decode), --info says what the file holds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "flic/flic_file.h"
#include "flic/flic_info.h"
#include "flic/flic_reader.h"
#include "render/picture_sink.h"

namespace quelmo {

struct DecodedRenderOptions {
  std::string file;                    // as given on the command line
  std::optional<std::size_t> frames;   // pictures to decode (wrapping); one pass by default
  std::optional<std::string> outDir;   // write DIR/frame-0001.png ... when set
  std::optional<std::string> gifPath;  // write the frames as one animated GIF when set
  bool keepRing = false;               // the ring frame too
  int scale = 1;                       // each pixel as a square of scale x scale
  std::vector<int> transparent;        // the palette indices shown transparent
  bool transparentAuto = false;        // and the index that fills the first picture's border
  int columns = 0;                     // of a sheet of the pictures (0: the squarest)
  std::vector<SinkRequest> sinks;      // the other outputs asked for
  int threads = 1;                     // threads that code the pictures
};

// The names of --decoded's PNG frames: frame-0001.png, ...
inline constexpr char kFramePattern[] = "frame-%04d.png";

// The largest whole factor --scale takes, and the largest picture it may make.
inline constexpr int kMaxScale = 16;
inline constexpr std::size_t kMaxScaledSide = 16384;
inline constexpr std::size_t kMaxScaledPixels = std::size_t{64} * 1024 * 1024;

// The times the frames of a file stay, as its own speed gives them: an FLI counts 1/70 s, an FLC
// milliseconds, and a speed of 0 counts as 5 of them (as other players take it). Each delay is
// the step between whole milliseconds of the running total, so no rounding error builds up.
class FrameClock {
 public:
  explicit FrameClock(const FlicHeaderFacts& facts);
  // The time the next frame stays, in milliseconds.
  std::int64_t NextDelayMs();

 private:
  std::uint64_t units_;           // of the file's time a frame
  std::uint64_t unitsPerSecond_;  // 70 or 1000
  std::uint64_t frames_ = 0;
  std::int64_t elapsedMs_ = 0;
};

// The speed the file's header asks for, as printed beside the timing line: "file speed 90 ms"
// (FLC), "file speed 5/70 s (71 ms)" (FLI); --delay=file starts at this, held to 0 to 3000.
std::string FileSpeedText(const FlicHeader& header);

// The index most of the picture's border has (the lowest of the most common).
int BorderIndex(std::span<const std::uint8_t> pixels, int width, int height);

// Decodes every frame chunk of the file in order (the ring frame left out unless kept), writes
// the pictures asked for (scaled, with the transparent index) and returns the exit code: 0,
// kExitCannotOpen for a file that cannot be opened or read, kExitNotPlayable for one that cannot
// be decoded (the reason on `err`; a GIF is then not left behind), kRenderExitWriteFailed when a
// picture cannot be written.
int RenderDecoded(const DecodedRenderOptions& options, std::ostream& out, std::ostream& err);

// The report on one file, for a person or as a JSON object.
std::string InfoText(const std::string& name, const FlicInfo& info);
std::string InfoJson(const std::string& name, const FlicInfo& info);

// Writes the report on one file (a JSON object with `json`, without a line end) on `out`; when
// it could not be read as a FLIC file (the reason also on `err`) kExitCannotOpen (not opened or
// not read) or kExitNotPlayable (not a FLIC file), 0 otherwise.
int ReportOnFile(const std::string& name, bool json, std::ostream& out, std::ostream& err);

}  // namespace quelmo

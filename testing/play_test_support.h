// Shared by the playback tests: the expected pixellated picture, small FLIC files written on the
// spot, a host that records every frame wait, hold and title, and a scripted command reader.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "display/host.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "flic/flic_bytes.h"
#include "flic/flic_file.h"
#include "flic/palette.h"
#include "play/play.h"
#include "testing/floater_model.h"

namespace quelmo::testing_support {

// Which source pixel the 320 x 200, block 3 pixellation shows at x, y: rows 3k up to 195 are
// blocky (the last block, 315, is 5 wide), the two rows below each are copies of row 3k, and
// rows 196 to 199 copy row 195.
struct SourcePixel {
  int x;
  int y;
};
inline SourcePixel PixellatedSource(int x, int y) {
  if (y > 195) return {x, 195};
  if (y % 3 == 0) return {std::min(x / 3 * 3, 315), y};
  return {x, y / 3 * 3};
}

inline bool IsGhostGrey(Rgb colour) {
  return colour.red == colour.green && colour.green == colour.blue &&
         std::find(kGhostLevels.begin(), kGhostLevels.end(), colour.red) != kGhostLevels.end();
}

using testing::FloaterModel;
using testing::ReferenceRandom;

// Frame content for the fixtures.
struct Chunk {
  std::uint16_t type;
  std::vector<std::uint8_t> data;
};
using Frame = std::vector<Chunk>;

// A 320 x 200 FLI file of the given frames; returns its path.
inline std::string WriteFli(const std::string& fileName, const std::vector<Frame>& frames) {
  std::vector<std::uint8_t> bytes =
      FlicHeaderBytes(kFliMagic, static_cast<std::uint16_t>(frames.size()));
  SetWord(bytes, 16, 5);  // the file's own speed, which play ignores
  for (const Frame& frame : frames) {
    std::vector<std::uint8_t> chunks;
    for (const Chunk& chunk : frame) AppendChunk(chunks, chunk.type, chunk.data);
    AppendFrame(bytes, static_cast<std::uint16_t>(frame.size()), chunks);
  }
  SetDoubleWord(bytes, 0, static_cast<std::uint32_t>(bytes.size()));
  const std::string path = ::testing::TempDir() + fileName;
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  return path;
}

// A FLI_COPY chunk of the picture pixel(x, y).
inline Chunk CopyChunk(const std::function<std::uint8_t(int, int)>& pixel) {
  Chunk chunk{kChunkFliCopy, Bytes(kFramePixelCount)};
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) chunk.data[static_cast<std::size_t>(y) * 320 + x] = pixel(x, y);
  }
  return chunk;
}
inline Chunk BlackChunk() {
  return Chunk{kChunkBlack, {}};
}
// A COLOR_64 chunk that sets all 256 colours.
inline Chunk Colour64Chunk(const std::function<Rgb(int)>& colour) {
  Chunk chunk{kChunkColor64, {1, 0, 0, 0}};
  for (int i = 0; i < 256; ++i) {
    Rgb c = colour(i);
    chunk.data.insert(chunk.data.end(), {c.red, c.green, c.blue});
  }
  return chunk;
}

// What the screen looked like during one frame wait.
struct DelayRecord {
  std::uint16_t ms = 0;
  int mode = 0;
  std::int16_t windowX = 0;
  std::int16_t windowY = 0;
  std::array<Rgb, 256> registers{};
  ColourSet protectedColours;
  std::vector<std::uint8_t> pixels;  // the whole screen, when asked for
};

class RecordingHost : public NullHost {
 public:
  explicit RecordingHost(const PlayerState& player) : player_(player) {}
  void Delay(std::uint16_t ms) override {
    const Screen& screen = GfxScreen();
    DelayRecord record{
        ms, GfxGetMode(), player_.windowX, player_.windowY, screen.registers, ProtectedColours, {}};
    if (copyPixels) record.pixels = screen.pixels;
    if (onDelay) onDelay(record);
    delays.push_back(std::move(record));
  }
  void HoldPicture() override {
    ++holds;
    if (onHold) onHold();
  }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  bool copyPixels = false;
  std::function<void(const DelayRecord&)> onDelay;
  std::vector<DelayRecord> delays;
  int holds = 0;
  std::function<void()> onHold;
  std::vector<std::string> titles;

 private:
  const PlayerState& player_;
};

// A command reader that plays back a script, then answers CmdQuit.
struct CommandScript {
  static inline std::vector<PlayCommand> commands;
  static inline std::size_t next = 0;
  static inline int reads = 0;
  static inline std::function<void()> onRead;
  static void Load(std::vector<PlayCommand> script) {
    commands = std::move(script);
    next = 0;
    reads = 0;
    onRead = nullptr;
  }
  static PlayCommand Read() {
    ++reads;
    if (onRead) onRead();
    return next < commands.size() ? commands[next++] : CmdQuit;
  }
};

}  // namespace quelmo::testing_support

// The one open animation: its file and header; the frame records and buffers of play.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/files.h"

namespace quelmo {

inline constexpr int kFlicWidth = 320;
inline constexpr int kFlicHeight = 200;
inline constexpr std::size_t kFramePixelCount = 64000;
inline constexpr std::size_t kFrameImageBytes = 64020;  // 4-byte size header, pixels, 16 spare
inline constexpr std::size_t kScratchBufferBytes = 65534;
inline constexpr std::size_t kFlicHeaderBytes = 128;
inline constexpr std::size_t kFlicNameLength = 67;

inline constexpr std::uint16_t kFliMagic = 0xAF11;
inline constexpr std::uint16_t kFlcMagic = 0xAF12;
// Magic numbers of the deep-colour FLIC variants (15, 16 or 24 bits a pixel): 0xAF44 is decoded
// (as is 0xAF12 with such a depth); 0xAF43, one game family's 16-bit variant, is not.
inline constexpr std::uint16_t kDeepColourFlcMagic = 0xAF44;
inline constexpr std::uint16_t kDeepColourMagicAf43 = 0xAF43;

enum FlicState : std::uint8_t {
  FlicStateNoMemory = 0,
  FlicStateNotFlic = 1,
  FlicStateOpenError = 3,
  FlicStateOpen = 9,
};

// The file's first 128 bytes, with the fields the program uses decoded (little-endian).
struct FlicHeader {
  std::array<std::uint8_t, kFlicHeaderBytes> bytes{};
  std::uint16_t flicMagic = 0;         // offset 4
  std::uint16_t frameCount = 0;        // offset 6
  std::uint16_t width = 0;             // offset 8
  std::uint16_t height = 0;            // offset 10
  std::int32_t speed = 0;              // offset 16
  std::uint32_t firstFrameOffset = 0;  // offset 80; 128 for FLI files after OpenFlic
};
// Decodes the used fields of `bytes` into their members.
void DecodeFlicHeaderFields(FlicHeader& header);

// The speed the file was made for, as its header stores it: FLI files count 1/70 s in a 16-bit
// word, FLC files milliseconds in 32 bits (so these read `bytes`).
std::uint32_t FileSpeedField(const FlicHeader& header);
// That speed in milliseconds (1/70 s rounded to the nearest), ...
std::uint64_t FileSpeedMs(const FlicHeader& header);
// ... and as a frame delay, held to the player's range of 0 to 3000.
std::int32_t FileFrameDelayMs(const FlicHeader& header);
inline constexpr std::int32_t kMaxFrameDelayMs = 3000;

// The 16-byte header in front of every frame.
struct FrameHeader {
  std::uint32_t frameSize = 0;  // in a FrameRecord: the chunk data's length alone
  std::uint16_t frameMagic = 0;
  std::uint16_t chunkCount = 0;
};
inline constexpr std::size_t kFrameHeaderBytes = 16;
inline constexpr std::uint16_t kFrameMagic = 0xF1FA;
inline constexpr std::uint16_t kFramePrefixMagic = 0xF100;

// One frame of the frame list.
struct FrameRecord {
  FrameHeader header;
  std::uint8_t location = 1;  // 1: the chunk data lies in the file at dataPos
  std::uint64_t dataPos = 0;  // 64 bits: animations may be larger than 4 GiB
};

// The one open animation: the file and what its header says. Play-time state (the frame list,
// the decoded picture and colours) belongs to the player.
struct FlicFile {
  ReadOnlyFile file;
  FlicHeader fileHeader;
  // As opened, default extension applied; a longer name keeps its end behind "...", 67
  // characters in all, so the file's own name is always shown.
  std::string name;
  // The name as typed on the command line, for the lines on standard error (set by the caller).
  std::string givenName;
  std::uint8_t state = FlicStateNoMemory;

  int Width() const { return fileHeader.width; }
  int Height() const { return fileHeader.height; }
};

// `name` with the default extension: ".FLI" added when its last path component holds no ".".
std::string WithDefaultExtension(const std::string& name);

// Opens and checks `fileName` (with the default extension, found without regard to letter case);
// true with state FlicStateOpen and the file positioned at its first frame, and the FrameImage's
// bytes reserved from the memory pool; false with state 0, 1 or 3 and nothing left reserved or
// open. A non-empty `exactPath` is the file to open as it stands instead, with neither the
// extension nor the search; `fileName` is then only shown.
bool OpenFlic(FlicFile& flic, const std::string& fileName, const std::string& exactPath = {});

}  // namespace quelmo

#include "flic/flic_file.h"

#include <algorithm>
#include <new>

#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

std::unique_ptr<std::uint8_t[]> scratchBuffer;

std::uint16_t Word(const std::uint8_t* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}
std::uint32_t DoubleWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void ReleaseImage(FlicFile& flic) {
  if (flic.image.empty()) return;
  flic.image = {};
  ReleaseMemory(kFrameImageBytes);
}

}  // namespace

void DecodeFlicHeaderFields(FlicHeader& header) {
  const std::uint8_t* b = header.bytes.data();
  header.flicMagic = Word(b + 4);
  header.frameCount = Word(b + 6);
  header.width = Word(b + 8);
  header.height = Word(b + 10);
  header.speed = static_cast<std::int32_t>(DoubleWord(b + 16));
  header.firstFrameOffset = DoubleWord(b + 80);
}

std::uint32_t FileSpeedField(const FlicHeader& header) {
  const std::uint8_t* b = header.bytes.data();
  return Word(b + 4) == kFliMagic ? Word(b + 16) : DoubleWord(b + 16);
}

std::int32_t FileFrameDelayMs(const FlicHeader& header) {
  std::uint64_t ms = FileSpeedField(header);
  if (Word(header.bytes.data() + 4) == kFliMagic) ms = (ms * 1000 + 35) / 70;
  return static_cast<std::int32_t>(std::min<std::uint64_t>(ms, kMaxFrameDelayMs));
}

std::span<std::uint8_t, kScratchBufferBytes> ScratchBuffer() {
  if (!scratchBuffer) ReserveScratchBuffer();  // tests and tools that skip the start-up
  return std::span<std::uint8_t, kScratchBufferBytes>(scratchBuffer.get(), kScratchBufferBytes);
}

void ReserveScratchBuffer() {
  ReserveMemoryOrStop(kScratchBufferBytes);
  if (!scratchBuffer) scratchBuffer.reset(new (std::nothrow) std::uint8_t[kScratchBufferBytes]());
  if (!scratchBuffer) RunTimeError(kExitHeapOverflow);
}

bool OpenFlic(FlicFile& flic, const std::string& fileName) {
  std::string workingName = fileName;

  // The image buffer is reserved only when more than its size is free.
  if (FreeMemory() <= kFrameImageBytes || !TryReserveMemory(kFrameImageBytes)) {
    flic.state = FlicStateNoMemory;
    return false;
  }
  try {
    flic.image.assign(kFrameImageBytes, 0);
  } catch (const std::bad_alloc&) {
    ReleaseMemory(kFrameImageBytes);
    flic.state = FlicStateNoMemory;
    return false;
  }

  if (workingName.find('.') == std::string::npos) workingName += ".FLI";
  flic.name = KeepTextEnd(workingName, kFlicNameLength);

  if (!flic.file.Open(workingName)) {
    flic.state = FlicStateOpenError;
    ReleaseImage(flic);
    return false;
  }

  auto got = flic.file.Read(flic.fileHeader.bytes);
  if (!got || *got < kFlicHeaderBytes) {
    flic.state = FlicStateNotFlic;
    flic.file.Close();
    ReleaseImage(flic);
    return false;
  }
  DecodeFlicHeaderFields(flic.fileHeader);

  if (flic.fileHeader.flicMagic == kFlcMagic) {
    flic.file.Seek(flic.fileHeader.firstFrameOffset);
  } else if (flic.fileHeader.flicMagic == kFliMagic) {
    flic.fileHeader.firstFrameOffset = static_cast<std::uint32_t>(kFlicHeaderBytes);
  } else {
    flic.state = FlicStateNotFlic;
    flic.file.Close();
    ReleaseImage(flic);
    return false;
  }

  flic.state = FlicStateOpen;
  flic.windowX = 0;
  flic.windowY = 0;
  flic.frames.clear();
  flic.currentFrame = 0;
  return true;
}

}  // namespace quelmo

/*
 * Opens an animation for play and reads the values it needs from the 128-byte header. The header
 * helpers read fields straight from the raw bytes at fixed offsets through ByteReader. The speed
 * helpers read offset 16 as a 16-bit count of 1/70 s under the FLI magic and as 32-bit
 * milliseconds otherwise. OpenFlic reserves the frame image's memory first, then opens the file
 * and reads and checks the header. Each failure after the reservation closes what it opened and
 * releases the memory before it sets a state code.
 */
#include "flic/flic_file.h"

#include <algorithm>
#include <new>

#include "flic/byte_reader.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

// The header's fields by their offsets; the 128 bytes always hold them.
std::uint16_t WordAt(const FlicHeader& header, std::size_t offset) {
  ByteReader in(std::span(header.bytes).subspan(offset));
  std::uint16_t value = 0;
  in.ReadWord(value);
  return value;
}
std::uint32_t DoubleWordAt(const FlicHeader& header, std::size_t offset) {
  ByteReader in(std::span(header.bytes).subspan(offset));
  std::uint32_t value = 0;
  in.ReadDoubleWord(value);
  return value;
}

void ReleaseImage() {
  ReleaseMemory(kFrameImageBytes);
}

}  // namespace

void DecodeFlicHeaderFields(FlicHeader& header) {
  header.flicMagic = WordAt(header, 4);
  header.frameCount = WordAt(header, 6);
  header.width = WordAt(header, 8);
  header.height = WordAt(header, 10);
  header.speed = static_cast<std::int32_t>(DoubleWordAt(header, 16));
  header.firstFrameOffset = DoubleWordAt(header, 80);
}

std::uint32_t FileSpeedField(const FlicHeader& header) {
  return WordAt(header, 4) == kFliMagic ? WordAt(header, 16) : DoubleWordAt(header, 16);
}

std::uint64_t FileSpeedMs(const FlicHeader& header) {
  const std::uint64_t speed = FileSpeedField(header);
  // Adding 35, half of 70, rounds to the nearest millisecond: an FLI speed of 5 gives 5035 / 70 =
  // 71 ms.
  return WordAt(header, 4) == kFliMagic ? (speed * 1000 + 35) / 70 : speed;
}

std::int32_t FileFrameDelayMs(const FlicHeader& header) {
  // Clamped in 64 bits before narrowing, so an FLC speed of 5000 ms gives a delay of 3000.
  return static_cast<std::int32_t>(std::min<std::uint64_t>(FileSpeedMs(header), kMaxFrameDelayMs));
}

std::string WithDefaultExtension(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  // The dot search starts after the last slash, so "my.dir/intro" becomes "my.dir/intro.FLI" while
  // "intro.flc" stays as it is.
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', start) == std::string::npos ? name + ".FLI" : name;
}

bool OpenFlic(FlicFile& flic, const std::string& fileName, const std::string& exactPath) {
  const std::string workingName = exactPath.empty() ? WithDefaultExtension(fileName) : fileName;

  // The image buffer is reserved only when more than its size is free.
  if (FreeMemory() <= kFrameImageBytes || !TryReserveMemory(kFrameImageBytes)) {
    // Nothing is reserved or open yet, so there is nothing to undo.
    flic.state = FlicStateNoMemory;
    return false;
  }

  flic.name = KeepTextEnd(workingName, kFlicNameLength);

  const bool opened =
      exactPath.empty() ? flic.file.Open(workingName) : flic.file.Open(exactPath, Lookup::Exact);
  if (!opened) {
    flic.state = FlicStateOpenError;
    ReleaseImage();
    return false;
  }

  auto got = flic.file.Read(flic.fileHeader.bytes);
  // A read that fails, or that yields fewer than 128 bytes, counts as "not a FLIC", not as an open
  // error.
  if (!got || *got < kFlicHeaderBytes) {
    flic.state = FlicStateNotFlic;
    flic.file.Close();
    ReleaseImage();
    return false;
  }
  DecodeFlicHeaderFields(flic.fileHeader);

  // 0xAF44 and 0xAF43: FLCs of 15, 16 or 24 bits a pixel, whose header says whether they can be
  // decoded (0xAF43 cannot: it is refused by name, not as a file of another kind).
  const std::uint16_t magic = flic.fileHeader.flicMagic;
  if (magic == kFlcMagic || magic == kDeepColourFlcMagic || magic == kDeepColourMagicAf43) {
    // The stored offset is used unchecked here; a bad offset only shows when frames are read.
    flic.file.Seek(flic.fileHeader.firstFrameOffset);
  } else if (flic.fileHeader.flicMagic == kFliMagic) {
    // FLI files have no first-frame field, so 128 is stored in its place and later code can seek
    // to firstFrameOffset for either kind.
    flic.fileHeader.firstFrameOffset = static_cast<std::uint32_t>(kFlicHeaderBytes);
  } else {
    flic.state = FlicStateNotFlic;
    flic.file.Close();
    ReleaseImage();
    return false;
  }

  flic.state = FlicStateOpen;
  return true;
}

}  // namespace quelmo

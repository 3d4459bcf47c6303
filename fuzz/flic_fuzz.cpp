// Fuzz target: a whole FLIC file image, opened, indexed and played twice round through the
// decoders, as the player would read it; and inspected as the tools read it, at any size.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "flic/flic_file.h"
#include "flic/flic_info.h"
#include "flic/frame_list.h"
#include "runtime/runtime.h"

namespace {

// The frame list as the player builds it, then its frames twice round through the decoder under
// the player's rules; a damaged frame ends play, as it stops the player.
void PlayTwiceRound(quelmo::FlicFile& flic) {
  const quelmo::PlayerReading reading = quelmo::PlayerReadingOf(flic.fileHeader);
  const quelmo::FrameListReport list = quelmo::LoadFrameList(flic, reading);
  if (!list.Built()) return;
  quelmo::OpenFlicSource source(flic.file);
  const quelmo::FlicHeaderFacts facts = quelmo::ExamineFlicHeader(flic.fileHeader.bytes);
  quelmo::FlicFrameDecoder decoder(source, facts, quelmo::Rgb8Table{}, reading.rules);
  for (int pass = 0; pass < 2; ++pass) {
    for (const quelmo::FrameRecord& record : list.frames) {
      if (decoder.DecodeRecord(record).damaged) return;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const int fd = memfd_create("flic", MFD_CLOEXEC);
  if (fd < 0) return 0;
  std::size_t written = 0;
  while (written < size) {
    const ssize_t got = write(fd, data + written, size - written);
    if (got <= 0) break;
    written += static_cast<std::size_t>(got);
  }
  // The "." keeps OpenFlic from appending its default extension.
  const std::string path = "/proc/self/fd/./" + std::to_string(fd);
  {
    quelmo::FlicFile flic;
    try {
      if (quelmo::OpenFlic(flic, path)) {
        PlayTwiceRound(flic);
      }
    } catch (const quelmo::ProgramExit&) {
      // The program's own stops (run-time errors) are fine.
    }
  }
  close(fd);
  quelmo::MemoryFlicSource source(std::span<const std::uint8_t>(data, size));
  quelmo::InspectFlic(source);
  return 0;
}

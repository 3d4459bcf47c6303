// Fuzz target: a whole FLIC file image, opened, indexed and played twice round through the
// decoders, as the player would read it.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "flic/decode.h"
#include "flic/flic_file.h"
#include "flic/frame_list.h"
#include "runtime/runtime.h"

namespace {

// A damaged frame ends play, as it stops the player.
void PlayTwiceRound(quelmo::FlicFile& flic) {
  quelmo::CurrentFlic = &flic;
  quelmo::FramePixels = flic.Pixels();
  for (int round = 0; round < 2; ++round) {
    for (const quelmo::FrameRecord& record : flic.frames) {
      if (quelmo::DecodeFrame(quelmo::ReadFrameData(flic, record), record.header).damaged) return;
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
        if (quelmo::LoadFrameList(flic).built) PlayTwiceRound(flic);
      }
    } catch (const quelmo::ProgramExit&) {
      // The program's own stops (run-time errors) are fine.
    }
    quelmo::CurrentFlic = nullptr;
    quelmo::FramePixels = {};
  }
  close(fd);
  return 0;
}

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
#include "flic/play_order.h"
#include "runtime/runtime.h"

namespace {

// A damaged frame ends play, as it stops the player.
void PlayTwiceRound(quelmo::FlicFile& flic) {
  quelmo::PlayOrder order(flic);
  for (std::size_t k = 0; k < 2 * flic.frames.size(); ++k) {
    if (order.DecodeCurrent().damaged) return;
    order.Advance();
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
  }
  close(fd);
  quelmo::MemoryFlicSource source(std::span<const std::uint8_t>(data, size));
  quelmo::InspectFlic(source);
  return 0;
}

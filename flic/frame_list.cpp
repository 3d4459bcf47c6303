#include "flic/frame_list.h"

namespace quelmo {

// Placeholder until the decoding work lands.
void LoadFrameList(FlicFile& flic) { (void)flic; }

std::span<const std::uint8_t> ReadFrameData(FlicFile& flic, const FrameRecord& record) {
  (void)flic;
  (void)record;
  return {};
}

}  // namespace quelmo

#include "testing/play_order_decoder.h"

#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "flic/play_order.h"
#include "play/frame_output.h"
#include "play/play.h"
#include "runtime/runtime.h"

namespace quelmo {

std::optional<DecodedFlic> DecodeInPlayOrder(const std::string& path,
                                             std::optional<std::size_t> count) {
  FlicFile flic;
  DecodedFlic decoded;
  try {
    // As quelmo-render does it: the player's start-up without a display, reset at the end.
    StartedPlayer player;
    if (!OpenFlic(flic, path)) return std::nullopt;
    StartGraphics();
    GfxSetMode(kMode320x200);
    LoadFrameListOrStop(flic);
    if (!flic.HasFrameList()) return std::nullopt;
    ReadPalette(Palette);
    PlayOrder order(flic);
    decoded.records = flic.frames.size();
    const std::size_t total = count.value_or(flic.frames.size() + 1);
    for (std::size_t k = 0; k < total; ++k) {
      ApplyFrameOutcome(order.DecodeCurrent(), flic);
      decoded.pictures.push_back({Bytes(order.Picture().begin(), order.Picture().end()), Palette});
      order.Advance();
    }
  } catch (const ProgramExit&) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace quelmo

#include "testing/play_order_decoder.h"

#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "play/frame_output.h"
#include "play/play.h"
#include "play/play_frames.h"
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
    PlayFrames frames(flic);
    if (!frames.Load().Built()) return std::nullopt;
    ReadPalette(Palette);
    // The 320 x 200 picture starts as the screen's corner, as the player's does.
    if (frames.ByOwnFrameList()) GfxGetImage(0, 0, kFlicWidth - 1, kFlicHeight - 1, frames.Image());
    decoded.records = frames.FrameCount();
    const std::size_t total = count.value_or(frames.FrameCount() + 1);
    for (std::size_t k = 0; k < total; ++k) {
      const FrameOutcome outcome = frames.DecodeCurrent();
      ApplyFrameColours(outcome, frames.Colours());
      // A damaged frame stops the player.
      if (outcome.damaged) return std::nullopt;
      decoded.pictures.push_back({Bytes(frames.Pixels().begin(), frames.Pixels().end()), Palette});
      frames.Advance();
    }
  } catch (const ProgramExit&) {
    return std::nullopt;
  }
  return decoded;
}

}  // namespace quelmo

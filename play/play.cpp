// Placeholder until the playback work lands.
#include "play/play.h"

namespace quelmo {

// The generator starts at 0 here as well.
std::uint32_t RandomSeed = 0;

// Each call reports CmdNone, so play driven by this reader never sees CmdQuit.
PlayCommand ReadPlayCommand() { return CmdNone; }
void PlayFlic(FlicFile&, PlayCommandReader, BackdropPainter) {}
// Returns 0 for any n and leaves RandomSeed unchanged.
std::uint16_t RandomBelow(std::uint16_t) { return 0; }
void PixellateImage(std::span<const std::uint8_t>, std::span<std::uint8_t>, std::uint16_t, std::uint16_t,
                    std::uint16_t) {}
void GhostlyPalette() {}

}  // namespace quelmo

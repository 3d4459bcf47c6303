// Playback: the endless frame loop, keyboard commands and visual effects.
#pragma once

#include <cstdint>
#include <span>

#include "backdrop/backdrop.h"
#include "flic/flic_file.h"

namespace quelmo {

enum PlayCommand : std::uint8_t {
  CmdQuit = 0,
  CmdPause = 1,
  CmdToggle = 2,
  CmdFaster = 3,
  CmdSlower = 4,
  CmdMaximum = 5,
  CmdNone = 6,
};

using PlayCommandReader = PlayCommand (*)();

// One key from the keyboard as a play command; never waits.
PlayCommand ReadPlayCommand();

// Shows the frames of `flic` in an endless loop until a CmdQuit is read.
void PlayFlic(FlicFile& flic, PlayCommandReader readCommand, BackdropPainter paintBackdrop);

// Effects.
extern std::uint32_t RandomSeed;
std::uint16_t RandomBelow(std::uint16_t n);
void PixellateImage(std::span<const std::uint8_t> source, std::span<std::uint8_t> target,
                    std::uint16_t width, std::uint16_t height, std::uint16_t block);
void GhostlyPalette();

}  // namespace quelmo

// Playback: the endless frame loop, keyboard commands and visual effects.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "backdrop/backdrop.h"
#include "display/adapter.h"
#include "flic/flic_file.h"
#include "play/effect_set.h"
#include "play/picture_place.h"
#include "play/play_frames.h"
#include "runtime/colour_types.h"
#include "runtime/module_reset.h"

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

// The player's own state beside what the file says: the effects chosen, where the picture's top
// left corner stands on the screen, and the frame delay in force.
struct PlayerState {
  EffectSet effects;
  std::int16_t windowX = 0;
  std::int16_t windowY = 0;
  std::int32_t frameDelay = 0;
  // The frames of one pass, once the frame list is built (0 before).
  std::size_t frameCount = 0;
};
// The program's one player (quelmo-render's captures read where the picture stands).
extern PlayerState ThePlayer;
// The player's part of a reset (no effects, the picture at 0, 0, the generator at seed 0), then
// that of each module it stands on, from the top down.
void ResetPlayer(ModuleReset reset);
// The start-up of the player and the modules under it: their reset for a start, the adapter as
// `bios` answers the probes, the ScratchBuffer reserved; false when the memory pool has no room
// for it.
[[nodiscard]] bool StartPlayer(const VideoBios& bios);

// The buffer the pixellated 320 x 200 picture is built in (reserved at start-up, or on first use
// by tests and tools that skip it).
std::span<std::uint8_t, kScratchBufferBytes> ScratchBuffer();

// The player and the modules under it started for as long as it lives, and reset whole when it
// goes: for tests and tools that run the player without the program's driver.
class StartedPlayer {
 public:
  // Without `bios`, the adapter probes find no display.
  StartedPlayer() : StartedPlayer(FixedVideoBios(0x00, false)) {}
  explicit StartedPlayer(const VideoBios& bios) { static_cast<void>(StartPlayer(bios)); }
  StartedPlayer(const StartedPlayer&) = delete;
  StartedPlayer& operator=(const StartedPlayer&) = delete;
  ~StartedPlayer() { ResetPlayer(ModuleReset::Whole); }
};

// The animation's colours as last decoded or set (6-bit values, as the colour registers take them).
extern PaletteTable Palette;

// How play ended: a CmdQuit, or a frame that could not be decoded (the chunks before its bad one
// applied and shown; the caller says so and stops).
struct PlayEnd {
  std::size_t damagedFrame = 0;  // counted from 1; 0 when a CmdQuit ended play
};

// The frame delay play starts at unless the command line chose one: 25 ms, 0 under FLOATER.
std::int32_t StartFrameDelay(const EffectSet& effects);

// Shows the frames of `flic` (its frame list built in `frames`) where `layout` puts them, in an
// endless loop with `player`'s effects (the layout's), until a CmdQuit is read or a frame is
// damaged. Play starts at StartFrameDelay, or at `startDelay` when the command line chose one.
PlayEnd PlayFlic(FlicFile& flic, PlayFrames& frames, const PictureLayout& layout,
                 PlayerState& player, PlayCommandReader readCommand, BackdropPainter paintBackdrop,
                 std::optional<std::int32_t> startDelay = std::nullopt);

// Effects.
// State of the generator: 0 at start and never seeded otherwise, so every run draws the same.
extern std::uint32_t RandomSeed;
// Advances RandomSeed once and returns 0 to n - 1 from its upper 16 bits (0 when n is 0).
std::uint16_t RandomBelow(std::uint16_t n);
// Every block-th row in runs of `block` equal pixels, the rows between as copies of it.
// Writes only target[0, width * height); writes nothing when that area is empty or past 16 bits,
// when block is 0 or wider than the image, or when either span is shorter than the area.
void PixellateImage(std::span<const std::uint8_t> source, std::span<std::uint8_t> target,
                    std::uint16_t width, std::uint16_t height, std::uint16_t block);
// The same for a picture of any size (pictures other than 320 x 200), of indices or of
// true-colour pixels.
void PixellatePicture(std::span<const std::uint8_t> source, std::span<std::uint8_t> target,
                      std::size_t width, std::size_t height, std::size_t block);
void PixellatePicture(std::span<const std::uint32_t> source, std::span<std::uint32_t> target,
                      std::size_t width, std::size_t height, std::size_t block);
// The levels (6-bit, equal in red, green and blue) GHOSTLY's greys are drawn from.
inline constexpr std::array<std::uint8_t, 8> kGhostLevels = {0, 3, 6, 8, 10, 15, 20, 30};
// Loads random dim greys for colours 1 to 246 and then protects every colour register.
void GhostlyPalette();

}  // namespace quelmo

#include <algorithm>

#include "backdrop/backdrop_colours.h"
#include "display/graphics.h"
#include "display/host.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "flic/play_order.h"
#include "play/frame_output.h"
#include "play/play.h"

namespace quelmo {

namespace {

using backdrop_colours::kBackgroundColour;
using backdrop_colours::kBackgroundGrey;

constexpr std::int32_t kStartFrameDelay = 25;
constexpr int kPixellateBlock = 3;
// FLOATER keeps the image's top-left corner within these bounds of the 640 x 480 screen.
constexpr int kFloaterMaxX = 319;
constexpr int kFloaterMaxY = 279;
constexpr std::size_t kImageHeaderBytes = 4;

struct PlayState {
  bool fullScreen = false;
  bool toggleLocked = false;
  int putOperation = PutCopy;
  std::int16_t stepX = 2;
  std::int16_t stepY = 1;
  bool movingRight = false;
  bool movingDown = false;
};

// Under FLASHING in full-screen display, the bars' colour becomes the backdrops' dark grey, which
// the animation's palette can no longer change.
void ProtectFlashColour() {
  ProtectedColours.reset();
  ProtectedColours.set(kBackgroundColour);
  GfxSetPaletteEntry(kBackgroundColour, kBackgroundGrey, kBackgroundGrey, kBackgroundGrey);
}

void PaintWindowBackdrop(const FlicFile& flic, PlayerState& player, BackdropPainter paintBackdrop) {
  paintBackdrop(player.windowX, player.windowY, flic.name);
  // The bars of FLASHING and FLOATER use this fill in window display.
  GfxSetFill(kFillSolid, kBackgroundColour);
}

void DrawFrame(FlicFile& flic, const PlayerState& player, const PlayState& state) {
  if (player.effects.Has(Effect::Pixellate)) {
    auto scratch = ScratchBuffer();
    std::copy_n(flic.image.begin(), kImageHeaderBytes, scratch.begin());
    PixellateImage(flic.Pixels(), scratch.subspan(kImageHeaderBytes), kFlicWidth, kFlicHeight,
                   kPixellateBlock);
    GfxPutImage(player.windowX, player.windowY,
                scratch.first(GfxImageBytes(kFlicWidth, kFlicHeight)), state.putOperation);
  } else {
    if (player.effects.Has(Effect::Ghostly)) GhostlyPalette();
    GfxPutImage(player.windowX, player.windowY, flic.image, state.putOperation);
  }
}

// The direction follows the graphics mode in force.
void SwitchDisplay(const FlicFile& flic, PlayerState& player, BackdropPainter paintBackdrop,
                   PlayState& state) {
  if (GfxGetMode() == kMode320x200) {
    GfxSetMode(kMode640x480);
    state.fullScreen = false;
  } else {
    player.windowX = 0;
    player.windowY = 0;
    ProtectedColours.reset();
    GfxSetMode(kMode320x200);
    if (player.effects.Has(Effect::Flashing)) ProtectFlashColour();
    state.fullScreen = true;
  }
  // The mode switch reloaded the default registers.
  if (player.effects.Has(Effect::Ghostly)) {
    GhostlyPalette();
  } else {
    WritePalette(Palette);
  }
  if (!state.fullScreen) PaintWindowBackdrop(flic, player, paintBackdrop);
}

void ActOnCommand(PlayCommand& command, const FlicFile& flic, PlayerState& player,
                  PlayCommandReader readCommand, BackdropPainter paintBackdrop, PlayState& state) {
  std::int32_t& frameDelay = player.frameDelay;
  switch (command) {
    case CmdPause:
      TitleWindow(flic.name, true);
      do {
        command = readCommand();
      } while (command != CmdPause && command != CmdQuit);
      TitleWindow(flic.name, false);
      break;
    case CmdToggle:
      if (!state.toggleLocked) SwitchDisplay(flic, player, paintBackdrop, state);
      break;
    case CmdFaster:
      if (frameDelay > 0) --frameDelay;
      break;
    case CmdSlower:
      if (frameDelay < kMaxFrameDelayMs) ++frameDelay;
      break;
    case CmdMaximum:
      frameDelay = 0;
      break;
    case CmdQuit:
    case CmdNone:
      break;
  }
}

// Erases the strips the image uncovers on its next move, bounces off the bounds, moves, clamps.
void FloaterStep(PlayerState& player, PlayState& state) {
  const int x = player.windowX;
  const int y = player.windowY;
  const int stepX = state.stepX;
  const int stepY = state.stepY;
  if (state.movingRight) {
    GfxBar(x - stepX, y - stepY, x, y + 199);
  } else {
    GfxBar(x + 319, y - stepY, x + 319 + stepX, y + 199);
  }
  if (state.movingDown) {
    GfxBar(x - stepX, y - stepY, x + 319 + stepX, y);
  } else {
    GfxBar(x - stepX, y + 199, x + 319 + stepX, y + 199 + stepY);
  }

  if (x == 0 || x == kFloaterMaxX) {
    state.movingRight = !state.movingRight;
    state.stepX = static_cast<std::int16_t>(RandomBelow(4) + 1);
  }
  if (y == 0 || y == kFloaterMaxY) {
    state.movingDown = !state.movingDown;
    state.stepY = static_cast<std::int16_t>(RandomBelow(4) + 1);
  }

  int newX = state.movingRight ? x + state.stepX : x - state.stepX;
  int newY = state.movingDown ? y + state.stepY : y - state.stepY;
  newX = std::clamp(newX, 0, kFloaterMaxX);
  newY = std::clamp(newY, 0, kFloaterMaxY);
  player.windowX = static_cast<std::int16_t>(newX);
  player.windowY = static_cast<std::int16_t>(newY);
}

}  // namespace

PlayerState ThePlayer;

void PlayFlic(FlicFile& flic, PlayerState& player, PlayCommandReader readCommand,
              BackdropPainter paintBackdrop, std::optional<std::int32_t> startDelay) {
  if (!flic.HasFrameList()) return;

  ReadPalette(Palette);

  PlayState state;
  if (player.effects.Has(Effect::FullScreen)) {
    state.fullScreen = true;
    state.toggleLocked = true;
    if (player.effects.Has(Effect::Flashing)) ProtectFlashColour();
    player.windowX = 0;
    player.windowY = 0;
  } else {
    PaintWindowBackdrop(flic, player, paintBackdrop);
  }

  std::int32_t& frameDelay = player.frameDelay;
  frameDelay = kStartFrameDelay;
  PlayOrder order(flic);
  state.putOperation = player.effects.Has(Effect::Negative) ? PutInvert : PutCopy;
  if (player.effects.Has(Effect::Ghostly)) GhostlyPalette();
  // In window display the picture starts as the backdrop's corner; a full first frame replaces it.
  GfxGetImage(0, 0, kFlicWidth - 1, kFlicHeight - 1, flic.image);
  if (player.effects.Has(Effect::Floater)) {
    state.stepX = 2;
    state.stepY = 1;
    state.movingRight = RandomBelow(2) != 0;
    state.movingDown = RandomBelow(2) != 0;
    frameDelay = 0;
  }
  if (startDelay) frameDelay = std::clamp(*startDelay, 0, kMaxFrameDelayMs);

  PlayCommand command = CmdNone;
  do {
    ApplyFrameOutcome(order.DecodeCurrent(), flic);
    DrawFrame(flic, player, state);
    DelayMs(static_cast<std::uint16_t>(frameDelay));
    order.Advance();

    command = readCommand();
    ActOnCommand(command, flic, player, readCommand, paintBackdrop, state);

    if (player.effects.Has(Effect::Flashing)) {
      GfxBar(player.windowX, player.windowY, player.windowX + kFlicWidth - 1,
             player.windowY + kFlicHeight - 1);
      // The next frame covers the blank at once; without a hold it would never be seen.
      HoldPicture();
    }
    if (player.effects.Has(Effect::Floater) && !state.fullScreen) FloaterStep(player, state);
  } while (command != CmdQuit);
}

}  // namespace quelmo

#include <algorithm>
#include <memory>
#include <vector>

#include "backdrop/backdrop_colours.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/host.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "play/frame_output.h"
#include "play/picture_place.h"
#include "play/play.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

using backdrop_colours::kBackgroundColour;
using backdrop_colours::kBackgroundGrey;

constexpr std::int32_t kStartFrameDelay = 25;
constexpr int kPixellateBlock = 3;
constexpr std::size_t kImageHeaderBytes = 4;

struct PlayState {
  const PictureLayout* layout = nullptr;
  bool fullScreen = false;
  bool toggleLocked = false;
  int putOperation = PutCopy;
  std::int16_t stepX = 2;
  std::int16_t stepY = 1;
  bool movingRight = false;
  bool movingDown = false;
  // The picture as shown: the file's pixels at a whole factor (1 for 320 x 200 files and in
  // full-screen display).
  int scale = 1;
  int shownWidth = kFlicWidth;
  int shownHeight = kFlicHeight;
  // A file of another size: its pixellated picture and its picture at the window's factor, each
  // in the GfxGetImage format, reserved once.
  std::vector<std::uint8_t> pixellated;
  std::vector<std::uint8_t> scaled;
  // A file of deeper colour: its picture as the screen's true-colour pixels, then pixellated
  // (under PIXELLATE) and at the window's factor, reserved once.
  std::vector<std::uint32_t> trueColour;
  std::vector<std::uint32_t> trueColourPixellated;
  std::vector<std::uint32_t> trueColourScaled;
};

// The picture's factor and place in the display in force. A 320 x 200 file keeps the backdrop
// painter's place; a file of another size takes the window place of its size.
void PlacePicture(const PlayFrames& frames, PlayerState& player, PlayState& state) {
  state.scale = 1;
  if (!state.layout->madeFor320x200 && !state.fullScreen) {
    const PicturePlace& place = state.layout->window;
    state.scale = place.scale;
    player.windowX = static_cast<std::int16_t>(place.x);
    player.windowY = static_cast<std::int16_t>(place.y);
  }
  state.shownWidth = frames.Width() * state.scale;
  state.shownHeight = frames.Height() * state.scale;
}

void ReserveTrueColourBuffers(const PlayFrames& frames, const PlayerState& player,
                              PlayState& state) {
  const std::size_t pixels = static_cast<std::size_t>(frames.Width()) * frames.Height();
  state.trueColour.resize(pixels);
  if (player.effects.Has(Effect::Pixellate) && frames.Width() >= kPixellateBlock) {
    state.trueColourPixellated.resize(pixels);
  }
  const auto windowScale = static_cast<std::size_t>(state.layout->largestWindowScale);
  if (windowScale > 1) state.trueColourScaled.resize(pixels * windowScale * windowScale);
}

void ReservePictureBuffers(PlayFrames& frames, const PlayerState& player, PlayState& state) {
  if (state.layout->madeFor320x200) return;
  if (frames.Format() != PixelFormat::Indexed8) {
    ReserveTrueColourBuffers(frames, player, state);
    return;
  }
  const std::size_t pixels = static_cast<std::size_t>(frames.Width()) * frames.Height();
  if (frames.Width() >= kPixellateBlock) {
    state.pixellated.assign(frames.Image().begin(), frames.Image().begin() + kImageHeaderBytes);
    state.pixellated.resize(kImageHeaderBytes + pixels);
  }
  const int windowScale = state.layout->largestWindowScale;
  if (windowScale > 1) {
    state.scaled.resize(kImageHeaderBytes + pixels * static_cast<std::size_t>(windowScale) *
                                                static_cast<std::size_t>(windowScale));
  }
}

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

// A file of another size: pixellated in its own pixels, then shown at the display's factor.
void DrawAnySizeFrame(PlayFrames& frames, const PlayerState& player, PlayState& state) {
  std::span<const std::uint8_t> image = frames.Image();
  if (player.effects.Has(Effect::Pixellate)) {
    // A picture narrower than a block has no blocks to make: it shows as it is.
    if (!state.pixellated.empty()) {
      PixellatePicture(frames.Pixels(), std::span(state.pixellated).subspan(kImageHeaderBytes),
                       static_cast<std::size_t>(frames.Width()),
                       static_cast<std::size_t>(frames.Height()), kPixellateBlock);
      image = state.pixellated;
    }
  } else if (player.effects.Has(Effect::Ghostly)) {
    GhostlyPalette();
  }
  if (state.scale > 1) {
    // The shown picture's size header, then its pixels.
    GfxGetImage(0, 0, state.shownWidth - 1, state.shownHeight - 1,
                std::span(state.scaled).first(kImageHeaderBytes));
    ScalePixels(image.subspan(kImageHeaderBytes), static_cast<std::size_t>(frames.Width()),
                static_cast<std::size_t>(frames.Height()), static_cast<std::size_t>(state.scale),
                std::span(state.scaled).subspan(kImageHeaderBytes));
    image = std::span(state.scaled).first(GfxImageBytes(state.shownWidth, state.shownHeight));
  }
  GfxPutScaledImage(player.windowX, player.windowY, image, state.scale, state.putOperation);
}

// A file of deeper colour: its picture in true colour, pixellated in its own pixels, then shown
// at the display's factor. NEGATIVE shows the complement of each channel.
void DrawTrueColourFrame(const PlayFrames& frames, const PlayerState& player, PlayState& state) {
  const auto width = static_cast<std::size_t>(frames.Width());
  const auto height = static_cast<std::size_t>(frames.Height());
  frames.TrueColourPixels(state.trueColour);
  std::span<const std::uint32_t> image = state.trueColour;
  // A picture narrower than a block has no blocks to make: it shows as it is.
  if (player.effects.Has(Effect::Pixellate) && !state.trueColourPixellated.empty()) {
    PixellatePicture(image, state.trueColourPixellated, width, height, kPixellateBlock);
    image = state.trueColourPixellated;
  }
  if (state.scale > 1) {
    ScalePixels(image, width, height, static_cast<std::size_t>(state.scale),
                state.trueColourScaled);
    image = state.trueColourScaled;
  }
  GfxPutTrueColourImage(player.windowX, player.windowY, state.shownWidth, state.shownHeight, image,
                        state.putOperation);
}

void DrawFrame(PlayFrames& frames, const PlayerState& player, PlayState& state) {
  if (!state.trueColour.empty()) {
    DrawTrueColourFrame(frames, player, state);
    return;
  }
  if (!state.layout->madeFor320x200) {
    DrawAnySizeFrame(frames, player, state);
    return;
  }
  if (player.effects.Has(Effect::Pixellate)) {
    auto scratch = ScratchBuffer();
    std::copy_n(frames.Image().begin(), kImageHeaderBytes, scratch.begin());
    PixellateImage(frames.Pixels(), scratch.subspan(kImageHeaderBytes), kFlicWidth, kFlicHeight,
                   kPixellateBlock);
    GfxPutScaledImage(player.windowX, player.windowY,
                      scratch.first(GfxImageBytes(kFlicWidth, kFlicHeight)), 1, state.putOperation);
  } else {
    if (player.effects.Has(Effect::Ghostly)) GhostlyPalette();
    // At factor 1 too the host is told where the picture stands.
    GfxPutScaledImage(player.windowX, player.windowY, frames.Image(), 1, state.putOperation);
  }
}

// The direction follows the graphics mode in force.
void SwitchDisplay(const FlicFile& flic, const PlayFrames& frames, PlayerState& player,
                   BackdropPainter paintBackdrop, PlayState& state) {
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
  PlacePicture(frames, player, state);
}

void ActOnCommand(PlayCommand& command, const FlicFile& flic, const PlayFrames& frames,
                  PlayerState& player, PlayCommandReader readCommand, BackdropPainter paintBackdrop,
                  PlayState& state) {
  std::int32_t& frameDelay = player.frameDelay;
  switch (command) {
    case CmdPause:
      TitleWindow(flic.givenName, true);
      do {
        command = readCommand();
      } while (command != CmdPause && command != CmdQuit);
      TitleWindow(flic.givenName, false);
      break;
    case CmdToggle:
      if (!state.toggleLocked) SwitchDisplay(flic, frames, player, paintBackdrop, state);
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
// The corner stays within 0 to 639 - width across and 0 to 479 - height down (319 and 279 for
// the 320 x 200 picture), so the picture stays on the 640 x 480 screen.
void FloaterStep(PlayerState& player, PlayState& state) {
  const int x = player.windowX;
  const int y = player.windowY;
  const int stepX = state.stepX;
  const int stepY = state.stepY;
  const int right = x + state.shownWidth - 1;
  const int bottom = y + state.shownHeight - 1;
  const int maxX = kWindowScreenWidth - 1 - state.shownWidth;
  const int maxY = kWindowScreenHeight - 1 - state.shownHeight;
  if (state.movingRight) {
    GfxBar(x - stepX, y - stepY, x, bottom);
  } else {
    GfxBar(right, y - stepY, right + stepX, bottom);
  }
  if (state.movingDown) {
    GfxBar(x - stepX, y - stepY, right + stepX, y);
  } else {
    GfxBar(x - stepX, bottom, right + stepX, bottom + stepY);
  }

  if (x == 0 || x == maxX) {
    state.movingRight = !state.movingRight;
    state.stepX = static_cast<std::int16_t>(RandomBelow(4) + 1);
  }
  if (y == 0 || y == maxY) {
    state.movingDown = !state.movingDown;
    state.stepY = static_cast<std::int16_t>(RandomBelow(4) + 1);
  }

  int newX = state.movingRight ? x + state.stepX : x - state.stepX;
  int newY = state.movingDown ? y + state.stepY : y - state.stepY;
  newX = std::clamp(newX, 0, maxX);
  newY = std::clamp(newY, 0, maxY);
  player.windowX = static_cast<std::int16_t>(newX);
  player.windowY = static_cast<std::int16_t>(newY);
}

}  // namespace

PlayerState ThePlayer;
PaletteTable Palette{};

void ResetPlayer(ModuleReset reset) {
  ThePlayer = PlayerState{};
  RandomSeed = 0;
  if (reset == ModuleReset::Whole) Palette = {};
  ResetDisplay(reset);
  ResetRuntime(reset);
}

bool StartPlayer(const VideoBios& bios) {
  ResetPlayer(ModuleReset::Start);
  DetectAdapter(bios);
  if (!TryReserveMemory(kScratchBufferBytes)) return false;
  ScratchBuffer();
  return true;
}

std::span<std::uint8_t, kScratchBufferBytes> ScratchBuffer() {
  static const std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kScratchBufferBytes]());
  return std::span<std::uint8_t, kScratchBufferBytes>(buffer.get(), kScratchBufferBytes);
}

std::int32_t StartFrameDelay(const EffectSet& effects) {
  return effects.Has(Effect::Floater) ? 0 : kStartFrameDelay;
}

PlayEnd PlayFlic(FlicFile& flic, PlayFrames& frames, const PictureLayout& layout,
                 PlayerState& player, PlayCommandReader readCommand, BackdropPainter paintBackdrop,
                 std::optional<std::int32_t> startDelay) {
  if (!frames.Loaded()) return {};

  ReadPalette(Palette);

  PlayState state;
  state.layout = &layout;
  if (player.effects.Has(Effect::FullScreen)) {
    state.fullScreen = true;
    state.toggleLocked = true;
    if (player.effects.Has(Effect::Flashing)) ProtectFlashColour();
    player.windowX = 0;
    player.windowY = 0;
  } else {
    PaintWindowBackdrop(flic, player, paintBackdrop);
  }
  PlacePicture(frames, player, state);
  ReservePictureBuffers(frames, player, state);

  std::int32_t& frameDelay = player.frameDelay;
  frameDelay = StartFrameDelay(player.effects);
  state.putOperation = player.effects.Has(Effect::Negative) ? PutInvert : PutCopy;
  if (player.effects.Has(Effect::Ghostly)) GhostlyPalette();
  // In window display the picture starts as the backdrop's corner; a full first frame replaces it.
  // (A file of another size starts cleared, as the tools decode it.)
  if (frames.ByOwnFrameList()) GfxGetImage(0, 0, kFlicWidth - 1, kFlicHeight - 1, frames.Image());
  if (player.effects.Has(Effect::Floater)) {
    state.stepX = 2;
    state.stepY = 1;
    state.movingRight = RandomBelow(2) != 0;
    state.movingDown = RandomBelow(2) != 0;
  }
  if (startDelay) frameDelay = std::clamp(*startDelay, 0, kMaxFrameDelayMs);

  PlayCommand command = CmdNone;
  do {
    const FrameOutcome outcome = frames.DecodeCurrent();
    ApplyFrameColours(outcome, frames.Colours());
    if (outcome.damaged) return {frames.CurrentFrameNumber()};
    DrawFrame(frames, player, state);
    DelayMs(static_cast<std::uint16_t>(frameDelay));
    frames.Advance();

    command = readCommand();
    ActOnCommand(command, flic, frames, player, readCommand, paintBackdrop, state);

    if (player.effects.Has(Effect::Flashing)) {
      GfxBar(player.windowX, player.windowY, player.windowX + state.shownWidth - 1,
             player.windowY + state.shownHeight - 1);
      // The next frame covers the blank at once; without a hold it would never be seen.
      HoldPicture();
    }
    if (player.effects.Has(Effect::Floater) && !state.fullScreen) FloaterStep(player, state);
  } while (command != CmdQuit);
  return {};
}

}  // namespace quelmo

// Where the picture goes and how large it shows, settled once before play: the effects it can
// take, mode 0's size and pixel shape, and its place in window display. Pictures of another size
// than 320 x 200 show at whole factors only, so that every pixel of the file stays a square of
// screen pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "flic/flic_file.h"
#include "play/effect_set.h"

namespace quelmo {

inline constexpr int kWindowScreenWidth = kWindowModeWidth;
inline constexpr int kWindowScreenHeight = kWindowModeHeight;
// The television's screen, and the room a picture drifting under FLOATER takes at most: the
// 320 x 200 of the pictures the player was made for.
inline constexpr int kPictureFrameWidth = kMadeForWidth;
inline constexpr int kPictureFrameHeight = kMadeForHeight;

// The largest whole factor at which width x height fits within room; 0 when even one does not.
int WholeFactor(int width, int height, int roomWidth, int roomHeight);

struct PicturePlace {
  int scale = 1;  // each pixel of the file shown as scale x scale screen pixels
  int x = 0;      // the shown picture's top-left corner on the screen
  int y = 0;
};

// Window display: within the television's screen under INTV (centred on it), within 320 x 200
// under FLOATER (centred on the screen, where it starts drifting), within the whole 640 x 480
// screen otherwise (centred). Scale 0 when the picture does not fit there.
PicturePlace WindowPlace(int width, int height, bool intv, bool floater);

// The picture's layout for the whole of play.
struct PictureLayout {
  EffectSet effects;               // the effects asked for, less those the picture cannot take
  std::vector<std::string> notes;  // a line for each effect added or left out, and why
  // The 320 x 200 picture the player was made for stands where the backdrop painter puts it in
  // window display; any other stands at `window`, and its buffers are reserved for
  // `largestWindowScale`.
  bool madeFor320x200 = true;
  PicturePlace window;
  int largestWindowScale = 1;
  FullScreenMode fullScreen;  // the picture's own size; tall pixels for 320 x 200, else square
};

// The layout of a picture of the header's size under `effects` (the adapter's rules applied): a
// picture the 640 x 480 window cannot show whole plays full screen; one larger than 320 x 200
// leaves INTV and FLOATER out; one of deeper colour leaves GHOSTLY out.
PictureLayout PlanPicture(const FlicHeader& header, EffectSet effects);

// Writes `source` (width x height pixels, row after row) into `target` with every pixel repeated
// scale x scale (nearest neighbour, rows of width * scale); nothing when either is too short.
// Indices or true-colour pixels alike.
void ScalePixels(std::span<const std::uint8_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint8_t> target);
void ScalePixels(std::span<const std::uint32_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint32_t> target);

}  // namespace quelmo

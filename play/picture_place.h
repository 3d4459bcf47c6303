// Where a picture of another size than 320 x 200 is shown in window display, and how large:
// whole factors only, so that every pixel of the file stays a square of screen pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace quelmo {

inline constexpr int kWindowScreenWidth = 640;
inline constexpr int kWindowScreenHeight = 480;
// The television's screen, and the room a picture drifting under FLOATER takes at most: the
// 320 x 200 of the pictures the player was made for.
inline constexpr int kPictureFrameWidth = 320;
inline constexpr int kPictureFrameHeight = 200;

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

// Writes `source` (width x height pixels, row after row) into `target` with every pixel repeated
// scale x scale (nearest neighbour, rows of width * scale); nothing when either is too short.
void ScalePixels(std::span<const std::uint8_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint8_t> target);

}  // namespace quelmo

// Backdrops of the window display: they paint the 640 x 480 screen and place the animation.
#pragma once

#include <cstdint>
#include <string_view>

namespace quelmo {

// Paints the whole window-mode screen and stores the window position (top-left corner of the
// 320 x 200 image) in x and y. `name` is the animation's name as opened.
using BackdropPainter = void (*)(std::int16_t& x, std::int16_t& y, std::string_view name);

// The top-left corner of the television's 320 x 200 screen, where PaintTvBackdrop places the
// picture.
inline constexpr int kTvScreenX = 104;
inline constexpr int kTvScreenY = 146;

void PaintPlainBackdrop(std::int16_t& x, std::int16_t& y, std::string_view name);
void PaintTvBackdrop(std::int16_t& x, std::int16_t& y, std::string_view name);

// A bevelled box whose face covers x to x + width and y to y + height.
void DrawBevelBox(int x, int y, int width, int height, bool raised);

// The part of `name` the television's name plate shows: what follows the last "\", ":" or "/",
// up to the first "." after it, at most 8 characters (UTF-8: never part of one). A leading "..."
// that marks a name cut to fit is passed over.
std::string_view TvNamePart(std::string_view name);

}  // namespace quelmo

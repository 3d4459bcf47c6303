// Placeholder until the backdrop work lands.
#include "backdrop/backdrop.h"

namespace quelmo {

BackdropPainter CurrentBackdropPainter = PaintPlainBackdrop;

void PaintPlainBackdrop(std::int16_t& x, std::int16_t& y, std::string_view) {
  x = 170;
  y = 150;
}
void PaintTvBackdrop(std::int16_t& x, std::int16_t& y, std::string_view) {
  x = 104;
  y = 146;
}
void DrawBevelBox(int, int, int, int, bool) {}

}  // namespace quelmo

// The part of a screen that changed since its presenter last looked: drawing adds rectangles,
// and the presenter takes the area (clipped to the screen) and so empties it.
#pragma once

#include <algorithm>

namespace quelmo {

// A rectangle of screen pixels, both edges included; empty while right < left.
struct ScreenRect {
  int left = 0;
  int top = 0;
  int right = -1;
  int bottom = -1;
  bool Empty() const { return right < left || bottom < top; }
  friend bool operator==(const ScreenRect&, const ScreenRect&) = default;
};

class ChangedArea {
 public:
  // Grows the area to cover x1..x2, y1..y2 (x1 <= x2, y1 <= y2; a change of the whole screen
  // is added as the whole screen's rectangle).
  void Add(int x1, int y1, int x2, int y2) {
    if (area_.Empty()) {
      area_ = {x1, y1, x2, y2};
      return;
    }
    area_.left = std::min(area_.left, x1);
    area_.top = std::min(area_.top, y1);
    area_.right = std::max(area_.right, x2);
    area_.bottom = std::max(area_.bottom, y2);
  }
  // The area added since the last take, as added.
  const ScreenRect& Area() const { return area_; }
  // What a presenter of a width x height screen has to redraw: the area added since the last
  // take, inside the screen; empty when nothing was added. Empties the area.
  ScreenRect Take(int width, int height) {
    ScreenRect area = area_;
    area_ = {};
    if (area.Empty()) return area;
    area.left = std::max(area.left, 0);
    area.top = std::max(area.top, 0);
    area.right = std::min(area.right, width - 1);
    area.bottom = std::min(area.bottom, height - 1);
    return area.Empty() ? ScreenRect{} : area;
  }

 private:
  ScreenRect area_;
};

}  // namespace quelmo

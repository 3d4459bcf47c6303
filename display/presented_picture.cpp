/*
 * Turns the screen's palette indices into a host's 32-bit pixels and works out which rectangles of
 * the host's picture are out of date. TakeStale compares the screen's colour registers with the
 * copy last converted, adds the drawn area, and for changed registers adds runs of tiles whose
 * recorded colours include one of them. The host converts those rectangles with Convert or
 * ConvertStretched, which set filled_ so that later takes answer only changes. Tile colour sets
 * are recorded lazily and tagged with a generation of the drawn area.
 */
#include "display/presented_picture.h"

#include <algorithm>
#include <cstring>

namespace quelmo {

namespace {

// Edges are inclusive: {0, 0, 9, 9} and {9, 0, 20, 9} overlap in column 9.
bool Overlap(const ScreenRect& a, const ScreenRect& b) {
  return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

void AddOutside(const ScreenRect& area, const ScreenRect& hole, std::vector<ScreenRect>& out) {
  if (hole.Empty() || !Overlap(area, hole)) {
    out.push_back(area);
    return;
  }
  // Top and bottom bands take the area's full width, so the side pieces span only the rows shared
  // with the hole and no two pieces overlap: area {0, 0, 99, 99} around hole {10, 20, 29, 39}
  // gives {0, 0, 99, 19}, {0, 40, 99, 99}, {0, 20, 9, 39} and {30, 20, 99, 39}.
  if (area.top < hole.top) out.push_back({area.left, area.top, area.right, hole.top - 1});
  if (area.bottom > hole.bottom) {
    out.push_back({area.left, hole.bottom + 1, area.right, area.bottom});
  }
  const int top = std::max(area.top, hole.top);
  const int bottom = std::min(area.bottom, hole.bottom);
  if (area.left < hole.left) out.push_back({area.left, top, hole.left - 1, bottom});
  if (area.right > hole.right) out.push_back({hole.right + 1, top, area.right, bottom});
}

void SplitAtPicture(std::span<const ScreenRect> stale, const ScaledPicture& picture,
                    std::vector<ScreenRect>& screenAreas, std::vector<ScreenRect>& blockAreas) {
  screenAreas.clear();
  blockAreas.clear();
  if (!picture.Known()) {
    screenAreas.assign(stale.begin(), stale.end());
    return;
  }
  const ScreenRect shown = picture.Area();
  const int scale = picture.scale;
  for (const ScreenRect& area : stale) {
    AddOutside(area, shown, screenAreas);
    if (!Overlap(area, shown)) continue;
    // Integer division rounds each edge down to its block, growing the rectangle to whole blocks:
    // with the picture's left at 10 and scale 2, screen columns 13 to 14 give blocks 1 to 2, which
    // ScreenAreaOf turns back into columns 12 to 15.
    blockAreas.push_back({(std::max(area.left, shown.left) - shown.left) / scale,
                          (std::max(area.top, shown.top) - shown.top) / scale,
                          (std::min(area.right, shown.right) - shown.left) / scale,
                          (std::min(area.bottom, shown.bottom) - shown.top) / scale});
  }
}

ScreenRect ScreenAreaOf(const ScaledPicture& picture, const ScreenRect& blocks) {
  const int scale = picture.scale;
  return {picture.left + blocks.left * scale, picture.top + blocks.top * scale,
          picture.left + (blocks.right + 1) * scale - 1,
          picture.top + (blocks.bottom + 1) * scale - 1};
}

ScreenRect BoundsOf(std::span<const ScreenRect> areas) {
  ChangedArea bounds;
  for (const ScreenRect& area : areas) bounds.Add(area.left, area.top, area.right, area.bottom);
  return bounds.Area();
}

StretchAxis::StretchAxis(int size, int shown) {
  size = std::max(size, 0);
  shown = std::max(shown, 0);
  sourceOf_.resize(static_cast<std::size_t>(shown));
  firstShown_.assign(static_cast<std::size_t>(size) + 1, shown);
  if (size == 0 || shown == 0) return;
  // The step is size / shown in 16.16 fixed point, widened to 64 bits so the shift cannot
  // overflow; 200 to 240 gives 54613.
  const std::uint64_t step =
      (std::uint64_t{static_cast<std::uint32_t>(size)} << 16) / static_cast<std::uint32_t>(shown);
  // Each shown pixel takes the source under its middle: for 200 to 240, shown pixels 0 to 5 take
  // sources 0, 1, 2, 2, 3 and 4.
  for (int i = 0; i < shown; ++i) {
    sourceOf_[static_cast<std::size_t>(i)] =
        static_cast<int>((step / 2 + step * static_cast<std::uint64_t>(i)) >> 16);
  }
  // sourceOf_ never decreases, so one pass with i only moving forward finds each first shown
  // pixel: in the example above source 3 gives 4 and source 4 gives 5.
  for (int source = 0, i = 0; source < size; ++source) {
    while (i < shown && sourceOf_[static_cast<std::size_t>(i)] < source) ++i;
    firstShown_[static_cast<std::size_t>(source)] = i;
  }
}

std::span<const ScreenRect> PresentedPicture::TakeStale(Screen& screen) {
  const ScreenRect drawn = screen.changed.Take(screen.width, screen.height);
  stale_.clear();
  // A picture never filled or a new size leaves every tile record, register and pixel out of date:
  // Resize lays the tiles out afresh and every register is converted again.
  if (!filled_ || screen.width != width_ || screen.height != height_) {
    // Every pixel may have a new colour.
    Resize(screen.width, screen.height);
    registers_ = screen.registers;
    for (std::size_t i = 0; i < pixelOf_.size(); ++i)
      pixelOf_[i] = PixelOfRegister(registers_[i], order_);
    if (width_ > 0 && height_ > 0) stale_.push_back({0, 0, width_ - 1, height_ - 1});
    return stale_;
  }
  ColourSet changedColours{};
  bool anyChanged = false;
  // Only registers that differ from the copy last converted are recomputed and marked in
  // changedColours.
  for (std::size_t i = 0; i < registers_.size(); ++i) {
    if (screen.registers[i] == registers_[i]) continue;
    registers_[i] = screen.registers[i];
    pixelOf_[i] = PixelOfRegister(registers_[i], order_);
    changedColours[i / 64] |= std::uint64_t{1} << (i % 64);
    anyChanged = true;
  }
  // The generation moves on only when the drawn rectangle differs from the last one, so tiles
  // recorded against a rectangle drawn every frame stay known; it wraps to 1, never reaching
  // kKnownWhole or kUnknown.
  if (!(drawn == lastDrawn_)) {
    lastDrawn_ = drawn;
    if (++drawnGeneration_ == kKnownWhole) drawnGeneration_ = 1;
  }
  // This runs before MarkTilesUnknown: a tile it records against this drawn area takes the current
  // generation, which MarkTilesUnknown then leaves alone.
  if (anyChanged) AddTilesShowing(screen, changedColours, drawn);
  if (!drawn.Empty()) {
    // Tile runs were already cut around this area by AddOutside, so it joins them without overlap.
    stale_.push_back(drawn);
    // What is drawn is recorded when a colour change asks for it: a picture drawn in the same
    // place every frame is never recorded at all.
    MarkTilesUnknown(drawn);
  }
  return stale_;
}

namespace {

// One row of `width` pixels of the screen, one of every `step`, each as kRepeat host pixels (a
// repeat known when compiled for the window's usual factors); any other repeat when kRepeat is 0.
template <int kRepeat>
void ConvertRow(const std::uint8_t* source, int width, int step, int repeat,
                const std::array<std::uint32_t, 256>& pixelOf, std::uint32_t* row) {
  const int times = kRepeat > 0 ? kRepeat : repeat;
  for (int x = 0; x < width; ++x, source += step) {
    const std::uint32_t pixel = pixelOf[*source];
    for (int i = 0; i < times; ++i) *row++ = pixel;
  }
}

}  // namespace

void PresentedPicture::Convert(const Screen& screen, const ScreenRect& area, void* target,
                               std::ptrdiff_t pitchBytes, int step, int repeat) {
  // width counts the screen pixels taken: columns 0 to 9 with step 2 give 5, and rowBytes then
  // holds 5 x repeat host pixels.
  const int width = (area.right - area.left) / step + 1;
  const auto rowBytes = static_cast<std::size_t>(width) * repeat * sizeof(std::uint32_t);
  auto* out = static_cast<std::uint8_t*>(target);
  for (int y = area.top; y <= area.bottom; y += step) {
    const std::uint8_t* source =
        screen.pixels.data() + static_cast<std::size_t>(y) * screen.width + area.left;
    auto* row = reinterpret_cast<std::uint32_t*>(out);
    // A screen with true-colour pixels goes through ConvertMixedRow, which looks at each pixel's
    // true colour before its register.
    if (!screen.direct.empty()) {
      ConvertMixedRow(screen, area.left, y, width, step, repeat, row);
    } else {
      switch (repeat) {
        case 1:
          if (step == 1) {
            for (int x = 0; x < width; ++x) row[x] = pixelOf_[source[x]];
          } else {
            ConvertRow<1>(source, width, step, 1, pixelOf_, row);
          }
          break;
        case 2:
          ConvertRow<2>(source, width, step, 2, pixelOf_, row);
          break;
        default:
          ConvertRow<0>(source, width, step, repeat, pixelOf_, row);
          break;
      }
    }
    // The other rows of the band repeat the first.
    for (int copy = 1; copy < repeat; ++copy) std::memcpy(out + copy * pitchBytes, out, rowBytes);
    out += repeat * pitchBytes;
  }
  filled_ = true;
}

void PresentedPicture::ConvertStretched(const Screen& screen, const ScreenRect& shownArea,
                                        const StretchAxis& columns, const StretchAxis& rows,
                                        void* target, std::ptrdiff_t pitchBytes) {
  const int width = shownArea.right - shownArea.left + 1;
  const auto rowBytes = static_cast<std::size_t>(width) * sizeof(std::uint32_t);
  // Offset by the area's left, so sourceOf[x] is the source column of the area's x-th shown pixel.
  const int* sourceOf = columns.Sources() + shownArea.left;
  auto* out = static_cast<std::uint8_t*>(target);
  int previousRow = -1;
  for (int y = shownArea.top; y <= shownArea.bottom; ++y, out += pitchBytes) {
    const int sourceRow = rows.SourceOf(y);
    // previousRow starts at -1, so the first row is always converted and the copy only ever reads
    // a row written in this call.
    if (sourceRow == previousRow) {
      // A row shown again repeats the one above.
      std::memcpy(out, out - pitchBytes, rowBytes);
      continue;
    }
    previousRow = sourceRow;
    const std::size_t first = static_cast<std::size_t>(sourceRow) * screen.width;
    const std::uint8_t* indices = screen.pixels.data() + first;
    auto* row = reinterpret_cast<std::uint32_t*>(out);
    if (screen.direct.empty()) {
      for (int x = 0; x < width; ++x) row[x] = pixelOf_[indices[sourceOf[x]]];
    } else {
      const std::uint32_t* direct = screen.direct.data() + first;
      for (int x = 0; x < width; ++x) {
        const std::uint32_t pixel = direct[sourceOf[x]];
        // A true-colour word of 0 marks a pixel without one, which takes its register's colour
        // instead.
        row[x] = pixel != 0 ? PixelOfDirect(pixel, order_) : pixelOf_[indices[sourceOf[x]]];
      }
    }
  }
  filled_ = true;
}

void PresentedPicture::ConvertMixedRow(const Screen& screen, int x, int y, int count, int step,
                                       int repeat, std::uint32_t* row) const {
  const std::size_t first = static_cast<std::size_t>(y) * screen.width + x;
  const std::uint8_t* indices = screen.pixels.data() + first;
  const std::uint32_t* direct = screen.direct.data() + first;
  for (int i = 0; i < count * step; i += step) {
    const std::uint32_t pixel =
        direct[i] != 0 ? PixelOfDirect(direct[i], order_) : pixelOf_[indices[i]];
    for (int copy = 0; copy < repeat; ++copy) *row++ = pixel;
  }
}

void PresentedPicture::CutTilesAt(const ScreenRect& area) {
  // Every empty rectangle becomes ScreenRect{}, so repeated empty areas compare equal and cause no
  // new layout.
  const ScreenRect cut = area.Empty() ? ScreenRect{} : area;
  if (cut == cut_) return;
  cut_ = cut;
  if (width_ > 0 && height_ > 0) LayOutTiles();
}

void PresentedPicture::Resize(int width, int height) {
  width_ = std::max(width, 0);
  height_ = std::max(height, 0);
  LayOutTiles();
}

void PresentedPicture::CutSide(int length, int step, int from, int to, std::vector<int>& starts,
                               std::vector<int>& tileOf) {
  starts.clear();
  // Length 100, step 32 and a cut from 40 to 59 give starts 0, 32, 40, 60, 64, 96 and the closing
  // 100: six tiles.
  for (int start = 0; start < length; start += step) starts.push_back(start);
  for (const int edge : {from, to + 1}) {
    // Edges at 0 or at length add nothing; with no cut, from 0 and to -1 give edge 0 only.
    if (edge > 0 && edge < length) starts.push_back(edge);
  }
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  starts.push_back(length);
  tileOf.resize(static_cast<std::size_t>(length));
  for (std::size_t tile = 0; tile + 1 < starts.size(); ++tile) {
    std::fill(tileOf.begin() + starts[tile], tileOf.begin() + starts[tile + 1],
              static_cast<int>(tile));
  }
}

void PresentedPicture::LayOutTiles() {
  const bool cut = !cut_.Empty();
  CutSide(width_, kTileWidth, cut ? cut_.left : 0, cut ? cut_.right : -1, columnStarts_, columnOf_);
  CutSide(height_, kTileHeight, cut ? cut_.top : 0, cut ? cut_.bottom : -1, rowStarts_, rowOf_);
  tileColumns_ = static_cast<int>(columnStarts_.size()) - 1;
  tileRows_ = static_cast<int>(rowStarts_.size()) - 1;
  const auto tiles = static_cast<std::size_t>(tileColumns_) * static_cast<std::size_t>(tileRows_);
  // Laying out again forgets every tile's colours, so each is recorded anew when a colour change
  // asks for it.
  tileColours_.assign(tiles, ColourSet{});
  tileKnown_.assign(tiles, kUnknown);
  // The most a take can answer: the drawn area, then in each row of tiles runs of tiles apart
  // from each other, each cut around the drawn area into at most four pieces.
  stale_.reserve(1 + static_cast<std::size_t>(tileRows_) * ((tileColumns_ + 1) / 2) * 4);
}

ScreenRect PresentedPicture::TileRect(int column, int row) const {
  return {columnStarts_[column], rowStarts_[row], columnStarts_[column + 1] - 1,
          rowStarts_[row + 1] - 1};
}

void PresentedPicture::AddTilesShowing(const Screen& screen, const ColourSet& colours,
                                       const ScreenRect& drawn) {
  // The tiles wholly inside the drawn area (converted with it anyway): rows firstInside to
  // lastInside, columns leftInside to rightInside.
  int firstInside = 0;
  int lastInside = -1;
  int leftInside = 0;
  int rightInside = -1;
  if (!drawn.Empty()) {
    // A tile the drawn area starts or ends within is not inside it.
    const auto inside = [](const std::vector<int>& starts, const std::vector<int>& tileOf, int from,
                           int to, int& first, int& last) {
      // first moves past a tile the area starts within, last back from one it ends within: row
      // starts 0, 8, 16, 24 and rows 5 to 20 leave only tile row 1 inside; first above last means
      // none.
      first = tileOf[static_cast<std::size_t>(from)];
      if (starts[static_cast<std::size_t>(first)] < from) ++first;
      last = tileOf[static_cast<std::size_t>(to)];
      if (starts[static_cast<std::size_t>(last) + 1] - 1 > to) --last;
    };
    inside(rowStarts_, rowOf_, drawn.top, drawn.bottom, firstInside, lastInside);
    inside(columnStarts_, columnOf_, drawn.left, drawn.right, leftInside, rightInside);
  }
  for (int row = 0; row < tileRows_; ++row) {
    const std::size_t first = static_cast<std::size_t>(row) * tileColumns_;
    const bool rowInside = !drawn.Empty() && row >= firstInside && row <= lastInside;
    const auto shows = [&](int column) {
      if (rowInside && column >= leftInside && column <= rightInside) return false;
      const std::size_t index = first + column;
      std::uint32_t& known = tileKnown_[index];
      // A tile is recorded again when unknown or recorded against another drawn rectangle.
      if (known != kKnownWhole && known != drawnGeneration_) {
        // Outside the drawn area the screen still holds what the host shows; the drawn part is
        // converted anyway.
        const ScreenRect tile = TileRect(column, row);
        tileColours_[index] = ColoursOutside(screen, tile, drawn);
        // A tile the drawn area misses is known for good; one it touches stays known only while
        // the same rectangle is drawn.
        known = drawn.Empty() || !Overlap(tile, drawn) ? kKnownWhole : drawnGeneration_;
      }
      const ColourSet& used = tileColours_[index];
      return ((used[0] & colours[0]) | (used[1] & colours[1]) | (used[2] & colours[2]) |
              (used[3] & colours[3])) != 0;
    };
    // A run of neighbouring tiles is converted as one rectangle.
    int runStart = -1;
    for (int column = 0; column <= tileColumns_; ++column) {
      const bool shown = column < tileColumns_ && shows(column);
      if (shown && runStart < 0) runStart = column;
      if (shown || runStart < 0) continue;
      ScreenRect run = TileRect(runStart, row);
      run.right = TileRect(column - 1, row).right;
      // Cut around drawn, the run does not overlap the drawn area TakeStale adds to stale_.
      AddOutside(run, drawn, stale_);
      runStart = -1;
    }
  }
}

void PresentedPicture::MarkTilesUnknown(const ScreenRect& area) {
  // The area's edges index rowOf_ and columnOf_ directly; TakeStale calls this only for a
  // non-empty drawn area.
  const int lastRow = rowOf_[static_cast<std::size_t>(area.bottom)];
  const int lastColumn = columnOf_[static_cast<std::size_t>(area.right)];
  for (int row = rowOf_[static_cast<std::size_t>(area.top)]; row <= lastRow; ++row) {
    std::uint32_t* known = &tileKnown_[static_cast<std::size_t>(row) * tileColumns_];
    for (int column = columnOf_[static_cast<std::size_t>(area.left)]; column <= lastColumn;
         ++column) {
      // What a tile shows outside this same drawn area is as it was.
      if (known[column] != drawnGeneration_) known[column] = kUnknown;
    }
  }
}

PresentedPicture::ColourSet PresentedPicture::ColoursOutside(const Screen& screen,
                                                             const ScreenRect& tile,
                                                             const ScreenRect& drawn) {
  // One store a pixel into a table of the colours seen, folded into bits afterwards: far cheaper
  // than setting each pixel's bit, whose word the next pixel waits for.
  std::array<std::uint8_t, 256> seen{};
  const auto see = [&](const std::uint8_t* row, int from, int to) {
    for (int x = from; x <= to; ++x) seen[row[x]] = 1;
  };
  for (int y = tile.top; y <= tile.bottom; ++y) {
    const std::uint8_t* row = screen.pixels.data() + static_cast<std::size_t>(y) * screen.width;
    // Rows the drawn area does not cross are seen whole; on others only the parts left and right
    // of it, and an empty part leaves its loop at once.
    if (drawn.Empty() || y < drawn.top || y > drawn.bottom) {
      see(row, tile.left, tile.right);
    } else {
      see(row, tile.left, std::min(tile.right, drawn.left - 1));
      see(row, std::max(tile.left, drawn.right + 1), tile.right);
    }
  }
  // Eight colours at a time, as a tile shows few colours.
  ColourSet used{};
  for (std::size_t first = 0; first < seen.size(); first += 8) {
    std::uint64_t eight = 0;
    std::memcpy(&eight, seen.data() + first, sizeof(eight));
    if (eight == 0) continue;
    for (std::size_t colour = first; colour < first + 8; ++colour) {
      // Each flag is 0 or 1, so the shift sets just that colour's bit.
      used[colour / 64] |= std::uint64_t{seen[colour]} << (colour % 64);
    }
  }
  return used;
}

}  // namespace quelmo

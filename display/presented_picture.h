// What a host shows of the in-memory screen: the screen's palette indices as 32-bit pixels, and
// what of them is out of date. Every host presents through one of these, so the rule of what to
// convert again is written once: the area drawn since the last conversion, the pixels of colour
// registers that changed since then, or everything once the size or the host's own picture
// changed.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "display/changed_area.h"
#include "display/graphics.h"
#include "runtime/colour_types.h"

namespace quelmo {

// How a host's pixel is laid out in its 32-bit word (alpha always 255).
enum class PixelOrder {
  kArgbWord,   // 0xAARRGGBB: an SDL surface of ARGB8888 or RGB888
  kRgbaBytes,  // bytes R, G, B, A in (little-endian) memory: a canvas's ImageData
};

// A colour register (6-bit components) as a host's pixel.
constexpr std::uint32_t PixelOfRegister(const Rgb& colour, PixelOrder order) {
  const Rgb8 wide = ExpandSixBit(colour);
  const std::uint32_t first = order == PixelOrder::kArgbWord ? wide.red : wide.blue;
  const std::uint32_t last = order == PixelOrder::kArgbWord ? wide.blue : wide.red;
  return 0xFF000000u | first << 16 | std::uint32_t{wide.green} << 8 | last;
}

// A true-colour pixel of the screen (DirectPixel) as a host's pixel: the screen's word is already
// in 0xAARRGGBB order, with an opaque alpha.
constexpr std::uint32_t PixelOfDirect(std::uint32_t direct, PixelOrder order) {
  if (order == PixelOrder::kArgbWord) return direct;
  return (direct & 0xFF00FF00u) | (direct >> 16 & 0xFFu) | (direct & 0xFFu) << 16;
}

// The smallest rectangle holding all of `areas` (empty when there are none).
ScreenRect BoundsOf(std::span<const ScreenRect> areas);
// Adds the parts of `area` outside `hole` to `out`, as at most four rectangles.
void AddOutside(const ScreenRect& area, const ScreenRect& hole, std::vector<ScreenRect>& out);

// Sorts what is to be converted of a screen showing `picture` (a picture at a whole factor, see
// Screen::scaled; none when not known) into the areas outside it, in screen pixels, and those
// inside it, in the picture's own blocks from its top left (grown to whole blocks). A host that
// scales the picture itself converts one pixel a block there. Both lists are cleared first.
void SplitAtPicture(std::span<const ScreenRect> stale, const ScaledPicture& picture,
                    std::vector<ScreenRect>& screenAreas, std::vector<ScreenRect>& blockAreas);
// The screen pixels of `blocks` of `picture`.
ScreenRect ScreenAreaOf(const ScaledPicture& picture, const ScreenRect& blocks);

// A nearest-neighbour stretch of `size` pixels to `shown` pixels along one axis: the pixel each
// shown pixel takes, from the middle of each step in 16.16 fixed point, as SDL's own stretch
// works it out, so that a host stretching a picture itself shows what SDL would have.
class StretchAxis {
 public:
  StretchAxis() = default;
  StretchAxis(int size, int shown);
  // The source pixel of shown pixel `shown`.
  int SourceOf(int shown) const { return sourceOf_[static_cast<std::size_t>(shown)]; }
  const int* Sources() const { return sourceOf_.data(); }
  // The first shown pixel that takes source pixel `source` or one after it (`size` allowed).
  int FirstShownOf(int source) const { return firstShown_[static_cast<std::size_t>(source)]; }

 private:
  std::vector<int> sourceOf_;
  std::vector<int> firstShown_;
};

class PresentedPicture {
 public:
  // The picture keeps, for each tile of the screen, which colours its pixels use, so that a
  // colour register change converts only the tiles that show the colour. Tiles are wide and
  // flat: rows are contiguous in memory, and a frame's drawing is usually a wide rectangle.
  static constexpr int kTileWidth = 32;
  static constexpr int kTileHeight = 8;

  explicit PresentedPicture(PixelOrder order) : order_(order) {}

  // Tiles are also cut at the edges of `area` (none when empty), so that none shows both what is
  // inside it and what is outside: a host that presents the area apart then has the rest
  // converted only where that changed. Tiles cut anew are recorded again when asked for.
  void CutTilesAt(const ScreenRect& area);
  // True when the screen holds something the host's picture does not show yet.
  bool Behind(const Screen& screen) const {
    return !filled_ || screen.changeCount != presentedChange_;
  }
  // Takes the screen's changed area and answers what of the host's picture must be converted
  // again, as disjoint rectangles: the area drawn since the last conversion, and outside it the
  // tiles that use a colour whose register changed since then; the whole screen when nothing
  // was converted since the picture was lost or the screen's size changed. Empty when no pixel
  // has to change. The answer lasts until the next take.
  std::span<const ScreenRect> TakeStale(Screen& screen);
  // Converts `area` (inside the screen) into host pixels at `target`, which holds the area's top
  // left pixel, rows `pitchBytes` apart, scaling on the way: one pixel of each step x step block
  // from the area's top left (a picture the screen shows at that factor) becomes repeat x repeat
  // host pixels: each pixel's true colour where it has one, else its colour register. The area's
  // width and height are whole numbers of steps; target takes width / step * repeat pixels by
  // height / step * repeat rows.
  void Convert(const Screen& screen, const ScreenRect& area, void* target,
               std::ptrdiff_t pitchBytes, int step = 1, int repeat = 1);
  // Converts `shownArea` of the screen stretched by `columns` and `rows` (host pixels of the
  // whole stretched screen) into host pixels at `target`, which holds the area's top left pixel,
  // rows `pitchBytes` apart.
  void ConvertStretched(const Screen& screen, const ScreenRect& shownArea,
                        const StretchAxis& columns, const StretchAxis& rows, void* target,
                        std::ptrdiff_t pitchBytes);
  // The host's picture shows the screen as it stands now.
  void MarkPresented(const Screen& screen) { presentedChange_ = screen.changeCount; }
  // The host's picture is gone (window closed, conversion failed): the next take is everything.
  void Lose() { filled_ = false; }

 private:
  // 256 bits: colour i is bit i % 64 of word i / 64.
  using ColourSet = std::array<std::uint64_t, 4>;

  void Resize(int width, int height);
  // Lays the tiles out over the screen: every kTileWidth x kTileHeight pixels, and at cut_'s
  // edges.
  void LayOutTiles();
  // The tiles' starts along one side of `length` pixels, every `step`, and at `from` and `to` + 1
  // inside it (a last start of `length` closes the last tile); `tileOf` gets each pixel's tile.
  static void CutSide(int length, int step, int from, int to, std::vector<int>& starts,
                      std::vector<int>& tileOf);
  // One row of `count` pixels from (x, y) of a screen with true-colour pixels, one of every
  // `step`, each `repeat` times.
  void ConvertMixedRow(const Screen& screen, int x, int y, int count, int step, int repeat,
                       std::uint32_t* row) const;
  ScreenRect TileRect(int column, int row) const;
  // Adds the tiles that show any of `colours`, outside `drawn`, to stale_.
  void AddTilesShowing(const Screen& screen, const ColourSet& colours, const ScreenRect& drawn);
  // The colours of the tiles `area` touches are to be recorded again before they are asked for.
  void MarkTilesUnknown(const ScreenRect& area);
  // The colours of the pixels of `tile` outside `drawn`.
  static ColourSet ColoursOutside(const Screen& screen, const ScreenRect& tile,
                                  const ScreenRect& drawn);

  PixelOrder order_;
  // The host's picture holds converted pixels of a width_ x height_ screen, converted with
  // registers_ through pixelOf_.
  bool filled_ = false;
  std::uint64_t presentedChange_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::array<Rgb, 256> registers_{};
  std::array<std::uint32_t, 256> pixelOf_{};
  // The colours each tile of the host's picture shows (row after row of tiles), where known: a
  // tile drawn in since its colours were recorded is recorded again when a colour changes. A
  // tile the drawn area covers in part is recorded outside it, and stays known while the same
  // area is drawn (drawnGeneration_ numbers the drawn areas as they change).
  static constexpr std::uint32_t kUnknown = 0;
  static constexpr std::uint32_t kKnownWhole = 0xFFFFFFFFu;
  ScreenRect cut_;
  int tileColumns_ = 0;
  int tileRows_ = 0;
  // Where each column and row of tiles starts (and one past the last), and each pixel's column
  // and row.
  std::vector<int> columnStarts_;
  std::vector<int> rowStarts_;
  std::vector<int> columnOf_;
  std::vector<int> rowOf_;
  std::vector<ColourSet> tileColours_;
  std::vector<std::uint32_t> tileKnown_;  // kUnknown, kKnownWhole or a drawnGeneration_
  ScreenRect lastDrawn_;
  std::uint32_t drawnGeneration_ = 1;
  std::vector<ScreenRect> stale_;
};

}  // namespace quelmo

#include "render/gif_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "runtime/colour_types.h"
#include "runtime/files.h"

namespace quelmo {
namespace {

constexpr int kLargestSide = 65535;  // GIF sizes and positions are 16-bit
constexpr int kLongestDelay = 65535;

// Images smaller than this are stored with transparency without comparing the two ways.
constexpr std::size_t kSmallestComparedImage = 256;

// The first `count` colours of `palette`.
void CopyColours(std::vector<Rgb8>& colours, const Rgb8Table& palette, int count) {
  colours.assign(palette.begin(), palette.begin() + count);
}

}  // namespace

AnimatedGifWriter::Rect AnimatedGifWriter::Rect::Union(const Rect& a, const Rect& b) {
  if (a.width == 0) return b;
  if (b.width == 0) return a;
  const int left = std::min(a.left, b.left);
  const int top = std::min(a.top, b.top);
  const int right = std::max(a.left + a.width, b.left + b.width);
  const int bottom = std::max(a.top + a.height, b.top + b.height);
  return {left, top, right - left, bottom - top};
}

AnimatedGifWriter::AnimatedGifWriter() : file_(std::make_unique<ReplacingFile>()) {}

AnimatedGifWriter::~AnimatedGifWriter() {
  // A GIF that was not finished is not left behind.
  Discard();
}

bool AnimatedGifWriter::Fail(const std::string& message) {
  if (!failed_) error_ = message;
  failed_ = true;
  return false;
}

bool AnimatedGifWriter::Open(const std::string& path, int keyColour, int colourCount) {
  if (open_) return Fail("a GIF is already open");
  path_ = path;
  // Colour tables hold a power of two entries, 2 at least.
  tableSize_ = 2;
  while (tableSize_ < std::min(std::max(colourCount, keyColour + 1), 256)) tableSize_ *= 2;
  keyColour_ = keyColour >= 0 && keyColour < 256 ? keyColour : -1;
  firstPixels_.clear();
  error_.clear();
  failed_ = false;
  imagesWritten_ = 0;
  screenWidth_ = screenHeight_ = headerWidth_ = headerHeight_ = 0;
  pending_ = false;
  compressedWidth_ = 0;
  // Written beside the target and renamed into place when complete.
  if (!file_->Create(path)) return Fail(file_->Error());
  descriptor_ = file_->Descriptor();
  bytes_.clear();
  open_ = true;
  return true;
}

bool AnimatedGifWriter::Flush() {
  const bool written = WriteAll(descriptor_, bytes_.data(), bytes_.size());
  bytes_.clear();
  return written || Fail("cannot write " + path_ + ": " + std::strerror(errno));
}

bool AnimatedGifWriter::WriteHeader(int width, int height, const Rgb8Table& palette) {
  // The first frame's colours serve every image that shows the same. The animation loops for
  // ever.
  CopyColours(ownColours_, palette, tableSize_);
  AppendGifHeader(bytes_, width, height, ownColours_);
  AppendGifLoop(bytes_);
  globalPalette_ = palette;
  headerWidth_ = width;
  headerHeight_ = height;
  return Flush();
}

void AnimatedGifWriter::CompareColours(const Rgb8Table& palette) {
  anyColourChanged_ = false;
  for (int i = 0; i < 256; ++i) {
    colourChanged_[i] = !(palette[i] == canvasPalette_[i]);
    anyColourChanged_ = anyColourChanged_ || colourChanged_[i];
  }
  // The key colour is never seen, whatever colour it has.
  if (keyColour_ >= 0 && colourChanged_[keyColour_]) {
    colourChanged_[keyColour_] = false;
    anyColourChanged_ =
        std::find(colourChanged_.begin(), colourChanged_.end(), true) != colourChanged_.end();
  }
}

// A pixel changed when its index changed or its colour did; compared both ways, composing the
// stored images gives back every frame's indices as well as its colours.
AnimatedGifWriter::Rect AnimatedGifWriter::ChangedRect(std::span<const std::uint8_t> pixels) const {
  int left = canvasWidth_, right = -1, top = canvasHeight_, bottom = -1;
  const auto width = static_cast<std::size_t>(canvasWidth_);
  for (int y = 0; y < canvasHeight_; ++y) {
    const std::uint8_t* before = Canvas().data() + y * width;
    const std::uint8_t* after = pixels.data() + y * width;
    if (!anyColourChanged_ && std::memcmp(before, after, width) == 0) continue;
    auto changed = [&](int x) { return before[x] != after[x] || colourChanged_[before[x]]; };
    int first = 0;
    while (first < canvasWidth_ && !changed(first)) ++first;
    if (first == canvasWidth_) continue;
    int last = canvasWidth_ - 1;
    while (!changed(last)) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

AnimatedGifWriter::Rect AnimatedGifWriter::UncoveredRect(
    std::span<const std::uint8_t> pixels) const {
  Rect found;
  if (keyColour_ < 0) return found;
  const auto key = static_cast<std::uint8_t>(keyColour_);
  const auto width = static_cast<std::size_t>(canvasWidth_);
  for (int y = 0; y < canvasHeight_; ++y) {
    const std::uint8_t* before = Canvas().data() + y * width;
    const std::uint8_t* after = pixels.data() + y * width;
    for (int x = 0; x < canvasWidth_; ++x)
      if (after[x] == key && before[x] != key) found = Rect::Union(found, {x, y, 1, 1});
  }
  return found;
}

void AnimatedGifWriter::BuildImage(ImageWork& work, const std::vector<std::uint8_t>& previous,
                                   const std::vector<std::uint8_t>& pixels, const Rect& rect,
                                   int width, bool overCanvas, const Rect& cleared,
                                   const std::array<bool, 256>& colourChanged,
                                   bool anyColourChanged) {
  const auto stride = static_cast<std::size_t>(width);
  const std::size_t size = static_cast<std::size_t>(rect.width) * rect.height;
  // The image as the frame has it; the key colour, where there is one, is transparent.
  work.image.resize(size);
  std::uint8_t* out = work.image.data();
  for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width)
    std::copy_n(pixels.data() + y * stride + rect.left, rect.width, out);
  work.transparent = keyColour_ >= 0 ? keyColour_ : kGifNoTransparent;
  if (!overCanvas) return;

  // Or with the pixels that stay as they are transparent: long runs of one code often compress
  // better than the picture underneath. Without a key colour any index that no changed pixel
  // uses can serve. Pixels in the area cleared before this image are drawn as they are.
  // Row by row: `changed` marks the pixels of a row of the rectangle that must be drawn.
  std::vector<std::uint8_t>& changed = work.changedRow;
  changed.resize(static_cast<std::size_t>(rect.width));
  auto markRow = [&](int y) {
    const std::uint8_t* before = previous.data() + static_cast<std::size_t>(y) * stride + rect.left;
    const std::uint8_t* after = pixels.data() + static_cast<std::size_t>(y) * stride + rect.left;
    for (int x = 0; x < rect.width; ++x)
      changed[x] = static_cast<std::uint8_t>(before[x] != after[x]);
    if (anyColourChanged) {
      for (int x = 0; x < rect.width; ++x)
        changed[x] = static_cast<std::uint8_t>(changed[x] | colourChanged[before[x]]);
    }
    if (cleared.width > 0 && y >= cleared.top && y < cleared.top + cleared.height) {
      const int from = std::max(cleared.left, rect.left) - rect.left;
      const int to = std::min(cleared.left + cleared.width, rect.left + rect.width) - rect.left;
      for (int x = from; x < to; ++x) changed[x] = 1;
    }
    return after;
  };
  int transparent = keyColour_;
  if (transparent < 0) {
    std::array<bool, 256> used{};
    for (int y = rect.top; y < rect.top + rect.height; ++y) {
      const std::uint8_t* after = markRow(y);
      for (int x = 0; x < rect.width; ++x)
        if (changed[x] != 0) used[after[x]] = true;
    }
    const auto unused = std::find(used.begin(), used.begin() + tableSize_, false);
    if (unused == used.begin() + tableSize_) return;
    transparent = static_cast<int>(unused - used.begin());
  }
  work.opaque.resize(size);
  out = work.opaque.data();
  std::size_t unchanged = 0;
  const auto key = static_cast<std::uint8_t>(transparent);
  for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width) {
    const std::uint8_t* after = markRow(y);
    for (int x = 0; x < rect.width; ++x) {
      unchanged += changed[x] ^ 1u;
      out[x] = changed[x] != 0 ? after[x] : key;
    }
  }
  if (unchanged == 0) return;
  if (size >= kSmallestComparedImage) {
    Compare(work, rect, transparent);
    return;
  }
  work.image.swap(work.opaque);
  work.transparent = transparent;
}

void AnimatedGifWriter::StartBuilding(ImageWork& work, const std::vector<std::uint8_t>& before,
                                      const std::vector<std::uint8_t>& after, const Rect& rect,
                                      int width, bool overCanvas, const Rect& cleared) {
  work.comparing = false;
  const auto policy = threads_ > 1 ? std::launch::async : std::launch::deferred;
  // What the next frame's comparison changes is copied; the canvases stay as they are until
  // the image is settled.
  work.done = std::async(policy, [this, &work, &before, &after, rect, width, overCanvas, cleared,
                                  colourChanged = colourChanged_, any = anyColourChanged_] {
    BuildImage(work, before, after, rect, width, overCanvas, cleared, colourChanged, any);
  });
  work.building = true;
}

void AnimatedGifWriter::Compare(ImageWork& work, const Rect& rect, int transparent) {
  work.comparing = true;
  work.rect = rect;
  work.comparedTransparent = transparent;
  const int bits = GifColourBits(tableSize_);
  auto compress = [rect, bits](Trial& trial, const std::vector<std::uint8_t>& image) {
    trial.bytes.clear();
    trial.encoder.Encode(trial.bytes, rect.width, rect.height, image.data(),
                         static_cast<std::size_t>(rect.width), bits);
  };
  auto other = std::async(threads_ > 1 ? std::launch::async : std::launch::deferred, compress,
                          std::ref(work.keyed), std::cref(work.opaque));
  compress(work.asIs, work.image);
  other.get();
}

void AnimatedGifWriter::SettleImage(ImageWork& work) {
  if (!work.building) return;
  work.building = false;
  work.done.get();
  if (!work.comparing) return;
  work.comparing = false;
  Trial* chosen = &work.asIs;
  if (work.keyed.bytes.size() < work.asIs.bytes.size()) {
    work.image.swap(work.opaque);
    work.transparent = work.comparedTransparent;
    chosen = &work.keyed;
  }
  // Written as it is, the image needs no compressing again.
  compressed_.swap(chosen->bytes);
  compressedPixels_ = work.image;
  compressedBits_ = GifColourBits(tableSize_);
  compressedWidth_ = work.rect.width;
  compressedHeight_ = work.rect.height;
}

void AnimatedGifWriter::WaitForImages() {
  for (ImageWork& work : works_) {
    if (!work.building) continue;
    work.building = false;
    work.done.wait();
  }
}

std::int64_t GifDelayRounding::Next(std::int64_t delayMs) {
  trueMs_ += std::max<std::int64_t>(delayMs, 0);
  const std::int64_t hundredths =
      std::max((trueMs_ + 5) / 10 - storedHundredths_, kShortestHundredths);
  storedHundredths_ += hundredths;
  return hundredths;
}

bool AnimatedGifWriter::AddFrame(int width, int height, std::span<const std::uint8_t> pixels,
                                 const PaletteTable& palette, std::int64_t delayMs) {
  return AddFrame(width, height, pixels, ExpandSixBit(palette), delayMs);
}

bool AnimatedGifWriter::AddFrame(int width, int height, std::span<const std::uint8_t> pixels,
                                 const Rgb8Table& palette, std::int64_t delayMs) {
  if (!open_) return Fail("no GIF is open");
  if (failed_) return false;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return Fail("frame size " + std::to_string(width) + " x " + std::to_string(height) +
                " does not fit a GIF");
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels.size() < count) return Fail("frame has fewer pixels than its size");
  if (tableSize_ < 256 &&
      std::any_of(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count),
                  [this](std::uint8_t index) { return index >= tableSize_; }))
    return Fail("frame uses a colour beyond the " + std::to_string(tableSize_) + " announced");
  delayMs = std::max<std::int64_t>(delayMs, 0);

  Rect rect{0, 0, width, height};
  Rect cleared;
  const bool overCanvas = pending_ && width == canvasWidth_ && height == canvasHeight_;
  if (overCanvas) {
    CompareColours(palette);
    rect = ChangedRect(pixels);
    if (rect.width == 0) {
      pendingDelayMs_ += delayMs;
      return true;
    }
    // The key colour over a pixel of another index cannot be drawn: that area of the frame
    // before is cleared away, and this image draws all of it again.
    const Rect uncovered = UncoveredRect(pixels);
    if (uncovered.width > 0) {
      cleared = Rect::Union(pendingRect_, uncovered);
      rect = Rect::Union(rect, cleared);
    }
  }
  // This frame's image is made while the held-back frame is written (its image may still be
  // in the making, from the frame before it: this frame goes to the third canvas).
  const int nextAt = 3 - canvasAt_ - previousAt_;
  canvases_[nextAt].assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
  const int nextWork = pending_ ? 1 - pendingWork_ : pendingWork_;
  StartBuilding(works_[nextWork], Canvas(), canvases_[nextAt], rect, width, overCanvas, cleared);
  if (pending_ && !WritePending(width, height, cleared)) return false;
  if (headerWidth_ == 0 && !WriteHeader(width, height, palette)) return false;
  if (keyColour_ >= 0 && firstPixels_.empty())
    firstPixels_.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
  previousAt_ = canvasAt_;
  canvasAt_ = nextAt;
  pendingWork_ = nextWork;

  canvasWidth_ = width;
  canvasHeight_ = height;
  canvasPalette_ = palette;
  pendingRect_ = rect;
  pendingDelayMs_ = delayMs;
  pending_ = true;
  screenWidth_ = std::max(screenWidth_, width);
  screenHeight_ = std::max(screenHeight_, height);
  return true;
}

bool AnimatedGifWriter::WritePending(int nextWidth, int nextHeight, Rect clear) {
  ImageWork& work = works_[pendingWork_];
  SettleImage(work);
  // Before a smaller frame, clear this one away so that no part of it stays around the next.
  const bool nextCovers = nextWidth >= canvasWidth_ && nextHeight >= canvasHeight_;
  if (!nextCovers) clear = {0, 0, canvasWidth_, canvasHeight_};
  const GifDisposal disposal = clear.width > 0 ? GifDisposal::Background : GifDisposal::Keep;
  // A viewer clears only the rectangle of the image that says so, so the image that clears is
  // the area to clear (which holds the held-back image's).
  const bool pendingIsWhole = pendingRect_.left == clear.left && pendingRect_.top == clear.top &&
                              pendingRect_.width == clear.width &&
                              pendingRect_.height == clear.height;
  const int canvasTransparent = keyColour_ >= 0 ? keyColour_ : kGifNoTransparent;
  // A stay longer than one GIF delay can hold goes on in images that repeat one pixel; each
  // takes at least 2 hundredths, and the last one clears the frame away when it has to.
  std::int64_t hundredths = rounding_.Next(pendingDelayMs_);
  bool first = true;
  while (hundredths > 0) {
    std::int64_t step = std::min<std::int64_t>(hundredths, kLongestDelay);
    if (hundredths - step == 1) --step;
    hundredths -= step;
    const bool last = hundredths == 0;
    const bool clears = last && disposal == GifDisposal::Background;
    const GifDisposal imageDisposal = last ? disposal : GifDisposal::Keep;
    bool written = false;
    if (first && (!clears || pendingIsWhole)) {
      written = WriteImage(pendingRect_, work.image.data(), pendingRect_.width, work.transparent,
                           imageDisposal, static_cast<int>(step));
    } else {
      const Rect rect = clears ? clear : Rect{pendingRect_.left, pendingRect_.top, 1, 1};
      written = WriteImage(
          rect, Canvas().data() + static_cast<std::size_t>(rect.top) * canvasWidth_ + rect.left,
          canvasWidth_, canvasTransparent, imageDisposal, static_cast<int>(step));
    }
    if (!written) return false;
    first = false;
  }
  pending_ = false;
  return true;
}

bool AnimatedGifWriter::WriteImage(const Rect& rect, const std::uint8_t* pixels, std::size_t stride,
                                   int transparent, GifDisposal disposal, int delayHundredths) {
  // A table of its own only when its colours are not the first frame's. Such a table holds just
  // the colours the image draws, renumbered in order (the transparent index last), so that it
  // and the codes that point into it are as small as they can be; what is shown is the same.
  std::span<const Rgb8> colours;
  std::array<int, 256> renumbered;
  renumbered.fill(-1);
  bool renumber = false;
  if (!(canvasPalette_ == globalPalette_)) {
    int drawn = 0;
    std::array<bool, 256> used{};
    for (int y = 0; y < rect.height; ++y)
      for (int x = 0; x < rect.width; ++x) used[pixels[y * stride + x]] = true;
    bool asFirst = true;  // every colour it draws is the first frame's too
    for (int i = 0; i < 256; ++i) {
      if (!used[i] || i == transparent) continue;
      renumbered[i] = drawn++;
      asFirst = asFirst && canvasPalette_[i] == globalPalette_[i];
    }
    int size = 2;
    while (size < drawn + (transparent >= 0 ? 1 : 0)) size *= 2;
    if (asFirst) {
      // The GIF's own table shows it as it is.
    } else if (size < tableSize_) {
      renumber = true;
      if (transparent >= 0) transparent = renumbered[transparent] = drawn;
      ownColours_.assign(static_cast<std::size_t>(size), Rgb8{0, 0, 0});
      for (int i = 0; i < 256; ++i)
        if (renumbered[i] >= 0) ownColours_[renumbered[i]] = canvasPalette_[i];
      colours = ownColours_;
    } else {
      CopyColours(ownColours_, canvasPalette_, tableSize_);
      colours = ownColours_;
    }
  }

  if (renumber) {
    renumberedPixels_.resize(static_cast<std::size_t>(rect.width) * rect.height);
    std::uint8_t* out = renumberedPixels_.data();
    for (int y = 0; y < rect.height; ++y) {
      const std::uint8_t* line = pixels + y * stride;
      for (int x = 0; x < rect.width; ++x) *out++ = static_cast<std::uint8_t>(renumbered[line[x]]);
    }
    pixels = renumberedPixels_.data();
    stride = static_cast<std::size_t>(rect.width);
  }
  const int bits = GifColourBits(colours.empty() ? tableSize_ : static_cast<int>(colours.size()));
  AppendGifImage(bytes_, rect.left, rect.top, rect.width, rect.height,
                 Compressed(rect.width, rect.height, pixels, stride, bits), colours,
                 delayHundredths, transparent, disposal, tableSize_);
  if (!Flush()) return false;
  ++imagesWritten_;
  return true;
}

std::span<const std::uint8_t> AnimatedGifWriter::Compressed(int width, int height,
                                                            const std::uint8_t* pixels,
                                                            std::size_t stride, int bits) {
  const auto rowBytes = static_cast<std::size_t>(width);
  bool same = bits == compressedBits_ && width == compressedWidth_ && height == compressedHeight_;
  for (int y = 0; same && y < height; ++y)
    same = std::memcmp(compressedPixels_.data() + y * rowBytes, pixels + y * stride, rowBytes) == 0;
  if (same) return compressed_;
  compressed_.clear();
  encoder_.Encode(compressed_, width, height, pixels, stride, bits);
  compressedPixels_.resize(rowBytes * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    std::copy_n(pixels + y * stride, rowBytes, compressedPixels_.data() + y * rowBytes);
  compressedBits_ = bits;
  compressedWidth_ = width;
  compressedHeight_ = height;
  return compressed_;
}

void AnimatedGifWriter::Discard() {
  if (!open_) return;
  failed_ = true;
  Finish();
}

bool AnimatedGifWriter::Finish() {
  // Images not wanted end before what they use goes.
  if (failed_) WaitForImages();
  if (!open_) return Fail("no GIF is open");
  if (!failed_ && !pending_) Fail("no frames to write");
  // When the animation starts over, the first frame follows the last (drawn whole, but the
  // key colour in it shows what the last left there unless that is cleared away).
  if (!failed_) {
    Rect clear;
    if (keyColour_ >= 0 && canvasWidth_ == headerWidth_ && canvasHeight_ == headerHeight_ &&
        firstPixels_.size() == Canvas().size()) {
      const Rect uncovered = UncoveredRect(firstPixels_);
      if (uncovered.width > 0) clear = Rect::Union(pendingRect_, uncovered);
    }
    WritePending(headerWidth_, headerHeight_, clear);
  }
  if (!failed_) {
    AppendGifEnd(bytes_);
    Flush();
  }
  open_ = false;
  bytes_.clear();
  // The screen was declared with the first frame's size; a larger frame later widens it.
  if (!failed_ && (screenWidth_ != headerWidth_ || screenHeight_ != headerHeight_)) {
    const unsigned char size[4] = {static_cast<unsigned char>(screenWidth_ & 0xFF),
                                   static_cast<unsigned char>(screenWidth_ >> 8),
                                   static_cast<unsigned char>(screenHeight_ & 0xFF),
                                   static_cast<unsigned char>(screenHeight_ >> 8)};
    if (pwrite(descriptor_, size, sizeof size, 6) != static_cast<ssize_t>(sizeof size))
      Fail("cannot write " + path_ + ": " + std::strerror(errno));
  }
  if (!failed_ && !file_->Commit()) Fail(file_->Error());
  if (failed_) file_->Discard();
  descriptor_ = -1;
  return !failed_;
}

}  // namespace quelmo

#include "render/gif_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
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

int HighestIndexIn(std::span<const std::uint8_t> pixels) {
  // Blocks of a fixed size, which the compiler turns into vector instructions; a picture that
  // shows 255 needs no more looking at.
  constexpr std::size_t kBlock = 64;
  std::uint8_t highest = 0;
  std::size_t at = 0;
  for (; at + kBlock <= pixels.size() && highest != 255; at += kBlock) {
    const std::uint8_t* block = pixels.data() + at;
    for (std::size_t i = 0; i < kBlock; ++i) highest = std::max(highest, block[i]);
  }
  for (; at < pixels.size(); ++at) highest = std::max(highest, pixels[at]);
  return highest;
}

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
  last_.reset();
  waiting_.clear();
  lastCoded_.reset();
  rounding_ = {};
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
  std::vector<Rgb8> colours;
  CopyColours(colours, palette, tableSize_);
  AppendGifHeader(bytes_, width, height, colours);
  AppendGifLoop(bytes_);
  globalPalette_ = palette;
  headerWidth_ = width;
  headerHeight_ = height;
  return Flush();
}

void AnimatedGifWriter::CompareColours(const Rgb8Table& previous, const Rgb8Table& palette) {
  anyColourChanged_ = false;
  for (int i = 0; i < 256; ++i) {
    colourChanged_[i] = !(palette[i] == previous[i]);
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
AnimatedGifWriter::Rect AnimatedGifWriter::ChangedRect(const Pixels& previous,
                                                       std::span<const std::uint8_t> pixels,
                                                       int width, int height) const {
  int left = width, right = -1, top = height, bottom = -1;
  const auto stride = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* before = previous.data() + y * stride;
    const std::uint8_t* after = pixels.data() + y * stride;
    if (!anyColourChanged_ && std::memcmp(before, after, stride) == 0) continue;
    auto changed = [&](int x) { return before[x] != after[x] || colourChanged_[before[x]]; };
    int first = 0;
    while (first < width && !changed(first)) ++first;
    if (first == width) continue;
    int last = width - 1;
    while (!changed(last)) --last;
    left = std::min(left, first);
    right = std::max(right, last);
    top = std::min(top, y);
    bottom = y;
  }
  if (right < 0) return {};
  return {left, top, right - left + 1, bottom - top + 1};
}

AnimatedGifWriter::Rect AnimatedGifWriter::UncoveredRect(const Pixels& previous,
                                                         std::span<const std::uint8_t> pixels,
                                                         int width, int height) const {
  Rect found;
  if (keyColour_ < 0) return found;
  const auto key = static_cast<std::uint8_t>(keyColour_);
  const auto stride = static_cast<std::size_t>(width);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* before = previous.data() + y * stride;
    const std::uint8_t* after = pixels.data() + y * stride;
    for (int x = 0; x < width; ++x)
      if (after[x] == key && before[x] != key) found = Rect::Union(found, {x, y, 1, 1});
  }
  return found;
}

void AnimatedGifWriter::BuildImage(FrameWork& frame, const Rect& cleared,
                                   const std::array<bool, 256>& colourChanged,
                                   bool anyColourChanged) {
  const Rect& rect = frame.rect;
  const auto stride = static_cast<std::size_t>(frame.width);
  const std::size_t size = static_cast<std::size_t>(rect.width) * rect.height;
  const Pixels& pixels = *frame.after;
  // The image as the frame has it; the key colour, where there is one, is transparent.
  frame.image.resize(size);
  std::uint8_t* out = frame.image.data();
  for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width)
    std::copy_n(pixels.data() + y * stride + rect.left, rect.width, out);
  frame.transparent = keyColour_ >= 0 ? keyColour_ : kGifNoTransparent;
  if (!frame.before) return;

  // Or with the pixels that stay as they are transparent: long runs of one code often compress
  // better than the picture underneath. Without a key colour any index that no changed pixel
  // uses can serve. Pixels in the area cleared before this image are drawn as they are.
  // Row by row: `changed` marks the pixels of a row of the rectangle that must be drawn.
  const Pixels& previous = *frame.before;
  std::vector<std::uint8_t> changed(static_cast<std::size_t>(rect.width));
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
  frame.opaque.resize(size);
  out = frame.opaque.data();
  std::size_t unchanged = 0;
  const auto key = static_cast<std::uint8_t>(transparent);
  for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width) {
    const std::uint8_t* after = markRow(y);
    for (int x = 0; x < rect.width; ++x) {
      unchanged += changed[x] ^ 1u;
      out[x] = changed[x] != 0 ? after[x] : key;
    }
  }
  if (unchanged == 0) {
    frame.opaque = Pixels{};
    return;
  }
  if (size >= kSmallestComparedImage) {
    Compare(frame, transparent);
    return;
  }
  frame.image.swap(frame.opaque);
  frame.opaque = Pixels{};
  frame.transparent = transparent;
}

namespace {

// Each thread compresses with a table of its own.
void Compress(std::vector<std::uint8_t>& data, int width, int height, const std::uint8_t* pixels,
              int bits) {
  thread_local GifLzwEncoder encoder;
  data.clear();
  encoder.Encode(data, width, height, pixels, static_cast<std::size_t>(width), bits);
}

}  // namespace

void AnimatedGifWriter::Compare(FrameWork& frame, int transparent) {
  const Rect& rect = frame.rect;
  const int bits = GifColourBits(tableSize_);
  std::vector<std::uint8_t> keyed;
  Compress(keyed, rect.width, rect.height, frame.opaque.data(), bits);
  Compress(frame.compared, rect.width, rect.height, frame.image.data(), bits);
  if (keyed.size() < frame.compared.size()) {
    frame.image.swap(frame.opaque);
    frame.transparent = transparent;
    frame.compared.swap(keyed);
  }
  frame.opaque = Pixels{};
}

void AnimatedGifWriter::MakeImage(FrameWork& frame, const std::shared_ptr<FrameWork>& previous,
                                  const Rect& cleared, const std::array<bool, 256>& colourChanged,
                                  bool anyColourChanged) {
  BuildImage(frame, cleared, colourChanged, anyColourChanged);
  const bool compared = !frame.compared.empty();
  frame.stored = Prepare(frame.rect, std::move(frame.image), frame.transparent, frame.palette);
  auto coded = std::const_pointer_cast<CodedImage>(frame.stored.coded);
  frame.indices = coded;
  frame.indicesMade.set_value();
  // The data compared is the image's when its indices were kept as they are.
  if (compared && coded->bits == GifColourBits(tableSize_)) {
    coded->data.swap(frame.compared);
    return;
  }
  frame.compared = {};
  // A change of colours alone stores the indices of the image before again: they are
  // compressed once.
  if (previous) {
    previous->indicesMadeShared.get();
    if (previous->indices->SameIndices(*coded)) {
      previous->madeShared.get();
      frame.stored.coded = previous->stored.coded;
      return;
    }
  }
  Compress(coded->data, coded->width, coded->height, coded->pixels.data(), coded->bits);
}

bool AnimatedGifWriter::CodedImage::SameIndices(const CodedImage& other) const {
  return width == other.width && height == other.height && bits == other.bits &&
         pixels == other.pixels;
}

void AnimatedGifWriter::WaitForImages() {
  if (queue_) queue_->Wait();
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
  delayMs = std::max<std::int64_t>(delayMs, 0);
  pixels = pixels.first(count);
  // Only what changed since the frame before, which kept the promise, can break it.
  auto brokenPromise = [&](const Rect& rect) {
    const auto stride = static_cast<std::size_t>(width);
    for (int y = rect.top; y < rect.top + rect.height; ++y)
      if (HighestIndexIn(pixels.subspan(y * stride + rect.left, rect.width)) >= tableSize_)
        return true;
    return false;
  };

  auto frame = std::make_shared<FrameWork>();
  frame->width = width;
  frame->height = height;
  frame->rect = {0, 0, width, height};
  Rect cleared;
  anyColourChanged_ = false;
  if (last_ && width == last_->width && height == last_->height) {
    CompareColours(last_->palette, palette);
    frame->rect = ChangedRect(*last_->after, pixels, width, height);
    if (frame->rect.width == 0) {
      last_->delayMs += delayMs;
      return true;
    }
    // The key colour over a pixel of another index cannot be drawn: that area of the frame
    // before is cleared away, and this image draws all of it again.
    const Rect uncovered = UncoveredRect(*last_->after, pixels, width, height);
    if (uncovered.width > 0) {
      cleared = Rect::Union(last_->rect, uncovered);
      frame->rect = Rect::Union(frame->rect, cleared);
    }
    frame->before = last_->after;
  }
  if (tableSize_ < 256 && brokenPromise(frame->rect))
    return Fail("frame uses a colour beyond the " + std::to_string(tableSize_) + " announced");
  if (headerWidth_ == 0 && !WriteHeader(width, height, palette)) return false;
  if (keyColour_ >= 0 && firstPixels_.empty()) firstPixels_.assign(pixels.begin(), pixels.end());
  frame->after = std::make_shared<const Pixels>(pixels.begin(), pixels.end());
  frame->palette = palette;
  frame->delayMs = delayMs;
  frame->indicesMadeShared = frame->indicesMade.get_future().share();
  frame->madeShared = frame->made.get_future().share();

  // Only an image of the same indices as the one before can share its data; the frame before
  // is waited for only when that may be so.
  std::shared_ptr<FrameWork> previous;
  if (last_ && frame->before && last_->rect.width == frame->rect.width &&
      last_->rect.height == frame->rect.height) {
    const auto stride = static_cast<std::size_t>(width);
    bool same = true;
    for (int y = 0; same && y < frame->rect.height; ++y)
      same = std::memcmp(last_->after->data() + (last_->rect.top + y) * stride + last_->rect.left,
                         pixels.data() + (frame->rect.top + y) * stride + frame->rect.left,
                         static_cast<std::size_t>(frame->rect.width)) == 0;
    if (same) previous = last_;
  }
  if (!queue_) queue_ = std::make_unique<WorkQueue>(threads_);
  queue_->Run([this, frame, previous, cleared, colourChanged = colourChanged_,
               any = anyColourChanged_]() mutable {
    try {
      MakeImage(*frame, previous, cleared, colourChanged, any);
      frame->made.set_value();
    } catch (...) {
      // Whoever waits for this image learns why it is missing.
      if (frame->indicesMadeShared.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        frame->indicesMade.set_exception(std::current_exception());
      frame->made.set_exception(std::current_exception());
    }
    previous.reset();
  });

  if (last_) {
    last_->nextWidth = width;
    last_->nextHeight = height;
    last_->clear = cleared;
    waiting_.push_back(std::move(last_));
  }
  last_ = std::move(frame);
  screenWidth_ = std::max(screenWidth_, width);
  screenHeight_ = std::max(screenHeight_, height);
  // As many frames are in the making as there are threads; the oldest is written when it is
  // made.
  while (waiting_.size() >= static_cast<std::size_t>(std::max(threads_, 1))) {
    const std::shared_ptr<FrameWork> oldest = std::move(waiting_.front());
    waiting_.pop_front();
    if (!WriteFrame(*oldest)) return false;
  }
  return true;
}

bool AnimatedGifWriter::WriteFrame(FrameWork& frame) {
  frame.madeShared.get();
  Rect clear = frame.clear;
  // Before a smaller frame, clear this one away so that no part of it stays around the next.
  const bool nextCovers = frame.nextWidth >= frame.width && frame.nextHeight >= frame.height;
  if (!nextCovers) clear = {0, 0, frame.width, frame.height};
  const GifDisposal disposal = clear.width > 0 ? GifDisposal::Background : GifDisposal::Keep;
  // A viewer clears only the rectangle of the image that says so, so the image that clears is
  // the area to clear (which holds the frame's image).
  const Rect& rect = frame.rect;
  const bool imageIsWhole = rect.left == clear.left && rect.top == clear.top &&
                            rect.width == clear.width && rect.height == clear.height;
  const int canvasTransparent = keyColour_ >= 0 ? keyColour_ : kGifNoTransparent;
  // A stay longer than one GIF delay can hold goes on in images that repeat one pixel; each
  // takes at least 2 hundredths, and the last one clears the frame away when it has to.
  std::int64_t hundredths = rounding_.Next(frame.delayMs);
  bool first = true;
  while (hundredths > 0) {
    std::int64_t step = std::min<std::int64_t>(hundredths, kLongestDelay);
    if (hundredths - step == 1) --step;
    hundredths -= step;
    const bool last = hundredths == 0;
    const bool clears = last && disposal == GifDisposal::Background;
    const GifDisposal imageDisposal = last ? disposal : GifDisposal::Keep;
    bool written = false;
    if (first && (!clears || imageIsWhole)) {
      written = WriteStored(rect, frame.stored, imageDisposal, static_cast<int>(step));
    } else {
      const Rect part = clears ? clear : Rect{rect.left, rect.top, 1, 1};
      Pixels image(static_cast<std::size_t>(part.width) * part.height);
      const auto stride = static_cast<std::size_t>(frame.width);
      for (int y = 0; y < part.height; ++y)
        std::copy_n(frame.after->data() + (part.top + y) * stride + part.left, part.width,
                    image.data() + static_cast<std::size_t>(y) * part.width);
      written = WriteImage(part, std::move(image), canvasTransparent, frame.palette, imageDisposal,
                           static_cast<int>(step));
    }
    if (!written) return false;
    first = false;
  }
  return true;
}

AnimatedGifWriter::StoredImage AnimatedGifWriter::Prepare(const Rect& rect, Pixels image,
                                                          int transparent,
                                                          const Rgb8Table& palette) const {
  // A table of its own only when its colours are not the first frame's. Such a table holds just
  // the colours the image draws, renumbered in order (the transparent index last), so that it
  // and the codes that point into it are as small as they can be; what is shown is the same.
  StoredImage stored;
  std::array<int, 256> renumbered;
  renumbered.fill(-1);
  bool renumber = false;
  if (!(palette == globalPalette_)) {
    int drawn = 0;
    std::array<bool, 256> used{};
    for (const std::uint8_t index : image) used[index] = true;
    bool asFirst = true;  // every colour it draws is the first frame's too
    for (int i = 0; i < 256; ++i) {
      if (!used[i] || i == transparent) continue;
      renumbered[i] = drawn++;
      asFirst = asFirst && palette[i] == globalPalette_[i];
    }
    int size = 2;
    while (size < drawn + (transparent >= 0 ? 1 : 0)) size *= 2;
    if (asFirst) {
      // The GIF's own table shows it as it is.
    } else if (size < tableSize_) {
      renumber = true;
      if (transparent >= 0) transparent = renumbered[transparent] = drawn;
      stored.colours.assign(static_cast<std::size_t>(size), Rgb8{0, 0, 0});
      for (int i = 0; i < 256; ++i)
        if (renumbered[i] >= 0) stored.colours[renumbered[i]] = palette[i];
    } else {
      CopyColours(stored.colours, palette, tableSize_);
    }
  }
  if (renumber) {
    for (std::uint8_t& index : image) index = static_cast<std::uint8_t>(renumbered[index]);
  }
  auto coded = std::make_shared<CodedImage>();
  coded->width = rect.width;
  coded->height = rect.height;
  coded->bits =
      GifColourBits(stored.colours.empty() ? tableSize_ : static_cast<int>(stored.colours.size()));
  coded->pixels = std::move(image);
  stored.transparent = transparent;
  stored.coded = std::move(coded);
  return stored;
}

bool AnimatedGifWriter::WriteImage(const Rect& rect, Pixels image, int transparent,
                                   const Rgb8Table& palette, GifDisposal disposal,
                                   int delayHundredths) {
  StoredImage stored = Prepare(rect, std::move(image), transparent, palette);
  if (lastCoded_ && lastCoded_->SameIndices(*stored.coded)) {
    stored.coded = lastCoded_;
  } else {
    auto coded = std::const_pointer_cast<CodedImage>(stored.coded);
    Compress(coded->data, coded->width, coded->height, coded->pixels.data(), coded->bits);
  }
  return WriteStored(rect, stored, disposal, delayHundredths);
}

bool AnimatedGifWriter::WriteStored(const Rect& rect, const StoredImage& stored,
                                    GifDisposal disposal, int delayHundredths) {
  AppendGifImage(bytes_, rect.left, rect.top, rect.width, rect.height, stored.coded->data,
                 stored.colours, delayHundredths, stored.transparent, disposal, tableSize_);
  lastCoded_ = stored.coded;
  if (!Flush()) return false;
  ++imagesWritten_;
  return true;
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
  if (!failed_ && !last_) Fail("no frames to write");
  // When the animation starts over, the first frame follows the last (drawn whole, but the
  // key colour in it shows what the last left there unless that is cleared away).
  if (!failed_) {
    Rect clear;
    if (keyColour_ >= 0 && last_->width == headerWidth_ && last_->height == headerHeight_ &&
        firstPixels_.size() == last_->after->size()) {
      const Rect uncovered =
          UncoveredRect(*last_->after, firstPixels_, last_->width, last_->height);
      if (uncovered.width > 0) clear = Rect::Union(last_->rect, uncovered);
    }
    last_->nextWidth = headerWidth_;
    last_->nextHeight = headerHeight_;
    last_->clear = clear;
    waiting_.push_back(std::move(last_));
    for (const std::shared_ptr<FrameWork>& frame : waiting_)
      if (!WriteFrame(*frame)) break;
  }
  WaitForImages();
  last_.reset();
  waiting_.clear();
  lastCoded_.reset();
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

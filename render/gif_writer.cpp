#include "render/gif_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "render/gif_encoder.h"
#include "runtime/colour_types.h"
#include "runtime/files.h"

namespace quelmo {
namespace {

constexpr int kLargestSide = 65535;  // GIF sizes and positions are 16-bit
constexpr int kLongestDelay = 65535;

}  // namespace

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

bool AnimatedGifWriter::Open(const std::string& path) {
  if (open_) return Fail("a GIF is already open");
  path_ = path;
  error_.clear();
  failed_ = false;
  imagesWritten_ = 0;
  screenWidth_ = screenHeight_ = headerWidth_ = headerHeight_ = 0;
  pending_ = false;
  bytes_.clear();
  // Written beside the target and renamed into place when complete.
  if (!file_->Create(path)) return Fail(file_->Error());
  descriptor_ = file_->Descriptor();
  open_ = true;
  return true;
}

bool AnimatedGifWriter::Flush() {
  const bool written = WriteAll(descriptor_, bytes_.data(), bytes_.size());
  bytes_.clear();
  return written || Fail("cannot write " + path_ + ": " + std::strerror(errno));
}

bool AnimatedGifWriter::WriteHeader(int width, int height) {
  // Images carry their own colours; there is no global table. The animation loops for ever.
  AppendGifHeader(bytes_, width, height);
  AppendGifLoop(bytes_);
  headerWidth_ = width;
  headerHeight_ = height;
  return Flush();
}

void AnimatedGifWriter::CompareColours(const std::array<Rgb, 256>& palette) {
  anyColourChanged_ = false;
  for (int i = 0; i < 256; ++i) {
    colourChanged_[i] = !(palette[i] == canvasPalette_[i]);
    anyColourChanged_ = anyColourChanged_ || colourChanged_[i];
  }
}

// A pixel changed when its index changed or its colour did; compared both ways, composing the
// stored images gives back every frame's indices as well as its colours.
AnimatedGifWriter::Rect AnimatedGifWriter::ChangedRect(std::span<const std::uint8_t> pixels) const {
  int left = canvasWidth_, right = -1, top = canvasHeight_, bottom = -1;
  const auto width = static_cast<std::size_t>(canvasWidth_);
  for (int y = 0; y < canvasHeight_; ++y) {
    const std::uint8_t* before = canvas_.data() + y * width;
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

void AnimatedGifWriter::BuildImage(const Rect& rect, std::span<const std::uint8_t> pixels,
                                   int width, bool overCanvas) {
  const auto stride = static_cast<std::size_t>(width);
  pendingImage_.resize(static_cast<std::size_t>(rect.width) * rect.height);
  std::uint8_t* out = pendingImage_.data();
  pendingTransparent_ = kGifNoTransparent;
  if (!overCanvas) {
    for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width)
      std::copy_n(pixels.data() + y * stride + rect.left, rect.width, out);
    return;
  }
  // Pixels that stay as they are become transparent: long runs of one code compress far better
  // than the picture underneath. Any index that no changed pixel uses can serve.
  std::array<bool, 256> used{};
  for (int y = rect.top; y < rect.top + rect.height; ++y) {
    const std::uint8_t* before = canvas_.data() + y * stride;
    const std::uint8_t* after = pixels.data() + y * stride;
    for (int x = rect.left; x < rect.left + rect.width; ++x)
      if (before[x] != after[x] || colourChanged_[before[x]]) used[after[x]] = true;
  }
  const auto unused = std::find(used.begin(), used.end(), false);
  if (unused != used.end()) pendingTransparent_ = static_cast<int>(unused - used.begin());
  const auto transparent = static_cast<std::uint8_t>(pendingTransparent_);
  for (int y = rect.top; y < rect.top + rect.height; ++y, out += rect.width) {
    const std::uint8_t* before = canvas_.data() + y * stride;
    const std::uint8_t* after = pixels.data() + y * stride;
    for (int x = rect.left; x < rect.left + rect.width; ++x) {
      const bool changed = before[x] != after[x] || colourChanged_[before[x]];
      out[x - rect.left] = changed || pendingTransparent_ < 0 ? after[x] : transparent;
    }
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
                                 const std::array<Rgb, 256>& palette, std::int64_t delayMs) {
  if (!open_) return Fail("no GIF is open");
  if (failed_) return false;
  if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide)
    return Fail("frame size " + std::to_string(width) + " x " + std::to_string(height) +
                " does not fit a GIF");
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (pixels.size() < count) return Fail("frame has fewer pixels than its size");
  delayMs = std::max<std::int64_t>(delayMs, 0);

  Rect rect{0, 0, width, height};
  const bool overCanvas = pending_ && width == canvasWidth_ && height == canvasHeight_;
  if (overCanvas) {
    CompareColours(palette);
    rect = ChangedRect(pixels);
    if (rect.width == 0) {
      pendingDelayMs_ += delayMs;
      return true;
    }
  }
  if (pending_ && !WritePending(width, height)) return false;
  if (headerWidth_ == 0 && !WriteHeader(width, height)) return false;
  BuildImage(rect, pixels, width, overCanvas);

  canvasWidth_ = width;
  canvasHeight_ = height;
  canvas_.assign(pixels.begin(), pixels.begin() + static_cast<std::ptrdiff_t>(count));
  canvasPalette_ = palette;
  pendingRect_ = rect;
  pendingDelayMs_ = delayMs;
  pending_ = true;
  screenWidth_ = std::max(screenWidth_, width);
  screenHeight_ = std::max(screenHeight_, height);
  return true;
}

bool AnimatedGifWriter::WritePending(int nextWidth, int nextHeight) {
  // Before a smaller frame, clear this one away so that no part of it stays around the next.
  const bool nextCovers = nextWidth >= canvasWidth_ && nextHeight >= canvasHeight_;
  const GifDisposal disposal = nextCovers ? GifDisposal::Keep : GifDisposal::Background;
  // A viewer clears only the rectangle of the image that says so, so the image that clears is
  // the whole frame.
  const bool pendingIsWhole =
      pendingRect_.width == canvasWidth_ && pendingRect_.height == canvasHeight_;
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
      written = WriteImage(pendingRect_, pendingImage_.data(), pendingRect_.width,
                           pendingTransparent_, imageDisposal, static_cast<int>(step));
    } else {
      const Rect rect = clears ? Rect{0, 0, canvasWidth_, canvasHeight_}
                               : Rect{pendingRect_.left, pendingRect_.top, 1, 1};
      written = WriteImage(
          rect, canvas_.data() + static_cast<std::size_t>(rect.top) * canvasWidth_ + rect.left,
          canvasWidth_, kGifNoTransparent, imageDisposal, static_cast<int>(step));
    }
    if (!written) return false;
    first = false;
  }
  pending_ = false;
  return true;
}

bool AnimatedGifWriter::WriteImage(const Rect& rect, const std::uint8_t* pixels, std::size_t stride,
                                   int transparent, GifDisposal disposal, int delayHundredths) {
  std::array<Rgb8, 256> colours;
  for (int i = 0; i < 256; ++i) colours[i] = ExpandSixBit(canvasPalette_[i]);
  AppendGifImage(bytes_, rect.left, rect.top, rect.width, rect.height, pixels, stride, colours,
                 delayHundredths, transparent, disposal);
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
  if (!open_) return Fail("no GIF is open");
  if (!failed_ && !pending_) Fail("no frames to write");
  // When the animation starts over, the first frame follows the last.
  if (!failed_) WritePending(headerWidth_, headerHeight_);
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

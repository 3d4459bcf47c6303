// Animated GIF export: screen pictures of 256 indexed colours, each with its own colour registers
// and the time it stays on screen, written losslessly as one looping GIF.
#pragma once

#include <array>
#include <cstdint>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "render/gif_encoder.h"

namespace quelmo {

// Turns the times frames stay, in milliseconds, into GIF delays in hundredths of a second. Each
// delay is rounded so that the running total stays within half a hundredth of the true total
// (the rounding error is carried on to the next frame), but no delay is below 2 hundredths,
// since viewers play shorter ones slower.
class GifDelayRounding {
 public:
  static constexpr std::int64_t kShortestHundredths = 2;
  std::int64_t Next(std::int64_t delayMs);

 private:
  std::int64_t trueMs_ = 0;
  std::int64_t storedHundredths_ = 0;
};

// The longest a GIF shows one image: 65,535 hundredths of a second.
inline constexpr std::int64_t kLongestGifDelayMs = 655350;

class ReplacingFile;

// Writes frames as they come. A frame is stored as the rectangle that changed since the frame
// before it (a change of colours alone is one image with a table of its own, its indices
// compressed once however often the colours change), drawn over what is there, with the pixels
// inside it that stay as they were made transparent when that stores it in fewer bytes; a frame
// that changes nothing on screen lengthens the one before it instead. The first frame's 256 colours
// are the GIF's own; an image whose frame has other colours carries them in a table of its own,
// renumbered to hold only the colours it draws (the colours shown stay exact, not their indices).
// The animation loops for ever. Frames may differ in size: the GIF's screen is the largest of them,
// and a frame of another size is stored whole.
//
// With a key colour, pixels of that index are transparent in every frame: where one replaces a
// pixel of another index, the image before it is cleared away when it goes and the next image
// draws that area again.
class AnimatedGifWriter {
 public:
  AnimatedGifWriter();
  ~AnimatedGifWriter();
  AnimatedGifWriter(const AnimatedGifWriter&) = delete;
  AnimatedGifWriter& operator=(const AnimatedGifWriter&) = delete;

  // Starts the file (written beside `path` and renamed to it by Finish), with `keyColour` (0 to
  // 255) transparent or none (-1). With `colourCount` below 256 every frame promises to use only
  // indices below it, and the colour tables (and with them the codes) are made smaller to match;
  // a frame that breaks the promise is refused. False (see Error) when the file cannot be created
  // or `path` is not a regular file.
  bool Open(const std::string& path, int keyColour = -1, int colourCount = 256);

  // Adds a frame of `width` x `height` indices (row after row) shown in `palette` for `delayMs`.
  // False on a bad frame or a write error; the writer then refuses further frames.
  bool AddFrame(int width, int height, std::span<const std::uint8_t> pixels,
                const Rgb8Table& palette, std::int64_t delayMs);
  // The same in the screen's colour registers (6-bit components, expanded as the display shows
  // them).
  bool AddFrame(int width, int height, std::span<const std::uint8_t> pixels,
                const PaletteTable& palette, std::int64_t delayMs);

  // Writes what is still held back and puts the complete file in place. False when nothing was
  // added or a write failed; `path` is then left as it was.
  bool Finish();
  // Drops what was written, as after a failed run; `path` is left as it was. A writer destroyed
  // before Finish does the same.
  void Discard();

  // Lets the writer compress on `threads` threads (1: on the caller's alone).
  void SetThreads(int threads) { threads_ = threads; }

  const std::string& Error() const { return error_; }
  // Images stored in the file so far (merged frames count once).
  int ImagesWritten() const { return imagesWritten_; }

 private:
  struct Rect {
    int left = 0;
    int top = 0;
    int width = 0;  // 0: no rectangle
    int height = 0;
    // The smallest rectangle holding both (either may be empty).
    static Rect Union(const Rect& a, const Rect& b);
  };

  bool Fail(const std::string& message);
  // Writes what was appended to bytes_ to the file.
  bool Flush();
  bool WriteHeader(int width, int height, const Rgb8Table& palette);
  // Writes the held-back frame; `nextWidth` x `nextHeight` is the size of the frame after it.
  // `clear` (when not empty) is the area to clear away once it has been shown.
  bool WritePending(int nextWidth, int nextHeight, Rect clear);
  // Writes `rect` from rows of `pixels` that lie `stride` apart.
  bool WriteImage(const Rect& rect, const std::uint8_t* pixels, std::size_t stride, int transparent,
                  GifDisposal disposal, int delayHundredths);
  // Notes which colours differ between `palette` and the held-back frame's.
  void CompareColours(const Rgb8Table& palette);
  Rect ChangedRect(std::span<const std::uint8_t> pixels) const;
  // With a key colour: the pixels of `pixels` that are the key colour where the held-back
  // frame's are not.
  Rect UncoveredRect(std::span<const std::uint8_t> pixels) const;
  struct ImageWork;
  // Makes in `work` the image of `rect` of the frame `after` (`width` pixels a row). Over the
  // frame `before` of the same size, what stays as it was outside `cleared` may become
  // transparent; `colourChanged` tells the colours that changed between the two.
  void BuildImage(ImageWork& work, const std::vector<std::uint8_t>& before,
                  const std::vector<std::uint8_t>& after, const Rect& rect, int width,
                  bool overCanvas, const Rect& cleared, const std::array<bool, 256>& colourChanged,
                  bool anyColourChanged);
  // BuildImage on a thread of its own when there are threads to spare, while the frame before
  // is written and the next one decoded; SettleImage waits for it.
  void StartBuilding(ImageWork& work, const std::vector<std::uint8_t>& before,
                     const std::vector<std::uint8_t>& after, const Rect& rect, int width,
                     bool overCanvas, const Rect& cleared);
  // The image data of `width` x `height` indices (rows `stride` apart) compressed for a table of
  // `bits`. Indices the same as the image before's (a change of colours only, however large the
  // image) reuse its data rather than compress again.
  std::span<const std::uint8_t> Compressed(int width, int height, const std::uint8_t* pixels,
                                           std::size_t stride, int bits);
  // Compresses the two ways of storing the image (work.image and work.opaque, which draws
  // `transparent` where nothing changed), at once when there are threads to spare.
  void Compare(ImageWork& work, const Rect& rect, int transparent);
  // Waits for the image, and takes the smaller way of storing it, its compressed data as the
  // last compressed.
  void SettleImage(ImageWork& work);
  // Waits for every image still being made, wanted or not.
  void WaitForImages();
  std::vector<std::uint8_t>& Canvas() { return canvases_[canvasAt_]; }
  const std::vector<std::uint8_t>& Canvas() const { return canvases_[canvasAt_]; }

  std::unique_ptr<ReplacingFile> file_;
  int descriptor_ = -1;  // the temporary file
  std::string path_;
  std::string error_;
  bool open_ = false;
  std::vector<std::uint8_t> bytes_;  // appended, not yet written
  std::vector<Rgb8> ownColours_;     // an image's own table (renumbered, or all of its colours)
  struct Trial {
    GifLzwEncoder encoder;
    std::vector<std::uint8_t> bytes;
  };
  // An image being made, and its two ways compared: the held-back frame's, and the next one's
  // while the held-back one is written.
  struct ImageWork {
    std::vector<std::uint8_t> image;  // the pixels of the rectangle as stored
    int transparent = -1;
    std::vector<std::uint8_t> opaque;  // the other way to store it
    std::vector<std::uint8_t> changedRow;
    Trial asIs;   // image compressed
    Trial keyed;  // opaque compressed
    bool comparing = false;
    Rect rect;
    int comparedTransparent = -1;
    std::future<void> done;
    bool building = false;
  };
  std::array<ImageWork, 2> works_;
  int pendingWork_ = 0;  // the held-back frame's
  int threads_ = 1;
  bool failed_ = false;
  int imagesWritten_ = 0;
  int screenWidth_ = 0;
  int screenHeight_ = 0;
  int headerWidth_ = 0;
  int headerHeight_ = 0;
  int keyColour_ = -1;
  int tableSize_ = 256;  // entries of every colour table
  Rgb8Table globalPalette_{};
  std::vector<std::uint8_t> firstPixels_;  // with a key colour: the frame the loop starts over at

  // The frame held back until it is known how long it stays: its whole picture, its colours,
  // the part of it that changed, and the time gathered so far.
  bool pending_ = false;
  int canvasWidth_ = 0;
  int canvasHeight_ = 0;
  // The held-back frame's picture, the one before it (which its image is still made from), and
  // the next frame's.
  std::array<std::vector<std::uint8_t>, 3> canvases_;
  int canvasAt_ = 0;
  int previousAt_ = 1;
  Rgb8Table canvasPalette_{};
  Rect pendingRect_;
  std::int64_t pendingDelayMs_ = 0;
  GifDelayRounding rounding_;
  std::array<bool, 256> colourChanged_{};
  bool anyColourChanged_ = false;
  std::vector<std::uint8_t> renumberedPixels_;  // an image in its own table's numbers
  // The last image data compressed, and the indices it holds.
  GifLzwEncoder encoder_;
  std::vector<std::uint8_t> compressed_;
  std::vector<std::uint8_t> compressedPixels_;
  int compressedBits_ = 0;
  int compressedWidth_ = 0;
  int compressedHeight_ = 0;
};

}  // namespace quelmo

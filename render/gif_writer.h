// Animated GIF export: screen pictures of 256 indexed colours, each with its own colour registers
// and the time it stays on screen, written losslessly as one looping GIF.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "display/graphics.h"
#include "render/gif_encoder.h"
#include "render/work_queue.h"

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

// The highest palette index in `pixels` (0 when there are none).
int HighestIndexIn(std::span<const std::uint8_t> pixels);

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

  // Lets the writer make and compress images on `threads` threads (1: on the caller's alone),
  // as many frames at once.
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
  using Pixels = std::vector<std::uint8_t>;
  // An image's indices as stored (in its own table's numbers when it has one), rows of `width`,
  // and their compressed data for a table of `bits`.
  struct CodedImage {
    int width = 0;
    int height = 0;
    int bits = 0;
    Pixels pixels;
    std::vector<std::uint8_t> data;
    bool SameIndices(const CodedImage& other) const;
  };
  // An image ready to be written: its own table (empty: the GIF's), its transparent index in
  // that table's numbers, and its data.
  struct StoredImage {
    std::vector<Rgb8> colours;
    int transparent = kGifNoTransparent;
    std::shared_ptr<const CodedImage> coded;
  };
  // A frame on its way to the file. Its image is made on a thread of its own while the frames
  // before it are written and those after it come; what is written besides it (how long it
  // stays, what clears it away) is known once the next frame has come.
  struct FrameWork {
    int width = 0;
    int height = 0;
    std::shared_ptr<const Pixels> before;  // the frame before, when of the same size
    std::shared_ptr<const Pixels> after;   // this frame
    Rgb8Table palette{};
    Rect rect;  // what the image stores
    std::int64_t delayMs = 0;
    int nextWidth = 0;
    int nextHeight = 0;
    Rect clear;  // the area to clear away once it has been shown
    // Made on the thread.
    Pixels image;  // the pixels of the rectangle as the frame has them, or with transparency
    int transparent = kGifNoTransparent;
    Pixels opaque;                       // the other way to store it
    std::vector<std::uint8_t> compared;  // image compressed, when the two ways were compared
    StoredImage stored;
    // The indices it made, compared by the frame after it; stored.coded may be another's.
    std::shared_ptr<const CodedImage> indices;
    std::promise<void> indicesMade;  // stored.coded's indices are there (its data may not be)
    std::shared_future<void> indicesMadeShared;
    std::promise<void> made;
    std::shared_future<void> madeShared;
  };

  bool Fail(const std::string& message);
  // Writes what was appended to bytes_ to the file.
  bool Flush();
  bool WriteHeader(int width, int height, const Rgb8Table& palette);
  // Writes the frame once its image is made, and what its stay and clearing need.
  bool WriteFrame(FrameWork& frame);
  // Writes `image` (rows of `rect`'s width) shown in `palette`, compressing it unless it holds
  // the indices of the last image compressed.
  bool WriteImage(const Rect& rect, Pixels image, int transparent, const Rgb8Table& palette,
                  GifDisposal disposal, int delayHundredths);
  bool WriteStored(const Rect& rect, const StoredImage& stored, GifDisposal disposal,
                   int delayHundredths);
  // The table `image` is stored with in `palette`, and its indices in that table's numbers
  // (compressed data not made yet).
  StoredImage Prepare(const Rect& rect, Pixels image, int transparent,
                      const Rgb8Table& palette) const;
  // Notes which colours differ between `palette` and `previous`.
  void CompareColours(const Rgb8Table& previous, const Rgb8Table& palette);
  Rect ChangedRect(const Pixels& before, std::span<const std::uint8_t> pixels, int width,
                   int height) const;
  // With a key colour: the pixels of `pixels` that are the key colour where `before`'s are
  // not.
  Rect UncoveredRect(const Pixels& before, std::span<const std::uint8_t> pixels, int width,
                     int height) const;
  // Makes `frame`'s image: over the frame before of the same size, what stays as it was outside
  // `cleared` may become transparent; `colourChanged` tells the colours that changed between
  // the two. Its compressed data is the frame before's (`previous`, when not null) when their
  // indices are the same.
  void MakeImage(FrameWork& frame, const std::shared_ptr<FrameWork>& previous, const Rect& cleared,
                 const std::array<bool, 256>& colourChanged, bool anyColourChanged);
  void BuildImage(FrameWork& frame, const Rect& cleared, const std::array<bool, 256>& colourChanged,
                  bool anyColourChanged);
  // Compresses the two ways of storing the image (frame.image and frame.opaque, which draws
  // `transparent` where nothing changed) and keeps the smaller.
  void Compare(FrameWork& frame, int transparent);
  // Waits for every image still being made, wanted or not.
  void WaitForImages();

  std::unique_ptr<ReplacingFile> file_;
  int descriptor_ = -1;  // the temporary file
  std::string path_;
  std::string error_;
  bool open_ = false;
  std::vector<std::uint8_t> bytes_;  // appended, not yet written
  int threads_ = 1;
  std::unique_ptr<WorkQueue> queue_;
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

  // The last frame added, held back until it is known how long it stays, and the frames before
  // it waiting to be written, oldest first.
  std::shared_ptr<FrameWork> last_;
  std::deque<std::shared_ptr<FrameWork>> waiting_;
  GifDelayRounding rounding_;
  std::array<bool, 256> colourChanged_{};
  bool anyColourChanged_ = false;
  // The last image data compressed, and the indices it holds.
  std::shared_ptr<const CodedImage> lastCoded_;
};

}  // namespace quelmo

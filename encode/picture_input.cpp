/*
 * Turns picture files into SourcePictures: each PNG is read whole through libpng as palette
 * indices or 8-bit RGBA, and an animated GIF is replayed through giflib onto a screen-sized
 * canvas, one image per call. PngSequence walks its paths, calling ReadPng once per Next.
 * GifSequence first surveys the whole file to choose between indices and RGBA, then closes it and
 * reopens it to decode. Each later Next applies the previous image's disposal, draws the next
 * image and hands back a copy of the canvas. Restart rewinds either source, and NaturalLess orders
 * file names with digit runs compared as numbers.
 */
#include "encode/picture_input.h"

#include <gif_lib.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>

namespace quelmo::encode {

namespace {

// At 4096 x 4096 the product is 16 777 216, exactly kMaxPixels, so the largest square picture
// passes.
constexpr std::size_t kMaxSide = 4096;
constexpr std::size_t kMaxPixels = std::size_t{16} * 1024 * 1024;

// The text spells out the limits itself, so it must change along with kMaxSide.
std::string SizeRefusal(std::size_t width, std::size_t height) {
  return "picture size " + std::to_string(width) + " x " + std::to_string(height) +
         " is outside 1 x 1 to 4096 x 4096";
}

// A zero side is refused. The product is taken only after both sides are known to be at most 4096,
// so it cannot overflow.
bool SizeFits(std::size_t width, std::size_t height) {
  return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide &&
         width * height <= kMaxPixels;
}

// Lives on ReadPngFrom's stack and is handed to libpng as the error pointer: the jump target, plus
// the message copied out before the jump.
struct PngError {
  std::jmp_buf jump;
  char message[200] = {};
};

// The message is cut to 199 characters and a terminator. The long jump lands at the setjmp in
// ReadPngFrom, so this never returns to libpng.
void OnPngError(png_structp png, png_const_charp message) {
  auto* error = static_cast<PngError*>(png_get_error_ptr(png));
  std::snprintf(error->message, sizeof error->message, "%s", message);
  std::longjmp(error->jump, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

// Advances next_ before reading, so after a file fails to read, a further Next moves on to the
// following path.
class PngSequence final : public PictureSource {
 public:
  explicit PngSequence(std::vector<std::string> paths) : paths_(std::move(paths)) {}
  bool Next(SourcePicture& picture, std::string& failure) override {
    if (next_ >= paths_.size()) return false;
    return ReadPng(paths_[next_++], picture, failure);
  }
  void Restart() override { next_ = 0; }

 private:
  std::vector<std::string> paths_;
  std::size_t next_ = 0;
};

// The frames of an animated GIF as they show, one after another: each image drawn over what the
// ones before left (their disposal applied), at the GIF's screen size.
class GifSequence final : public PictureSource {
 public:
  explicit GifSequence(std::string path) : path_(std::move(path)) {}
  ~GifSequence() override { Close(); }

  bool Next(SourcePicture& picture, std::string& failure) override;
  // surveyed_ is kept, so the survey runs only once. Closing makes the next Next reopen the file
  // and start again at frame 0.
  void Restart() override {
    Close();
    frame_ = 0;
  }

 private:
  bool OpenGif(std::string& failure);
  // One pass over the records without decoding the images: whether any image has a colour
  // table of its own (then pictures are given as RGBA).
  bool Survey(std::string& failure);
  // Any error from closing is dropped. A null gif_ is what marks the file as closed.
  void Close() {
    if (gif_) {
      int error = 0;
      DGifCloseFile(gif_, &error);
      gif_ = nullptr;
    }
  }
  // GifErrorString can give null for a code it doesn't know.
  std::string GifFailure(int error) const {
    const char* text = GifErrorString(error);
    return std::string("damaged GIF: ") + (text ? text : "unknown error");
  }

  std::string path_;
  GifFileType* gif_ = nullptr;
  bool surveyed_ = false;
  bool indexed_ = true;
  std::size_t frame_ = 0;
  std::vector<std::uint8_t> canvas_;  // indices or RGBA
  std::vector<std::uint8_t> saved_;   // for "restore to previous"
  int pendingDisposal_ = DISPOSAL_UNSPECIFIED;
  int previousLeft_ = 0, previousTop_ = 0, previousWidth_ = 0, previousHeight_ = 0;
  int previousTransparent_ = NO_TRANSPARENT_COLOR;
};

// A failed open reports the system's errno text; other open errors get giflib's text. When the
// screen size is refused, gif_ stays open until Close.
bool GifSequence::OpenGif(std::string& failure) {
  int error = 0;
  gif_ = DGifOpenFileName(path_.c_str(), &error);
  if (!gif_) {
    failure =
        error == D_GIF_ERR_OPEN_FAILED ? std::string(std::strerror(errno)) : GifFailure(error);
    return false;
  }
  if (!SizeFits(static_cast<std::size_t>(gif_->SWidth), static_cast<std::size_t>(gif_->SHeight))) {
    failure = SizeRefusal(static_cast<std::size_t>(gif_->SWidth),
                          static_cast<std::size_t>(gif_->SHeight));
    return false;
  }
  return true;
}

// Indexed output needs a global colour table and no local ones, because indices from different
// tables cannot share one palette. Image data is skipped block by block up to the terminator, and
// then the file is closed so that Next reads it from the start.
bool GifSequence::Survey(std::string& failure) {
  if (!OpenGif(failure)) return false;
  indexed_ = gif_->SColorMap != nullptr;
  GifRecordType record = UNDEFINED_RECORD_TYPE;
  do {
    if (DGifGetRecordType(gif_, &record) == GIF_ERROR) {
      failure = GifFailure(gif_->Error);
      return false;
    }
    if (record == IMAGE_DESC_RECORD_TYPE) {
      if (DGifGetImageDesc(gif_) == GIF_ERROR) {
        failure = GifFailure(gif_->Error);
        return false;
      }
      if (gif_->Image.ColorMap) indexed_ = false;
      int codeSize = 0;
      GifByteType* block = nullptr;
      if (DGifGetCode(gif_, &codeSize, &block) == GIF_ERROR) {
        failure = GifFailure(gif_->Error);
        return false;
      }
      // DGifGetCodeNext sets block to null after the last sub-block.
      while (block) {
        if (DGifGetCodeNext(gif_, &block) == GIF_ERROR) {
          failure = GifFailure(gif_->Error);
          return false;
        }
      }
    } else if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
        failure = GifFailure(gif_->Error);
        return false;
      }
      while (block) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
          failure = GifFailure(gif_->Error);
          return false;
        }
      }
    }
  } while (record != TERMINATE_RECORD_TYPE);
  Close();
  surveyed_ = true;
  return true;
}

bool GifSequence::Next(SourcePicture& picture, std::string& failure) {
  picture.name = path_;
  if (!surveyed_ && !Survey(failure)) return false;
  // Reached on the first Next after the survey and after each Restart. frame_ is reset so the
  // canvas is built anew.
  if (!gif_) {
    if (!OpenGif(failure)) return false;
    frame_ = 0;
    pendingDisposal_ = DISPOSAL_UNSPECIFIED;
  }
  const auto width = static_cast<std::size_t>(gif_->SWidth);
  const auto height = static_cast<std::size_t>(gif_->SHeight);
  const std::size_t depth = indexed_ ? 1 : 4;
  // Reset on every call, so only a graphics control extension read in this same call, before its
  // image, applies to that image.
  GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  for (;;) {
    GifRecordType record = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif_, &record) == GIF_ERROR) {
      failure = GifFailure(gif_->Error);
      return false;
    }
    // The end of the frames: false with `failure` left untouched.
    if (record == TERMINATE_RECORD_TYPE) return false;
    if (record == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif_, &code, &block) == GIF_ERROR) {
        failure = GifFailure(gif_->Error);
        return false;
      }
      // block[0] is the sub-block's length, and a graphics control block needs at least 4 bytes.
      if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        DGifExtensionToGCB(block[0], block + 1, &control);
      while (block) {
        if (DGifGetExtensionNext(gif_, &block) == GIF_ERROR) {
          failure = GifFailure(gif_->Error);
          return false;
        }
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif_) == GIF_ERROR) {
      failure = GifFailure(gif_->Error);
      return false;
    }
    // A local colour table wins over the global one. It is used only when building RGBA.
    const ColorMapObject* map = gif_->Image.ColorMap ? gif_->Image.ColorMap : gif_->SColorMap;
    const int background = gif_->SBackGroundColor;
    // The screen before the first image: the transparent colour, or the background colour.
    if (frame_ == 0) {
      // In RGBA, zero bytes mean transparent black. In indexed mode, the fill below overwrites
      // them.
      canvas_.assign(width * height * depth, 0);
      if (indexed_) {
        const int fill = control.TransparentColor != NO_TRANSPARENT_COLOR ? control.TransparentColor
                                                                          : background;
        std::fill(canvas_.begin(), canvas_.end(), static_cast<std::uint8_t>(fill));
      }
    } else {
      // The image before leaves its area as its disposal says.
      if (pendingDisposal_ == DISPOSE_BACKGROUND) {
        const int fill =
            previousTransparent_ != NO_TRANSPARENT_COLOR ? previousTransparent_ : background;
        // The previous image's area is clipped to the screen. In RGBA it is cleared to transparent
        // rather than to the background colour.
        for (int y = previousTop_; y < previousTop_ + previousHeight_; ++y) {
          if (y < 0 || static_cast<std::size_t>(y) >= height) continue;
          for (int x = previousLeft_; x < previousLeft_ + previousWidth_; ++x) {
            if (x < 0 || static_cast<std::size_t>(x) >= width) continue;
            const std::size_t at =
                (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * depth;
            if (indexed_) {
              canvas_[at] = static_cast<std::uint8_t>(fill);
            } else {
              std::fill_n(canvas_.begin() + static_cast<std::ptrdiff_t>(at), 4, 0);
            }
          }
        }
      } else if (pendingDisposal_ == DISPOSE_PREVIOUS && saved_.size() == canvas_.size()) {
        canvas_ = saved_;
      }
    }
    // Saved before this image draws, so that the next call can bring the screen back to how it was
    // before this image.
    if (control.DisposalMode == DISPOSE_PREVIOUS) saved_ = canvas_;
    const GifImageDesc& desc = gif_->Image;
    if (desc.Width <= 0 || desc.Height <= 0 || desc.Width > 65535 || desc.Height > 65535) {
      failure = "damaged GIF: an image of size " + std::to_string(desc.Width) + " x " +
                std::to_string(desc.Height);
      return false;
    }
    std::vector<GifPixelType> line(static_cast<std::size_t>(desc.Width));
    std::vector<int> rows;
    // Interlaced rows come in four passes. For a height of 5, the order is rows 0, 4, 2, 1, 3.
    if (desc.Interlace) {
      const int starts[] = {0, 4, 2, 1};
      const int steps[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass)
        for (int y = starts[pass]; y < desc.Height; y += steps[pass]) rows.push_back(y);
    } else {
      for (int y = 0; y < desc.Height; ++y) rows.push_back(y);
    }
    // Every row is read, even those off the screen, because the decoder must take the data in
    // order.
    for (int row : rows) {
      if (DGifGetLine(gif_, line.data(), desc.Width) == GIF_ERROR) {
        failure = GifFailure(gif_->Error);
        return false;
      }
      const int y = desc.Top + row;
      if (y < 0 || static_cast<std::size_t>(y) >= height) continue;
      for (int column = 0; column < desc.Width; ++column) {
        const int x = desc.Left + column;
        if (x < 0 || static_cast<std::size_t>(x) >= width) continue;
        const int index = line[static_cast<std::size_t>(column)];
        // Transparent pixels leave whatever the canvas already holds.
        if (index == control.TransparentColor) continue;
        const std::size_t at =
            (static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)) * depth;
        if (indexed_) {
          canvas_[at] = static_cast<std::uint8_t>(index);
        } else if (map && index < map->ColorCount) {
          canvas_[at] = map->Colors[index].Red;
          canvas_[at + 1] = map->Colors[index].Green;
          canvas_[at + 2] = map->Colors[index].Blue;
          canvas_[at + 3] = 255;
        }
      }
    }
    // This image's area and disposal are kept for the next call to apply.
    pendingDisposal_ = control.DisposalMode;
    previousLeft_ = desc.Left;
    previousTop_ = desc.Top;
    previousWidth_ = desc.Width;
    previousHeight_ = desc.Height;
    previousTransparent_ = control.TransparentColor;
    ++frame_;

    picture.name = path_ + " frame " + std::to_string(frame_);
    picture.width = width;
    picture.height = height;
    picture.indexed = indexed_;
    // Copies the canvas, which stays here as the base for the next frame.
    picture.pixels = canvas_;
    // Delays under 2 hundredths (0 among them) show as 10, as browsers show them.
    picture.delayCs = control.DelayTime < 2 ? 10 : static_cast<std::uint32_t>(control.DelayTime);
    // Cleared every frame; only the global table gives a palette, and only in indexed mode.
    picture.palette = {};
    picture.paletteSize = 0;
    if (indexed_ && gif_->SColorMap) {
      const ColorMapObject* global = gif_->SColorMap;
      // ColorCount is capped at 256 to fit the table.
      picture.paletteSize = static_cast<std::size_t>(std::min(global->ColorCount, 256));
      for (std::size_t i = 0; i < picture.paletteSize; ++i)
        picture.palette[i] = {global->Colors[i].Red, global->Colors[i].Green,
                              global->Colors[i].Blue};
    }
    return true;
  }
}

}  // namespace

namespace {

// Reads the PNG in `file`; libpng's errors come back through a long jump, so nothing here needs
// a destructor between the jump's setting and its landing but what is released by hand.
bool ReadPngFrom(std::FILE* file, SourcePicture& picture, std::string& failure) {
  PngError error;
  // `error`'s address is the error pointer that OnPngError reads back.
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_read_struct(&png, &info, nullptr);
    failure = "out of memory";
    return false;
  }
  std::vector<png_bytep> rows;
  // setjmp returns nonzero when OnPngError jumps back here, which any libpng call below can cause.
  if (setjmp(error.jump)) {
    png_destroy_read_struct(&png, &info, nullptr);
    failure = std::string("damaged PNG: ") + error.message;
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Checked right after the header is read, before anything is set up for the image data.
  if (!SizeFits(width, height)) {
    png_destroy_read_struct(&png, &info, nullptr);
    failure = SizeRefusal(width, height);
    return false;
  }
  const int colourType = png_get_color_type(png, info);
  picture.width = width;
  picture.height = height;
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    picture.indexed = true;
    // Packing widens 1-, 2- and 4-bit indices to one byte each.
    png_set_packing(png);
    png_colorp entries = nullptr;
    int count = 0;
    png_get_PLTE(png, info, &entries, &count);
    picture.paletteSize = static_cast<std::size_t>(std::clamp(count, 0, 256));
    for (std::size_t i = 0; i < picture.paletteSize; ++i)
      picture.palette[i] = {entries[i].red, entries[i].green, entries[i].blue};
  } else {
    // The transforms turn every other colour type into 8-bit RGBA. Expanding turns low-bit grey
    // and tRNS into full channels and alpha, and 16-bit samples are stripped to 8. The 0xFF alpha
    // filler is added only when neither an alpha channel nor tRNS will give one.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    if (!(colourType & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS))
      png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Lets png_read_image run all the interlace passes, so every row is complete.
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  const std::size_t depth = picture.indexed ? 1 : 4;
  // Pixels must be packed with no padding. For example, a 100-pixel RGBA row must be exactly 400
  // bytes.
  if (rowBytes != std::size_t{width} * depth) {
    png_destroy_read_struct(&png, &info, nullptr);
    failure = "unexpected PNG layout";
    return false;
  }
  picture.pixels.resize(std::size_t{width} * height * depth);
  rows.resize(height);
  // The row pointers aim into picture.pixels. They stay valid because nothing resizes it before
  // the read.
  for (std::size_t y = 0; y < height; ++y) rows[y] = picture.pixels.data() + y * rowBytes;
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

}  // namespace

bool ReadPng(const std::string& path, SourcePicture& picture, std::string& failure) {
  // Reset first, so that no field from an earlier picture survives a short read.
  picture = SourcePicture{};
  picture.name = path;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    failure = std::strerror(errno);
    return false;
  }
  const bool read = ReadPngFrom(file, picture, failure);
  // Closed here whatever the outcome, including after a long jump inside ReadPngFrom.
  std::fclose(file);
  return read;
}

std::unique_ptr<PictureSource> PngFiles(std::vector<std::string> paths) {
  return std::make_unique<PngSequence>(std::move(paths));
}

std::unique_ptr<PictureSource> GifFrames(std::string path) {
  return std::make_unique<GifSequence>(std::move(path));
}

// Example: "frame-2" against "frame-10". The text up to the digits matches, then a 1-digit run
// meets a 2-digit run, so "frame-2" comes first.
bool NaturalLess(const std::string& a, const std::string& b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const bool digitA = std::isdigit(static_cast<unsigned char>(a[i])) != 0;
    const bool digitB = std::isdigit(static_cast<unsigned char>(b[j])) != 0;
    if (digitA && digitB) {
      std::size_t endA = i;
      std::size_t endB = j;
      while (endA < a.size() && std::isdigit(static_cast<unsigned char>(a[endA]))) ++endA;
      while (endB < b.size() && std::isdigit(static_cast<unsigned char>(b[endB]))) ++endB;
      // Numbers compare by value: leading zeros aside, the longer is the greater.
      std::size_t startA = i;
      std::size_t startB = j;
      while (startA + 1 < endA && a[startA] == '0') ++startA;
      while (startB + 1 < endB && b[startB] == '0') ++startB;
      // For example, "10" against "2": lengths 2 and 1, so "2" is less.
      if (endA - startA != endB - startB) return endA - startA < endB - startB;
      const int order = a.compare(startA, endA - startA, b, startB, endB - startB);
      if (order != 0) return order < 0;
      i = endA;
      j = endB;
      continue;
    }
    // Outside digit runs, characters compare one by one by value.
    if (a[i] != b[j]) return a[i] < b[j];
    ++i;
    ++j;
  }
  // The loop stops once either name runs out, so this puts the name that ran out first, such as
  // "frame" before "frame2", ahead.
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  // Names equal in value but not in text, such as "a01" and "a1", fall back to plain comparison so
  // they never tie. Here "a01" comes first, since '0' is less than '1'.
  return a < b;
}

}  // namespace quelmo::encode

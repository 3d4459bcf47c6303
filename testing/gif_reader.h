// Reads an animated GIF back with giflib and plays its images onto a canvas, the way a viewer
// shows them, so tests can compare what is seen with the frames that went in.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "runtime/colour_types.h"

namespace quelmo::testing {

// One image as giflib stores it, placed at left, top on the logical screen. Disposal, delay and
// transparent keep their defaults unless the image has a graphics control block.
struct GifImage {
  int left = 0;
  int top = 0;
  int width = 0;
  int height = 0;
  int disposal = 0;
  int delayHundredths = 0;
  int transparent = NO_TRANSPARENT_COLOR;
  // This stays empty when the image has no local colour table. PlayGif then paints every drawn
  // pixel of such an image black.
  std::vector<Rgb8> colours;  // the image's own colour table
  std::vector<std::uint8_t> indices;
};

struct GifAnimation {
  int width = 0;
  int height = 0;
  // Only records whether a global table exists. Its colours are not kept, and PlayGif never reads
  // them.
  bool hasGlobalColours = false;
  std::vector<GifImage> images;
};

// giflib decodes the whole file up front. A failure to open or to read it gives nothing, and the
// handle is closed on the read failure.
inline std::optional<GifAnimation> ReadGif(const std::string& path) {
  int error = 0;
  GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
  if (gif == nullptr) return std::nullopt;
  if (DGifSlurp(gif) == GIF_ERROR) {
    DGifCloseFile(gif, &error);
    return std::nullopt;
  }
  GifAnimation animation;
  animation.width = gif->SWidth;
  animation.height = gif->SHeight;
  animation.hasGlobalColours = gif->SColorMap != nullptr;
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& saved = gif->SavedImages[i];
    GifImage image;
    image.left = saved.ImageDesc.Left;
    image.top = saved.ImageDesc.Top;
    image.width = saved.ImageDesc.Width;
    image.height = saved.ImageDesc.Height;
    GraphicsControlBlock control{};
    // An image without a graphics control extension keeps disposal 0, delay 0 and no transparent
    // index.
    if (DGifSavedExtensionToGCB(gif, i, &control) == GIF_OK) {
      image.disposal = control.DisposalMode;
      image.delayHundredths = control.DelayTime;
      image.transparent = control.TransparentColor;
    }
    if (const ColorMapObject* map = saved.ImageDesc.ColorMap) {
      for (int c = 0; c < map->ColorCount; ++c)
        image.colours.push_back({map->Colors[c].Red, map->Colors[c].Green, map->Colors[c].Blue});
    }
    // Copies exactly width × height decoded indices, row by row, so indices[y * width + x] is the
    // pixel at x, y of the image.
    image.indices.assign(saved.RasterBits,
                         saved.RasterBits + static_cast<std::size_t>(image.width) * image.height);
    animation.images.push_back(std::move(image));
  }
  DGifCloseFile(gif, &error);
  return animation;
}

// What the screen shows after each image: colours, and the index each pixel was drawn with.
// Pixels nothing was drawn on (or that were cleared) have index -1 and colour 0, 0, 0.
struct GifCanvas {
  int width = 0;
  int height = 0;
  std::vector<int> indices;
  std::vector<Rgb8> colours;

  int IndexAt(int x, int y) const { return indices[static_cast<std::size_t>(y) * width + x]; }
  Rgb8 ColourAt(int x, int y) const { return colours[static_cast<std::size_t>(y) * width + x]; }
};

// Calls `visit`(image number, canvas) after drawing each image.
inline void PlayGif(const GifAnimation& animation,
                    const std::function<void(std::size_t, const GifCanvas&)>& visit) {
  GifCanvas canvas{
      animation.width, animation.height,
      std::vector<int>(static_cast<std::size_t>(animation.width) * animation.height, -1),
      std::vector<Rgb8>(static_cast<std::size_t>(animation.width) * animation.height)};
  const GifImage* previous = nullptr;
  for (const GifImage& image : animation.images) {
    // The previous image's disposal is applied just before the next image is drawn. Only
    // background disposal changes anything: it resets that image's rectangle, clipped to the
    // canvas, to index -1 and black. The other modes leave the canvas as it was.
    if (previous != nullptr && previous->disposal == DISPOSE_BACKGROUND) {
      for (int y = previous->top; y < previous->top + previous->height && y < canvas.height; ++y)
        for (int x = previous->left; x < previous->left + previous->width && x < canvas.width;
             ++x) {
          canvas.indices[static_cast<std::size_t>(y) * canvas.width + x] = -1;
          canvas.colours[static_cast<std::size_t>(y) * canvas.width + x] = {};
        }
    }
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        const int cx = image.left + x, cy = image.top + y;
        // Pixels that fall past the right or bottom edge of the logical screen are dropped.
        if (cx >= canvas.width || cy >= canvas.height) continue;
        const std::uint8_t index = image.indices[static_cast<std::size_t>(y) * image.width + x];
        // Transparent pixels leave whatever the canvas held. With NO_TRANSPARENT_COLOR (-1), no
        // byte index ever matches.
        if (index == image.transparent) continue;
        canvas.indices[static_cast<std::size_t>(cy) * canvas.width + cx] = index;
        // An index beyond the local table is still recorded, but its colour is black. For example,
        // index 5 with a 4-entry table gives black.
        canvas.colours[static_cast<std::size_t>(cy) * canvas.width + cx] =
            index < image.colours.size() ? image.colours[index] : Rgb8{};
      }
    // The image number is the image's position in the vector, so the third image is reported as 2.
    visit(static_cast<std::size_t>(&image - animation.images.data()), canvas);
    previous = &image;
  }
}

}  // namespace quelmo::testing

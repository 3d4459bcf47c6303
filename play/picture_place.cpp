#include "play/picture_place.h"

#include <algorithm>
#include <cstddef>

#include "backdrop/backdrop.h"

namespace quelmo {

int WholeFactor(int width, int height, int roomWidth, int roomHeight) {
  if (width <= 0 || height <= 0) return 0;
  return std::min(roomWidth / width, roomHeight / height);
}

PicturePlace WindowPlace(int width, int height, bool intv, bool floater) {
  PicturePlace place;
  if (intv) {
    place.scale = WholeFactor(width, height, kPictureFrameWidth, kPictureFrameHeight);
    place.x = kTvScreenX + (kPictureFrameWidth - place.scale * width) / 2;
    place.y = kTvScreenY + (kPictureFrameHeight - place.scale * height) / 2;
    return place;
  }
  place.scale = floater ? WholeFactor(width, height, kPictureFrameWidth, kPictureFrameHeight)
                        : WholeFactor(width, height, kWindowScreenWidth, kWindowScreenHeight);
  place.x = (kWindowScreenWidth - place.scale * width) / 2;
  place.y = (kWindowScreenHeight - place.scale * height) / 2;
  return place;
}

void ScalePicture(std::span<const std::uint8_t> source, int width, int height, int scale,
                  std::span<std::uint8_t> target) {
  if (width <= 0 || height <= 0 || scale <= 0) return;
  const std::size_t sourceWidth = static_cast<std::size_t>(width);
  const std::size_t shownWidth = sourceWidth * static_cast<std::size_t>(scale);
  const std::size_t shownHeight =
      static_cast<std::size_t>(height) * static_cast<std::size_t>(scale);
  if (source.size() < sourceWidth * static_cast<std::size_t>(height) ||
      target.size() < 4 + shownWidth * shownHeight || shownWidth > 0x10000 ||
      shownHeight > 0x10000) {
    return;
  }
  target[0] = static_cast<std::uint8_t>((shownWidth - 1) & 0xFF);
  target[1] = static_cast<std::uint8_t>((shownWidth - 1) >> 8);
  target[2] = static_cast<std::uint8_t>((shownHeight - 1) & 0xFF);
  target[3] = static_cast<std::uint8_t>((shownHeight - 1) >> 8);
  std::uint8_t* out = target.data() + 4;
  for (int row = 0; row < height; ++row) {
    const std::uint8_t* in = source.data() + static_cast<std::size_t>(row) * sourceWidth;
    std::uint8_t* first = out;
    for (std::size_t x = 0; x < sourceWidth; ++x) {
      std::fill_n(out, scale, in[x]);
      out += scale;
    }
    // The other rows of the band repeat the first.
    for (int copy = 1; copy < scale; ++copy) {
      std::copy_n(first, shownWidth, out);
      out += shownWidth;
    }
  }
}

}  // namespace quelmo

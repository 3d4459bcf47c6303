#include "play/picture_place.h"

#include <algorithm>
#include <cstddef>

#include "backdrop/backdrop.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"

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

PictureLayout PlanPicture(const FlicHeader& header, EffectSet effects) {
  PictureLayout layout;
  layout.effects = effects;
  layout.madeFor320x200 = PlayerReadingOf(header).byOwnFrameList;
  if (layout.madeFor320x200) return layout;

  const int width = header.width;
  const int height = header.height;
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  layout.fullScreen = {width, height, PixelAspect::Square};
  EffectSet& fitted = layout.effects;
  // GHOSTLY's greys take the place of the palette's colours: a deeper picture has none.
  const PixelFormat format = ExamineFlicHeader(header.bytes).format;
  if (format != PixelFormat::Indexed8 && fitted.Has(Effect::Ghostly)) {
    fitted.Remove(Effect::Ghostly);
    layout.notes.push_back(std::to_string(DepthOf(format)) +
                           "-bit colour has no palette for GHOSTLY's greys; GHOSTLY left out");
  }
  if (!fitted.Has(Effect::FullScreen) &&
      WholeFactor(width, height, kWindowScreenWidth, kWindowScreenHeight) == 0) {
    fitted.Add(Effect::FullScreen);
    fitted.Remove(Effect::Intv);
    fitted.Remove(Effect::Floater);
    layout.notes.push_back(size + " does not fit the 640 x 480 window; playing full screen");
  }
  const bool fitsFrame = WholeFactor(width, height, kPictureFrameWidth, kPictureFrameHeight) != 0;
  if (fitted.Has(Effect::Intv) && !fitsFrame) {
    fitted.Remove(Effect::Intv);
    layout.notes.push_back(size + " does not fit the television's 320 x 200 screen; INTV left out");
  }
  if (fitted.Has(Effect::Floater) && !fitsFrame) {
    fitted.Remove(Effect::Floater);
    layout.notes.push_back(size +
                           " is larger than the 320 x 200 a floating picture may take; "
                           "FLOATER left out");
  }
  layout.window = WindowPlace(width, height, fitted.Has(Effect::Intv), fitted.Has(Effect::Floater));
  layout.window.scale = std::max(layout.window.scale, 1);
  layout.largestWindowScale = WindowPlace(width, height, false, false).scale;
  return layout;
}

namespace {

template <class Pixel>
void ScaleAny(std::span<const Pixel> source, std::size_t width, std::size_t height,
              std::size_t scale, std::span<Pixel> target) {
  const std::size_t shownWidth = width * scale;
  if (scale == 0 || source.size() < width * height || target.size() < shownWidth * height * scale) {
    return;
  }
  Pixel* out = target.data();
  for (std::size_t row = 0; row < height; ++row) {
    const Pixel* in = source.data() + row * width;
    Pixel* first = out;
    for (std::size_t x = 0; x < width; ++x, out += scale) std::fill_n(out, scale, in[x]);
    // The other rows of the band repeat the first.
    for (std::size_t copy = 1; copy < scale; ++copy, out += shownWidth) {
      std::copy_n(first, shownWidth, out);
    }
  }
}

}  // namespace

void ScalePixels(std::span<const std::uint8_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint8_t> target) {
  ScaleAny(source, width, height, scale, target);
}

void ScalePixels(std::span<const std::uint32_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint32_t> target) {
  ScaleAny(source, width, height, scale, target);
}

}  // namespace quelmo

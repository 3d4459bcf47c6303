/*
 * Decides once before play where a picture of the file's size goes and at what scale, then scales
 * its pixels at play time. PlanPicture hands a file the player reads by its own frame list to the
 * backdrop painter. For any other file it drops each effect the picture cannot take and notes why.
 * WindowPlace then centres the picture at the largest whole factor that WholeFactor allows.
 * ScalePixels repeats each pixel scale x scale: it picks a row scaler by factor and copies each
 * band's first row below it.
 */
#include "play/picture_place.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "backdrop/backdrop.h"
#include "flic/flic_reader.h"
#include "flic/frame_list.h"

namespace quelmo {

// Integer division gives how many whole copies fit on each axis, and the smaller count wins. For
// example, 100 x 80 in 640 x 480 gives min(6, 6) = 6, while 700 x 10 gives min(0, 48) = 0.
int WholeFactor(int width, int height, int roomWidth, int roomHeight) {
  if (width <= 0 || height <= 0) return 0;
  return std::min(roomWidth / width, roomHeight / height);
}

PicturePlace WindowPlace(int width, int height, bool intv, bool floater) {
  PicturePlace place;
  if (intv) {
    place.scale = WholeFactor(width, height, kPictureFrameWidth, kPictureFrameHeight);
    // This centres the picture within the television's screen offset. For example, 160 x 100 takes
    // scale 2 and fills the 320 x 200 frame exactly, so x is kTvScreenX.
    place.x = kTvScreenX + (kPictureFrameWidth - place.scale * width) / 2;
    place.y = kTvScreenY + (kPictureFrameHeight - place.scale * height) / 2;
    return place;
  }
  // FLOATER caps the factor at what the 320 x 200 frame allows, but the start place below is still
  // centred on the whole window, where drifting begins.
  place.scale = floater ? WholeFactor(width, height, kPictureFrameWidth, kPictureFrameHeight)
                        : WholeFactor(width, height, kWindowScreenWidth, kWindowScreenHeight);
  place.x = (kWindowScreenWidth - place.scale * width) / 2;
  place.y = (kWindowScreenHeight - place.scale * height) / 2;
  return place;
}

PictureLayout PlanPicture(const FlicHeader& header, EffectSet effects) {
  PictureLayout layout;
  layout.effects = effects;
  // A file read by its own frame list returns here with the effects as asked, no notes and the
  // default window place.
  layout.madeFor320x200 = PlayerReadingOf(header).byOwnFrameList;
  if (layout.madeFor320x200) return layout;

  const int width = header.width;
  const int height = header.height;
  const std::string size = std::to_string(width) + " x " + std::to_string(height);
  layout.fullScreen = {width, height, PixelAspect::Square};
  // This is a reference, so each removal below changes layout.effects itself, and every later
  // check sees what the earlier checks removed.
  EffectSet& fitted = layout.effects;
  // GHOSTLY's greys take the place of the palette's colours: a deeper picture has none.
  const PixelFormat format = ExamineFlicHeader(header.bytes).format;
  if (format != PixelFormat::Indexed8 && fitted.Has(Effect::Ghostly)) {
    fitted.Remove(Effect::Ghostly);
    layout.notes.push_back(std::to_string(DepthOf(format)) +
                           "-bit colour has no palette for GHOSTLY's greys; GHOSTLY left out");
  }
  // A picture the window cannot hold even at factor 1 goes full screen. INTV and FLOATER are
  // dropped silently with it, so the two checks below add no note for them.
  if (!fitted.Has(Effect::FullScreen) &&
      WholeFactor(width, height, kWindowScreenWidth, kWindowScreenHeight) == 0) {
    fitted.Add(Effect::FullScreen);
    fitted.Remove(Effect::Intv);
    fitted.Remove(Effect::Floater);
    layout.notes.push_back(size + " does not fit the 640 x 480 window; playing full screen");
  }
  // For example, 640 x 400 fits the window at factor 1 (640/640, 480/400), but 320/640 is 0 for
  // the frame, so it loses INTV and FLOATER with a note for each.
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
  // Only the scale is raised. x and y keep the values WindowPlace computed, which for scale 0 fall
  // at the centre of the room it measured.
  layout.window.scale = std::max(layout.window.scale, 1);
  // The factor in the plain window is never smaller than the factor in the 320 x 200 frame, so
  // buffers sized for it also hold the INTV and FLOATER placements.
  layout.largestWindowScale = WindowPlace(width, height, false, false).scale;
  return layout;
}

namespace {

// One row of `width` pixels, each `scale` times; a scale known when compiled makes each pixel a
// few stores instead of a call, and twice or four times takes sixteen pixels at a time.
template <std::size_t kScale>
void ScaleRow(const std::uint8_t* in, std::size_t width, std::size_t, std::uint8_t* out) {
  // The third argument is ignored because kScale fixes the factor. It is there so that every table
  // entry shares the RowScaler signature.
  std::size_t x = 0;
#ifdef __SSE2__
  // Unpacking a register with itself doubles each byte, so sixteen pixels become 32 bytes.
  // Unpacking those 16-bit pairs with themselves again gives 64 bytes for factor 4.
  if constexpr (kScale == 2 || kScale == 4) {
    for (; x + 16 <= width; x += 16, out += 16 * kScale) {
      const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + x));
      const __m128i low = _mm_unpacklo_epi8(pixels, pixels);
      const __m128i high = _mm_unpackhi_epi8(pixels, pixels);
      auto* target = reinterpret_cast<__m128i*>(out);
      if constexpr (kScale == 2) {
        _mm_storeu_si128(target, low);
        _mm_storeu_si128(target + 1, high);
      } else {
        _mm_storeu_si128(target, _mm_unpacklo_epi16(low, low));
        _mm_storeu_si128(target + 1, _mm_unpackhi_epi16(low, low));
        _mm_storeu_si128(target + 2, _mm_unpacklo_epi16(high, high));
        _mm_storeu_si128(target + 3, _mm_unpackhi_epi16(high, high));
      }
    }
  }
#endif
  // This finishes the pixels the vector loop left: the tail at factors 2 and 4, or every pixel at
  // other factors or without SSE2.
  for (; x < width; ++x, out += kScale) std::memset(out, in[x], kScale);
}

template <class Pixel>
void ScaleRowAnyFactor(const Pixel* in, std::size_t width, std::size_t scale, Pixel* out) {
  for (std::size_t x = 0; x < width; ++x, out += scale) std::fill_n(out, scale, in[x]);
}

template <class Pixel, class RowScaler>
void ScaleAny(std::span<const Pixel> source, std::size_t width, std::size_t height,
              std::size_t scale, std::span<Pixel> target, RowScaler scaleRow) {
  const std::size_t shownWidth = width * scale;
  // Nothing is written unless the target holds height bands of scale rows of shownWidth pixels.
  // For example, 320 x 200 at factor 2 needs 640 * 200 * 2 = 256000 entries.
  if (scale == 0 || source.size() < width * height || target.size() < shownWidth * height * scale) {
    return;
  }
  Pixel* out = target.data();
  for (std::size_t row = 0; row < height; ++row) {
    Pixel* first = out;
    // Only the first row of each band is scaled. The other rows are plain copies of it, which
    // needs no per-pixel work.
    scaleRow(source.data() + row * width, width, scale, out);
    out += shownWidth;
    // The other rows of the band repeat the first.
    for (std::size_t copy = 1; copy < scale; ++copy, out += shownWidth) {
      std::copy_n(first, shownWidth, out);
    }
  }
}

}  // namespace

void ScalePixels(std::span<const std::uint8_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint8_t> target) {
  using RowScaler = void (*)(const std::uint8_t*, std::size_t, std::size_t, std::uint8_t*);
  // The table is indexed by factor. Entry 0 is never called because ScaleAny returns at scale 0,
  // and factors 9 and above take the general loop.
  static constexpr std::array<RowScaler, 9> kScalers = {ScaleRowAnyFactor<std::uint8_t>,
                                                        ScaleRow<1>,
                                                        ScaleRow<2>,
                                                        ScaleRow<3>,
                                                        ScaleRow<4>,
                                                        ScaleRow<5>,
                                                        ScaleRow<6>,
                                                        ScaleRow<7>,
                                                        ScaleRow<8>};
  ScaleAny(source, width, height, scale, target,
           scale < kScalers.size() ? kScalers[scale] : ScaleRowAnyFactor<std::uint8_t>);
}

void ScalePixels(std::span<const std::uint32_t> source, std::size_t width, std::size_t height,
                 std::size_t scale, std::span<std::uint32_t> target) {
  // True-colour pixels have no fixed-factor path, so every factor runs through the general loop.
  ScaleAny(source, width, height, scale, target, ScaleRowAnyFactor<std::uint32_t>);
}

}  // namespace quelmo

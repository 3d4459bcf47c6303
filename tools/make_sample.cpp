// make_sample: writes the project's own sample animation, quelmo.flc (and quelmo.fli), into the
// folder given (samples/ of the source tree by default). A plasma whose colours flow through a
// cycling palette, with the name QUELMO bobbing over it in rainbow bands; the last frame leads
// smoothly back into the first, so the animation loops without a seam.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "tools/flic_encoder.h"

namespace quelmo {
namespace {

constexpr int kFrames = 64;
constexpr int kPlasmaColours = 128;  // indices 0 to 127
constexpr int kLetterFirst = 128;    // indices 128 to 191: the letters' bands
constexpr int kLetterColours = 64;
constexpr std::uint8_t kShadow = 192;

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCell = 8;  // pixels per glyph cell
constexpr int kLetterPitch = 48;
constexpr int kShadowOffset = 5;

struct Glyph {
  char letter;
  std::array<const char*, kGlyphHeight> rows;
};

constexpr std::array<Glyph, 6> kName = {{
    {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
    {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
    {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
    {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
    {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
    {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
}};

std::uint8_t SixBit(double level) {
  const long value = std::lround(std::clamp(level, 0.0, 1.0) * 63.0);
  return static_cast<std::uint8_t>(value);
}

// A smooth rainbow: t in turns, each component a shifted cosine.
Rgb Rainbow(double t, double brightness, double floor) {
  auto wave = [&](double shift) {
    return floor +
           (brightness - floor) * (0.5 + 0.5 * std::cos(2 * std::numbers::pi * (t + shift)));
  };
  return {SixBit(wave(0.0)), SixBit(wave(1.0 / 3)), SixBit(wave(2.0 / 3))};
}

std::vector<std::uint8_t> PlasmaIndices() {
  std::vector<std::uint8_t> pixels(kFramePixelCount);
  for (int y = 0; y < kFlicHeight; ++y) {
    for (int x = 0; x < kFlicWidth; ++x) {
      const double dx = x - 160.0;
      const double dy = y - 100.0;
      const double sum = std::sin(x / 23.0) + std::sin(y / 13.0) + std::sin((x + y) / 29.0) +
                         std::sin(std::sqrt(dx * dx + dy * dy) / 11.0);
      const int index = static_cast<int>(std::floor((sum + 4.0) / 8.0 * kPlasmaColours * 2));
      pixels[static_cast<std::size_t>(y) * kFlicWidth + x] =
          static_cast<std::uint8_t>(index % kPlasmaColours);
    }
  }
  return pixels;
}

void DrawName(std::vector<std::uint8_t>& pixels, double phase, bool shadow) {
  const int left = (kFlicWidth - (static_cast<int>(kName.size()) * kLetterPitch - 8)) / 2;
  for (std::size_t letter = 0; letter < kName.size(); ++letter) {
    const int top =
        72 +
        static_cast<int>(std::lround(26.0 * std::sin(2 * std::numbers::pi * phase + 0.9 * letter)));
    const int offset = shadow ? kShadowOffset : 0;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (kName[letter].rows[row][column] != '#') continue;
        for (int py = 0; py < kCell; ++py) {
          for (int px = 0; px < kCell; ++px) {
            const int x =
                left + static_cast<int>(letter) * kLetterPitch + column * kCell + px + offset;
            const int y = top + row * kCell + py + offset;
            if (x < 0 || x >= kFlicWidth || y < 0 || y >= kFlicHeight) continue;
            // Bands follow the screen row, so a moving letter changes only along its edges.
            const std::uint8_t colour =
                shadow ? kShadow
                       : static_cast<std::uint8_t>(kLetterFirst + (y / 2) % kLetterColours);
            pixels[static_cast<std::size_t>(y) * kFlicWidth + x] = colour;
          }
        }
      }
    }
  }
}

std::vector<FlicPicture> MakePictures() {
  const std::vector<std::uint8_t> plasma = PlasmaIndices();
  std::vector<FlicPicture> pictures;
  for (int frame = 0; frame < kFrames; ++frame) {
    const double phase = static_cast<double>(frame) / kFrames;
    FlicPicture picture;
    picture.pixels = plasma;
    DrawName(picture.pixels, phase, true);
    DrawName(picture.pixels, phase, false);
    for (int i = 0; i < kPlasmaColours; ++i) {
      picture.palette[i] = Rainbow(static_cast<double>(i) / kPlasmaColours + phase, 0.55, 0.05);
    }
    for (int i = 0; i < kLetterColours; ++i) {
      picture.palette[kLetterFirst + i] =
          Rainbow(static_cast<double>(i) / kLetterColours - 2 * phase, 1.0, 0.35);
    }
    picture.palette[kShadow] = {2, 2, 6};
    pictures.push_back(std::move(picture));
  }
  return pictures;
}

bool Write(const std::string& path, const std::vector<FlicPicture>& pictures,
           const FlicEncodeOptions& options) {
  const Bytes bytes = EncodeFlic(pictures, options);
  if (!WriteBytesToFile(path, bytes)) {
    std::fprintf(stderr, "make_sample: cannot write %s\n", path.c_str());
    return false;
  }
  std::printf("%s: %zu frames, %zu bytes\n", path.c_str(), pictures.size(), bytes.size());
  return true;
}

}  // namespace
}  // namespace quelmo

int main(int argc, char** argv) {
  using namespace quelmo;
  const std::string folder = argc > 1 ? argv[1] : QUELMO_PROJECT_SAMPLES;
  const std::vector<FlicPicture> pictures = MakePictures();
  const bool flc = Write(folder + "/quelmo.flc", pictures, {FlicFormat::Flc, 50, true});
  // FLI speed counts 1/70 s: 4 is the nearest to 50 ms.
  const bool fli = Write(folder + "/quelmo.fli", pictures, {FlicFormat::Fli, 4, true});
  return flc && fli ? 0 : 1;
}

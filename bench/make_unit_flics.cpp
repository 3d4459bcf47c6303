// Writes a folder of small FLC files like a strategy game's unit animations, for the conversion
// benchmark: 60 x 60 to 160 x 160, a key-coloured background (index 0), a shaded figure that
// walks and bobs, a few frames that cycle part of the palette, a ring frame at the end.
//
//   make_unit_flics DIR [COUNT]    (COUNT: 100 by default)
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"

namespace {

using quelmo::FlicPicture;

std::vector<FlicPicture> UnitAnimation(int width, int height, int frames, std::mt19937& random) {
  quelmo::PaletteTable palette{};
  // A ramp of shades for the figure and a few team colours; index 0 is the key colour.
  for (int i = 1; i < 256; ++i) {
    palette[i] = {static_cast<std::uint8_t>((i * 5) & 63), static_cast<std::uint8_t>((i * 3) & 63),
                  static_cast<std::uint8_t>((i * 7 + 11) & 63)};
  }
  const int shadeBase = 16 + static_cast<int>(random() % 64);
  const double phase = (random() % 100) / 16.0;
  std::vector<FlicPicture> pictures(static_cast<std::size_t>(frames));
  for (int k = 0; k < frames; ++k) {
    FlicPicture& picture = pictures[static_cast<std::size_t>(k)];
    picture.pixels.assign(static_cast<std::size_t>(width) * height, 0);
    const double step = 2 * 3.14159265 * k / frames + phase;
    const double cx = width / 2.0 + std::sin(step) * width / 8.0;
    const double cy = height / 2.0 + std::cos(2 * step) * height / 16.0;
    const double rx = width / 4.0, ry = height / 3.0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const double dx = (x - cx) / rx, dy = (y - cy) / ry;
        const double d = dx * dx + dy * dy;
        std::uint8_t index = 0;
        if (d < 1.0) {
          // Body shaded from the light; a banner in a team colour; limbs that swing.
          index = static_cast<std::uint8_t>(shadeBase + static_cast<int>((1.0 - d) * 24) +
                                            (dx > 0.3 ? 4 : 0));
          if (dy < -0.6 && std::abs(dx) < 0.3) index = 200;
        } else if (y > cy + ry * 0.8 && y < cy + ry * 1.3 &&
                   std::abs(x - cx - std::sin(step * 2) * rx * 0.5) < 3) {
          index = 201;
        }
        picture.pixels[static_cast<std::size_t>(y) * width + x] = index;
      }
    }
    picture.palette = palette;
    // Team colours that pulse in some frames: palette changes after the first.
    if (k % 4 == 2) picture.palette[200] = {63, static_cast<std::uint8_t>(k & 63), 0};
  }
  return pictures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: make_unit_flics DIR [COUNT]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 100;
  std::filesystem::create_directories(dir);
  std::mt19937 random(20261217);
  for (int n = 0; n < count; ++n) {
    const int width = 60 + static_cast<int>(random() % 51) * 2;  // 60 to 160, even
    const int height = 60 + static_cast<int>(random() % 101);    // 60 to 160
    const int frames = 8 + static_cast<int>(random() % 25);
    const auto pictures = UnitAnimation(width, height, frames, random);
    char name[32];
    std::snprintf(name, sizeof name, "unit%03d.flc", n);
    const quelmo::FlicEncodeOptions options{quelmo::FlicFormat::Flc,
                                            static_cast<std::uint32_t>(60 + 10 * (n % 5)), true,
                                            width, height};
    if (!quelmo::WriteBytesToFile((dir / name).string(), quelmo::EncodeFlic(pictures, options))) {
      std::fprintf(stderr, "make_unit_flics: cannot write %s\n", (dir / name).c_str());
      return 1;
    }
  }
  return 0;
}

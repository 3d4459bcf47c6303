// Writes the FLC files of 15, 16 and 24 bits a pixel that the deep-colour tests and the decoding
// benchmark check against ffmpeg: each animation's pictures as PNG frames, then written by the
// project's writer (what `quelmo-render --encode OUT.flc --depth D FRAMES/` does) at each depth.
// The pictures are made from integers alone, so the files are the same on every machine.
//
//   make_deep_flics DIR [NAME]   (writes DIR/NAME_D.flc, the frames in DIR/NAME/; NAME: only
//                                 that animation)
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "encode/encode_job.h"
#include "encode/flic_writer.h"

namespace {

namespace fs = std::filesystem;

struct Picture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  void Set(int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a = 255) {
    std::uint8_t* p = rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    p[0] = r;
    p[1] = g;
    p[2] = b;
    p[3] = a;
  }
};

struct Animation {
  std::string name;
  int width;
  int height;
  int frames;
  // Picture k of the animation, drawn onto a black one.
  void (*draw)(Picture& picture, int k, std::mt19937& random);
};

// A smooth gradient that scrolls a pixel a frame under a bouncing disc: long deltas of literals.
void Gradient(Picture& p, int k, std::mt19937&) {
  const int cx = (k * 7) % p.width;
  const int cy = p.height / 2 + ((k * 5) % 40) - 20;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const int dx = x - cx;
      const int dy = y - cy;
      if (dx * dx + dy * dy < 400) {
        p.Set(x, y, 250, static_cast<std::uint8_t>(40 + k), 30);
      } else {
        p.Set(x, y, static_cast<std::uint8_t>((x + k) * 255 / (p.width + 64)),
              static_cast<std::uint8_t>(y * 255 / p.height),
              static_cast<std::uint8_t>(((x + k) ^ y) & 0xFF));
      }
    }
  }
}

// A sprite walking on a flat background with a transparent corner; the same picture twice (an
// empty frame) and a black one (BLACK).
void Sprite(Picture& p, int k, std::mt19937&) {
  if (k == 5) return;
  const int step = k == 3 ? 2 : k;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const bool body = x >= 4 + 5 * step && x < 16 + 5 * step && y >= 10 && y < 34;
      const bool corner = x < 4 && y < 4;
      if (corner) {
        p.Set(x, y, 0, 0, 0, 0);
      } else if (body) {
        p.Set(x, y, static_cast<std::uint8_t>(60 + 12 * (y % 8)), 200,
              static_cast<std::uint8_t>(20 * step));
      } else {
        p.Set(x, y, 32, 64, 96);
      }
    }
  }
}

// Noise in every pixel of every frame: nothing but DTA_COPY pays (at an odd width only at 15
// and 16 bits, where a run-length row costs what a padded copy row does).
void Noise(Picture& p, int, std::mt19937& random) {
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const std::uint32_t v = static_cast<std::uint32_t>(random());
      p.Set(x, y, static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
            static_cast<std::uint8_t>(v >> 16));
    }
  }
}

// A scene of flat bands and a few moving shapes with sparse speckles: runs and short deltas, the
// kind of picture a game's cut-scene has.
void Scene(Picture& p, int k, std::mt19937& random) {
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t band = static_cast<std::uint8_t>((y / 24) * 20);
    for (int x = 0; x < p.width; ++x) p.Set(x, y, band, static_cast<std::uint8_t>(band / 2), 90);
  }
  for (int shape = 0; shape < 6; ++shape) {
    const int left = (shape * 97 + k * (3 + shape)) % (p.width - 40);
    const int top = (shape * 61 + k * 2) % (p.height - 30);
    for (int y = top; y < top + 30; ++y) {
      for (int x = left; x < left + 40; ++x) {
        p.Set(x, y, static_cast<std::uint8_t>(40 * shape),
              static_cast<std::uint8_t>(255 - 30 * shape),
              static_cast<std::uint8_t>((x - left) * 6));
      }
    }
  }
  for (int speck = 0; speck < p.width / 4; ++speck) {
    const int x = static_cast<int>(random() % static_cast<unsigned>(p.width));
    const int y = static_cast<int>(random() % static_cast<unsigned>(p.height));
    p.Set(x, y, 255, 255, static_cast<std::uint8_t>(random()));
  }
}

const Animation kAnimations[] = {
    {"gradient", 320, 200, 24, Gradient},
    {"sprite", 64, 48, 8, Sprite},
    {"noise", 34, 17, 4, Noise},
    {"scene", 640, 480, 30, Scene},
    {"dot", 1, 1, 3, Noise},
};

bool WritePng(const fs::path& path, const Picture& picture) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  png_init_io(png, file);
  png_set_compression_level(png, 1);
  png_set_IHDR(png, info, static_cast<png_uint_32>(picture.width),
               static_cast<png_uint_32>(picture.height), 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < picture.height; ++y)
    png_write_row(png, picture.rgba.data() + static_cast<std::size_t>(y) * picture.width * 4);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_deep_flics DIR [NAME]\n");
    return 2;
  }
  const fs::path dir = argv[1];
  for (const Animation& animation : kAnimations) {
    if (argc == 3 && animation.name != argv[2]) continue;
    const fs::path frames = dir / animation.name;
    fs::create_directories(frames);
    std::mt19937 random(20261217);
    for (int k = 0; k < animation.frames; ++k) {
      Picture picture{animation.width, animation.height,
                      std::vector<std::uint8_t>(
                          static_cast<std::size_t>(animation.width) * animation.height * 4, 0)};
      for (std::size_t i = 3; i < picture.rgba.size(); i += 4) picture.rgba[i] = 255;
      animation.draw(picture, k, random);
      char name[32];
      std::snprintf(name, sizeof name, "frame-%02d.png", k);
      if (!WritePng(frames / name, picture)) {
        std::fprintf(stderr, "make_deep_flics: cannot write %s\n", (frames / name).c_str());
        return 1;
      }
    }
    for (const std::uint16_t depth : {15, 16, 24}) {
      quelmo::encode::EncodeSettings settings;
      settings.inputs = {frames.string()};
      settings.depth = depth;
      settings.delayMs = 40;
      quelmo::encode::MemorySink sink;
      const quelmo::encode::EncodeOutcome outcome = quelmo::encode::EncodeFlic(settings, sink);
      const fs::path out = dir / (animation.name + "_" + std::to_string(depth) + ".flc");
      if (outcome.exitCode != 0) {
        std::fprintf(stderr, "make_deep_flics: %s: %s\n", out.c_str(), outcome.problem.c_str());
        return 1;
      }
      std::ofstream file(out, std::ios::binary);
      file.write(reinterpret_cast<const char*>(sink.Data().data()),
                 static_cast<std::streamsize>(sink.Data().size()));
      if (!file) {
        std::fprintf(stderr, "make_deep_flics: cannot write %s\n", out.c_str());
        return 1;
      }
    }
  }
  return 0;
}

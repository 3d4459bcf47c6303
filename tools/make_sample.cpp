// make_sample: writes the project's own sample animation, quelmo.flc (and quelmo.fli), into the
// folder given (samples/ of the source tree by default). A still night sky with stars; the name
// QUELMO bobs across it in chrome bands, three shaded balls bounce along the ground, and two
// stars turn in the top corners, their colour slowly changing. Every motion repeats exactly once
// per pass, so the ring frame leads back into the first picture without a seam.
//
// The animation is made of moving pixels rather than palette cycling, and the background is one
// colour per row with colours that stay where they are on screen: what an object uncovers is a
// run of one colour, which keeps the deltas (and any GIF made from a run) small.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "flic/flic_encoder.h"

namespace quelmo {
namespace {

constexpr int kFrames = 80;
constexpr double kTurn = 2 * std::numbers::pi;

// Colour indices. All stay below 248: the backdrops keep 248 to 255 for themselves.
constexpr int kSkyFirst = 0;  // 0 to 63, top to bottom
constexpr int kSkyColours = 64;
constexpr int kGroundFirst = 64;  // 64 to 75, one a row
constexpr int kStarFirst = 80;    // 80 to 82, dim to bright
constexpr int kBallFirst = 96;    // 96 to 143: three balls of 16 shades
constexpr int kBallShades = 16;
constexpr std::uint8_t kBallShadow = 144;
constexpr int kBandFirst = 160;  // 160 to 223: the letters' bands, fixed to screen rows
constexpr int kBandColours = 64;
constexpr std::uint8_t kLetterShadow = 224;
constexpr std::uint8_t kTurningStarFill = 232;  // the only colours that change during play
constexpr std::uint8_t kTurningStarCoreColour = 233;

constexpr int kGroundTop = 188;
constexpr int kGroundRows = kFlicHeight - kGroundTop;

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
constexpr int kCell = 7;  // pixels per glyph cell
constexpr int kLetterPitch = 44;
constexpr int kLetterShadowOffset = 3;
constexpr int kLetterRest = 50;  // top of a letter in the middle of its bob
constexpr int kLetterBob = 13;
// The rows the bands cover: every row a letter can reach.
constexpr int kBandTop = kLetterRest - kLetterBob;
constexpr int kBandBottom = kLetterRest + kLetterBob + kGlyphHeight * kCell;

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

struct Ball {
  Rgb colour;
  int radius;
  double height;  // of the bounce, in pixels
  int bounces;    // per pass
  double start;   // where along its way across the screen it is in the first picture, in turns
};

constexpr std::array<Ball, 3> kBalls = {{
    {{63, 14, 10}, 8, 52, 4, 0.0},
    {{16, 58, 18}, 7, 38, 5, 0.33},
    {{20, 34, 63}, 9, 46, 3, 0.67},
}};

struct TurningStar {
  double centreX;
  double centreY;
  double direction;  // +1 turns clockwise on screen, -1 against
};

constexpr std::array<TurningStar, 2> kTurningStars = {{{24, 22, 1}, {295, 22, -1}}};
constexpr double kTurningStarOuter = 18;
constexpr double kTurningStarInner = 7.5;
constexpr double kTurningStarCore = 5.5;  // a round middle: it looks the same at every angle

std::uint8_t SixBit(double level) {
  return static_cast<std::uint8_t>(std::lround(std::clamp(level, 0.0, 1.0) * 63.0));
}

Rgb Mix(const Rgb& a, const Rgb& b, double t) {
  auto mix = [t](std::uint8_t x, std::uint8_t y) {
    return static_cast<std::uint8_t>(std::lround(x + (y - x) * std::clamp(t, 0.0, 1.0)));
  };
  return {mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue)};
}

// A smooth rainbow: t in turns, each component a shifted cosine.
Rgb Rainbow(double t, double brightness, double floor) {
  auto wave = [&](double shift) {
    return floor + (brightness - floor) * (0.5 + 0.5 * std::cos(kTurn * (t + shift)));
  };
  return {SixBit(wave(0.0)), SixBit(wave(1.0 / 3)), SixBit(wave(2.0 / 3))};
}

void Put(std::vector<std::uint8_t>& pixels, int x, int y, std::uint8_t colour) {
  if (x < 0 || x >= kFlicWidth || y < 0 || y >= kFlicHeight) return;
  pixels[static_cast<std::size_t>(y) * kFlicWidth + x] = colour;
}

PictureColours StillColours() {
  PictureColours colours{};
  for (int i = 0; i < kSkyColours; ++i) {
    // Deep blue at the top, through violet, to a warm glow above the ground.
    const double t = static_cast<double>(i) / (kSkyColours - 1);
    colours[kSkyFirst + i] = t < 0.6 ? Mix({2, 3, 14}, {18, 8, 30}, t / 0.6)
                                     : Mix({18, 8, 30}, {52, 22, 26}, (t - 0.6) / 0.4);
  }
  for (int i = 0; i < kGroundRows; ++i) {
    colours[kGroundFirst + i] =
        Mix({10, 24, 12}, {3, 9, 5}, static_cast<double>(i) / (kGroundRows - 1));
  }
  colours[kStarFirst] = {26, 26, 34};
  colours[kStarFirst + 1] = {44, 44, 52};
  colours[kStarFirst + 2] = {63, 63, 63};
  for (std::size_t ball = 0; ball < kBalls.size(); ++ball) {
    for (int shade = 0; shade < kBallShades; ++shade) {
      // Dark to the ball's colour, then a highlight going white.
      const double t = static_cast<double>(shade) / (kBallShades - 1);
      const Rgb dark = Mix({0, 0, 0}, kBalls[ball].colour, 0.25);
      colours[kBallFirst + ball * kBallShades + shade] =
          t < 0.75 ? Mix(dark, kBalls[ball].colour, t / 0.75)
                   : Mix(kBalls[ball].colour, {63, 63, 63}, (t - 0.75) / 0.25);
    }
  }
  colours[kBallShadow] = {1, 4, 2};
  for (int i = 0; i < kBandColours; ++i) {
    // Chrome: a pale sky over a sharp horizon, then dark earth rising to gold.
    const double t = static_cast<double>(i) / (kBandColours - 1);
    colours[kBandFirst + i] = t < 0.5 ? Mix({63, 63, 63}, {22, 36, 63}, t / 0.5)
                                      : Mix({26, 14, 6}, {63, 54, 18}, (t - 0.5) / 0.5);
  }
  colours[kLetterShadow] = {1, 1, 6};
  return colours;
}

// A fixed scatter of stars (the same every time the sample is made), over the sky only.
void DrawSky(std::vector<std::uint8_t>& pixels) {
  for (int y = 0; y < kFlicHeight; ++y) {
    const std::uint8_t colour =
        y < kGroundTop ? static_cast<std::uint8_t>(kSkyFirst + y * kSkyColours / kGroundTop)
                       : static_cast<std::uint8_t>(kGroundFirst + y - kGroundTop);
    std::fill_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * kFlicWidth, kFlicWidth, colour);
  }
  std::uint32_t seed = 20240607;
  auto next = [&seed](int limit) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(limit));
  };
  for (int star = 0; star < 90; ++star) {
    const int x = next(kFlicWidth);
    const int y = next(kGroundTop - 40);
    const int brightness = next(3);
    Put(pixels, x, y, static_cast<std::uint8_t>(kStarFirst + brightness));
    if (brightness == 2 && star % 3 == 0) {
      for (auto [dx, dy] : {std::pair{-1, 0}, {1, 0}, {0, -1}, {0, 1}})
        Put(pixels, x + dx, y + dy, kStarFirst);
    }
  }
}

void DrawName(std::vector<std::uint8_t>& pixels, double phase, bool shadow) {
  const int left = (kFlicWidth - (static_cast<int>(kName.size()) * kLetterPitch - 2 * kCell)) / 2;
  for (std::size_t letter = 0; letter < kName.size(); ++letter) {
    // One wave travels along the name, once round per pass.
    const int top =
        kLetterRest +
        static_cast<int>(std::lround(kLetterBob * std::sin(kTurn * phase - 0.8 * letter)));
    const int offset = shadow ? kLetterShadowOffset : 0;
    for (int row = 0; row < kGlyphHeight; ++row) {
      for (int column = 0; column < kGlyphWidth; ++column) {
        if (kName[letter].rows[row][column] != '#') continue;
        for (int py = 0; py < kCell; ++py) {
          for (int px = 0; px < kCell; ++px) {
            const int x =
                left + static_cast<int>(letter) * kLetterPitch + column * kCell + px + offset;
            const int y = top + row * kCell + py + offset;
            // Bands follow the screen row, so a moving letter changes only along its edges.
            const int band = std::clamp((y - kBandTop) * kBandColours / (kBandBottom - kBandTop), 0,
                                        kBandColours - 1);
            Put(pixels, x, y,
                shadow ? kLetterShadow : static_cast<std::uint8_t>(kBandFirst + band));
          }
        }
      }
    }
  }
}

void DrawBalls(std::vector<std::uint8_t>& pixels, double phase) {
  for (std::size_t index = 0; index < kBalls.size(); ++index) {
    const Ball& ball = kBalls[index];
    // Across the screen and back once a pass; bounces that land on the ground.
    const double way = std::fmod(phase + ball.start, 1.0);
    const double across = way < 0.5 ? 2 * way : 2 - 2 * way;
    const double centreX = ball.radius + across * (kFlicWidth - 1 - 2 * ball.radius);
    const double lift = std::abs(std::sin(std::numbers::pi * ball.bounces * phase));
    const double centreY = kGroundTop + 3 - ball.radius - ball.height * lift;

    // The shadow on the ground narrows as the ball rises.
    const double shadowHalfWidth = ball.radius * (1.0 - 0.55 * lift);
    for (int y = kGroundTop + 2; y <= kGroundTop + 5; ++y) {
      const double dy = (y - (kGroundTop + 3.5)) / 2.0;
      const double halfWidth = shadowHalfWidth * std::sqrt(std::max(0.0, 1 - dy * dy));
      for (int x = static_cast<int>(std::ceil(centreX - halfWidth));
           x <= static_cast<int>(std::floor(centreX + halfWidth)); ++x)
        Put(pixels, x, y, kBallShadow);
    }

    const int r = ball.radius;
    const int cx = static_cast<int>(std::lround(centreX));
    const int cy = static_cast<int>(std::lround(centreY));
    for (int dy = -r; dy <= r; ++dy) {
      for (int dx = -r; dx <= r; ++dx) {
        const double nx = (dx + 0.5) / (r + 0.5);
        const double ny = (dy + 0.5) / (r + 0.5);
        const double nn = nx * nx + ny * ny;
        if (nn > 1.0) continue;
        // Lit from the upper left, with a small highlight.
        const double nz = std::sqrt(1.0 - nn);
        const double light = std::max(0.0, -0.45 * nx - 0.55 * ny + 0.7 * nz);
        const double highlight = std::pow(light, 12.0);
        const double level = std::clamp(0.78 * light + 0.35 * highlight, 0.0, 1.0);
        const int shade = std::min(kBallShades - 1, static_cast<int>(level * kBallShades));
        Put(pixels, cx + dx, cy + dy,
            static_cast<std::uint8_t>(kBallFirst + index * kBallShades + shade));
      }
    }
  }
}

void DrawTurningStars(std::vector<std::uint8_t>& pixels, double phase) {
  for (const TurningStar& star : kTurningStars) {
    // A fifth of a turn a pass: the five-pointed star looks the same again at the end.
    const double angle = star.direction * phase * kTurn / 5;
    std::array<std::pair<double, double>, 10> corners;
    for (int k = 0; k < 10; ++k) {
      const double radius = k % 2 == 0 ? kTurningStarOuter : kTurningStarInner;
      const double a = angle + k * kTurn / 10 - kTurn / 4;
      corners[k] = {star.centreX + radius * std::cos(a), star.centreY + radius * std::sin(a)};
    }
    const int reach = static_cast<int>(kTurningStarOuter) + 1;
    for (int y = static_cast<int>(star.centreY) - reach; y <= star.centreY + reach; ++y) {
      for (int x = static_cast<int>(star.centreX) - reach; x <= star.centreX + reach; ++x) {
        const double px = x + 0.5, py = y + 0.5;
        if (std::hypot(px - star.centreX, py - star.centreY) < kTurningStarCore) {
          Put(pixels, x, y, kTurningStarCoreColour);
          continue;
        }
        bool inside = false;
        for (std::size_t k = 0, j = corners.size() - 1; k < corners.size(); j = k++) {
          const auto [ax, ay] = corners[k];
          const auto [bx, by] = corners[j];
          if ((ay > py) != (by > py) && px < (bx - ax) * (py - ay) / (by - ay) + ax)
            inside = !inside;
        }
        if (inside) Put(pixels, x, y, kTurningStarFill);
      }
    }
  }
}

std::vector<FlicPicture> MakePictures() {
  std::vector<std::uint8_t> sky(kFramePixelCount);
  DrawSky(sky);
  const PictureColours still = StillColours();
  std::vector<FlicPicture> pictures;
  for (int frame = 0; frame < kFrames; ++frame) {
    const double phase = static_cast<double>(frame) / kFrames;
    FlicPicture picture;
    picture.pixels = sky;
    DrawTurningStars(picture.pixels, phase);
    DrawName(picture.pixels, phase, true);
    DrawName(picture.pixels, phase, false);
    DrawBalls(picture.pixels, phase);
    picture.palette = still;
    // The turning stars' two colours go once round the rainbow per pass, half a turn apart.
    picture.palette[kTurningStarFill] = Rainbow(phase, 1.0, 0.45);
    picture.palette[kTurningStarCoreColour] = Rainbow(phase + 0.5, 1.0, 0.3);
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

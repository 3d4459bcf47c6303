// The floor for the player's processor use: a minimal SDL program that presents a picture of
// WIDTH x HEIGHT palette indices every 25 ms at the size the player shows it, the way any SDL
// player would at the least: each picture converted through a palette into a streaming texture of
// the picture's own size, which the software renderer stretches to its place (no vertical sync).
//
//   present_floor window [WIDTH HEIGHT SCALE X Y]
//   present_floor fullscreen [WIDTH HEIGHT]
//
// window: the player's window (the 640 x 480 screen at the largest whole factor the desktop
// takes), the picture standing at X, Y of that screen at SCALE times its size, drawn over a
// backdrop painted once. fullscreen: the desktop, the picture at 4:3 when it is 320 x 200, else
// at the largest whole factor that fits, centred. Without a size: the 320 x 200 picture where the
// player's plain backdrop puts it. Runs until its window is closed or it is killed.
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

constexpr int kScreenWidth = 640;
constexpr int kScreenHeight = 480;
// The player's room for a window's title bar and frame.
constexpr int kDecorationAllowance = 40;
constexpr long kPeriodNs = 25'000'000;

void AddNs(timespec& time, long ns) {
  time.tv_nsec += ns;
  while (time.tv_nsec >= 1'000'000'000) {
    time.tv_nsec -= 1'000'000'000;
    ++time.tv_sec;
  }
}

int Usage() {
  std::fprintf(stderr,
               "usage: present_floor window [WIDTH HEIGHT SCALE X Y]\n"
               "       present_floor fullscreen [WIDTH HEIGHT]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const bool fullScreen = std::strcmp(argv[1], "fullscreen") == 0;
  if (!fullScreen && std::strcmp(argv[1], "window") != 0) return Usage();
  int width = 320, height = 200, scale = 1, x = 170, y = 150;
  if (argc > 2) {
    if (argc != (fullScreen ? 4 : 7)) return Usage();
    width = std::atoi(argv[2]);
    height = std::atoi(argv[3]);
    if (!fullScreen) {
      scale = std::atoi(argv[4]);
      x = std::atoi(argv[5]);
      y = std::atoi(argv[6]);
    }
    if (width < 1 || height < 1 || scale < 1) return Usage();
  }
  // The window's own surface, not one drawn through OpenGL (in Xvfb, Mesa's software OpenGL).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_floor: %s\n", SDL_GetError());
    return 1;
  }
  int windowScale = 1;
  SDL_Rect usable{};
  if (!fullScreen && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
    windowScale = std::max(
        1, std::min(usable.w / kScreenWidth, (usable.h - kDecorationAllowance) / kScreenHeight));
  }
  SDL_Window* window =
      SDL_CreateWindow("present_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                       fullScreen ? width : kScreenWidth * windowScale,
                       fullScreen ? height : kScreenHeight * windowScale,
                       fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
  SDL_Renderer* renderer =
      window != nullptr ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
  SDL_Texture* texture = renderer != nullptr
                             ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGB888,
                                                 SDL_TEXTUREACCESS_STREAMING, width, height)
                             : nullptr;
  if (texture == nullptr) {
    std::fprintf(stderr, "present_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_NONE);
  SDL_Rect target{x * windowScale, y * windowScale, width * scale * windowScale,
                  height * scale * windowScale};
  if (fullScreen) {
    // The player's shapes: 320 x 200 in tall pixels at 4:3, any other at whole factors.
    const bool tall = width == 320 && height == 200;
    if (!tall) SDL_RenderSetIntegerScale(renderer, SDL_TRUE);
    SDL_RenderSetLogicalSize(renderer, width, tall ? 240 : height);
    target = {0, 0, width, tall ? 240 : height};
  }
  // The backdrop, once.
  SDL_SetRenderDrawColor(renderer, fullScreen ? 0 : 64, fullScreen ? 0 : 64, fullScreen ? 0 : 64,
                         255);
  SDL_RenderClear(renderer);

  // Two pictures of indices shown in turn, so that making them costs nothing, and a palette.
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::array<std::vector<std::uint8_t>, 2> pictures{std::vector<std::uint8_t>(pixels),
                                                    std::vector<std::uint8_t>(pixels)};
  for (std::size_t i = 0; i < pixels; ++i) {
    pictures[0][i] = static_cast<std::uint8_t>(i * 7 + i / static_cast<std::size_t>(width));
    pictures[1][i] = static_cast<std::uint8_t>(i * 3 + 5);
  }
  std::array<std::uint32_t, 256> palette{};
  for (std::uint32_t i = 0; i < 256; ++i) palette[i] = 0xFF000000u | i * 0x010307u;

  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (std::uint32_t frame = 0;; ++frame) {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
      if (event.type == SDL_QUIT ||
          (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
        SDL_Quit();
        return 0;
      }
    }
    void* locked = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(texture, nullptr, &locked, &pitch) == 0) {
      const std::uint8_t* source = pictures[frame % 2].data();
      for (int row = 0; row < height; ++row, source += width) {
        auto* out = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked) +
                                                     static_cast<std::ptrdiff_t>(row) * pitch);
        for (int column = 0; column < width; ++column) out[column] = palette[source[column]];
      }
      SDL_UnlockTexture(texture);
    }
    SDL_RenderCopy(renderer, texture, nullptr, &target);
    SDL_RenderPresent(renderer);
    AddNs(deadline, kPeriodNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  }
}

// The floor for the player's processor use: a minimal SDL program that changes and presents the
// same 320 x 200 area the player shows, every 25 ms, the way the player presents (software
// renderer, a streaming texture, no vertical sync). With "window" it shows a 640 x 480 window
// and copies the changed area alone; with "fullscreen" it stretches a 320 x 200 picture over
// the desktop at 4:3. Runs until its window is closed or it is killed.
//   present_floor window|fullscreen
#include <SDL.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace {

constexpr int kAreaWidth = 320;
constexpr int kAreaHeight = 200;
constexpr long kPeriodNs = 25'000'000;

void AddNs(timespec& time, long ns) {
  time.tv_nsec += ns;
  while (time.tv_nsec >= 1'000'000'000) {
    time.tv_nsec -= 1'000'000'000;
    ++time.tv_sec;
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool fullScreen = argc > 1 && std::strcmp(argv[1], "fullscreen") == 0;
  if (argc != 2 || (!fullScreen && std::strcmp(argv[1], "window") != 0)) {
    std::fprintf(stderr, "usage: present_floor window|fullscreen\n");
    return 2;
  }
  // The window's own surface, not one drawn through OpenGL (in Xvfb, Mesa's software OpenGL).
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "present_floor: %s\n", SDL_GetError());
    return 1;
  }
  const int width = fullScreen ? kAreaWidth : 640;
  const int height = fullScreen ? kAreaHeight : 480;
  SDL_Window* window =
      SDL_CreateWindow("present_floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width,
                       height, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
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
  if (fullScreen) SDL_RenderSetLogicalSize(renderer, kAreaWidth, kAreaWidth * 3 / 4);
  SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
  SDL_RenderClear(renderer);

  static std::array<std::uint32_t, kAreaWidth * kAreaHeight> area;
  const SDL_Rect changed{(width - kAreaWidth) / 2, (height - kAreaHeight) / 2, kAreaWidth,
                         kAreaHeight};
  const SDL_Rect whole{0, 0, kAreaWidth, kAreaWidth * 3 / 4};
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
    area.fill(0xFF000000u | frame * 0x010307u);
    SDL_UpdateTexture(texture, &changed, area.data(), kAreaWidth * 4);
    if (fullScreen) {
      SDL_RenderCopy(renderer, texture, nullptr, &whole);
    } else {
      SDL_RenderCopy(renderer, texture, &changed, &changed);
    }
    SDL_RenderPresent(renderer);
    AddNs(deadline, kPeriodNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
  }
}

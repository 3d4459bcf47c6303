// What a frame of true-colour pixels costs the screen against one of palette indices: a 640 x 480
// picture that changes every pixel each frame, put on the screen and converted into a host's
// 32-bit pixels, as the window presents it.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "display/graphics.h"
#include "display/presented_picture.h"

namespace quelmo {
namespace {

// Each benchmark sets the screen to 640 x 480, then alternates two whole-screen images so that
// every frame changes the screen, and converts the result with Present. BM_IndexedFrame puts
// images of palette indices and BM_TrueColourFrame puts 24-bit colour words, so comparing their
// times shows what true colour costs.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

void StartScreen() {
  GfxResetKernel();
  std::int16_t driver = GfxInstallDriver("BGI256V2", nullptr);
  std::int16_t mode = kMode640x480;
  InitGraph(driver, mode, "");
}

// Converts each area the picture reports stale into the matching spot of a host buffer that is 640
// words wide. The row stride is kWidth * 4 bytes. For example, an area with top 10 and left 20
// starts at word 10 * 640 + 20 = 6420.
void Present(PresentedPicture& picture, std::vector<std::uint32_t>& host) {
  Screen& screen = GfxScreenForHost();
  for (const ScreenRect& area : picture.TakeStale(screen)) {
    picture.Convert(screen, area, host.data() + area.top * kWidth + area.left, kWidth * 4);
  }
  picture.MarkPresented(screen);
}

void BM_IndexedFrame(benchmark::State& state) {
  StartScreen();
  std::vector<std::vector<std::uint8_t>> images(
      2, std::vector<std::uint8_t>(GfxImageBytes(kWidth, kHeight)));
  for (std::size_t k = 0; k < images.size(); ++k) {
    GfxGetImage(0, 0, kWidth - 1, kHeight - 1, images[k]);
    // The first four bytes stay as GfxGetImage filled them. Every byte after them gets an index
    // that differs by k between the two images.
    for (std::size_t i = 4; i < images[k].size(); ++i) {
      images[k][i] = static_cast<std::uint8_t>(i * 7 + k);
    }
  }
  PresentedPicture picture(PixelOrder::kArgbWord);
  std::vector<std::uint32_t> host(kWidth * kHeight);
  std::size_t frame = 0;
  for (auto _ : state) {
    // The two images alternate, so each put changes the whole screen and the whole screen is
    // converted.
    GfxPutImage(0, 0, images[frame++ % 2], PutCopy);
    Present(picture, host);
    benchmark::DoNotOptimize(host.data());
  }
}
BENCHMARK(BM_IndexedFrame)->Unit(benchmark::kMicrosecond);

void BM_TrueColourFrame(benchmark::State& state) {
  StartScreen();
  std::vector<std::vector<std::uint32_t>> images(2, std::vector<std::uint32_t>(kWidth * kHeight));
  for (std::size_t k = 0; k < images.size(); ++k) {
    for (std::size_t i = 0; i < images[k].size(); ++i) {
      // Masked to 24 bits. The two images differ by k, so no pixel stays the same from one frame
      // to the next.
      images[k][i] = static_cast<std::uint32_t>(i * 2654435761u + k) & 0xFFFFFFu;
    }
  }
  PresentedPicture picture(PixelOrder::kArgbWord);
  std::vector<std::uint32_t> host(kWidth * kHeight);
  std::size_t frame = 0;
  for (auto _ : state) {
    GfxPutTrueColourImage(0, 0, kWidth, kHeight, images[frame++ % 2], PutCopy);
    Present(picture, host);
    benchmark::DoNotOptimize(host.data());
  }
}
BENCHMARK(BM_TrueColourFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace quelmo

BENCHMARK_MAIN();

// Frame pacing with the SDL window open and presenting: how close DelayMs keeps a 25 ms frame
// period, and how much processor time waiting costs. Also the processor time of the pause loop,
// which polls KeyWaiting with nothing else to do. Run it in an X server, e.g.
//   xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" build/<dir>/bench/delay_benchmark
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <optional>

#include "display/graphics.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "hosts/sdl/sdl_host.h"

namespace quelmo {
namespace {

double SecondsOf(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// A 640 x 480 screen shown in a window; every frame changes it, so every frame is presented.
struct WindowedScreen {
  Screen screen;
  std::unique_ptr<Host> host;
  std::optional<HostInUse> hostInUse;
  WindowedScreen() {
    screen.width = 640;
    screen.height = 480;
    screen.pixels.assign(640 * 480, 0);
    for (int i = 0; i < 256; ++i) {
      screen.registers[i] = {static_cast<std::uint8_t>(i & 63), static_cast<std::uint8_t>(i >> 2),
                             static_cast<std::uint8_t>(63 - (i & 63))};
    }
    screen.graphicsShown = true;
    host = MakeSdlHost([this]() -> Screen& { return screen; });
    hostInUse.emplace(*host);
    host->PollInput();
  }
  ~WindowedScreen() {
    hostInUse.reset();
    host->Close();
  }
  void DrawFrame(int frame) {
    std::fill(screen.pixels.begin(), screen.pixels.end(), static_cast<std::uint8_t>(frame));
    screen.NoteWholeChange();
  }
};

bool HaveDisplay(benchmark::State& state) {
  if (std::getenv("DISPLAY") != nullptr) return true;
  state.SkipWithError("no X server: run under xvfb-run");
  return false;
}

void BM_FramePeriod25ms(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  constexpr int kFrames = 200;
  constexpr double kPeriodMs = 25.0;
  WindowedScreen windowed;
  double sumDeviation = 0, sumAbsDeviation = 0, worstDeviation = 0, cpuPerSecond = 0;
  double sumOvershoot = 0, worstOvershoot = 0;
  for (auto _ : state) {
    const double cpuStart = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = SecondsOf(CLOCK_MONOTONIC);
    double previous = wallStart;
    for (int frame = 0; frame < kFrames; ++frame) {
      // As the play loop does: draw, wait the frame delay, look for a key.
      windowed.DrawFrame(frame);
      const double delayStart = SecondsOf(CLOCK_MONOTONIC);
      DelayMs(static_cast<std::uint16_t>(kPeriodMs));
      const double overshoot = (SecondsOf(CLOCK_MONOTONIC) - delayStart) * 1000.0 - kPeriodMs;
      sumOvershoot += overshoot;
      worstOvershoot = std::max(worstOvershoot, overshoot);
      KeyWaiting();
      const double now = SecondsOf(CLOCK_MONOTONIC);
      const double deviation = (now - previous) * 1000.0 - kPeriodMs;
      previous = now;
      sumDeviation += deviation;
      sumAbsDeviation += std::fabs(deviation);
      worstDeviation = std::max(worstDeviation, std::fabs(deviation));
    }
    cpuPerSecond =
        (SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / (SecondsOf(CLOCK_MONOTONIC) - wallStart);
  }
  state.counters["mean_dev_ms"] = sumDeviation / kFrames;
  state.counters["mean_abs_dev_ms"] = sumAbsDeviation / kFrames;
  state.counters["worst_dev_ms"] = worstDeviation;
  // The wait alone, without the drawing and key look-up around it.
  state.counters["delay_late_mean_ms"] = sumOvershoot / kFrames;
  state.counters["delay_late_worst_ms"] = worstOvershoot;
  state.counters["cpu_percent"] = cpuPerSecond * 100.0;
}
BENCHMARK(BM_FramePeriod25ms)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The frame delay alone, without a window to present to.
void BM_FramePeriod25msNoWindow(benchmark::State& state) {
  constexpr int kFrames = 200;
  Screen textScreen;
  auto host = MakeSdlHost([&]() -> Screen& { return textScreen; });
  std::optional<HostInUse> hostInUse(std::in_place, *host);
  double sumDeviation = 0, worstDeviation = 0, cpuPerSecond = 0;
  for (auto _ : state) {
    const double cpuStart = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    const double wallStart = SecondsOf(CLOCK_MONOTONIC);
    double previous = wallStart;
    for (int frame = 0; frame < kFrames; ++frame) {
      DelayMs(25);
      const double now = SecondsOf(CLOCK_MONOTONIC);
      const double deviation = (now - previous) * 1000.0 - 25.0;
      previous = now;
      sumDeviation += deviation;
      worstDeviation = std::max(worstDeviation, std::fabs(deviation));
    }
    cpuPerSecond =
        (SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / (SecondsOf(CLOCK_MONOTONIC) - wallStart);
  }
  hostInUse.reset();
  state.counters["mean_dev_ms"] = sumDeviation / kFrames;
  state.counters["worst_dev_ms"] = worstDeviation;
  state.counters["cpu_percent"] = cpuPerSecond * 100.0;
}
BENCHMARK(BM_FramePeriod25msNoWindow)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Pictures a second as the play loop shows them: each frame draws the 320 x 200 picture in the
// middle of the 640 x 480 window and changes two colour registers, then waits the frame delay
// (state.range(0) ms). At delay 0 the rate asked for is the display's refresh rate.
void BM_PicturesPerSecond(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  const auto delayMs = static_cast<std::uint16_t>(state.range(0));
  constexpr double kSeconds = 4.0;
  WindowedScreen windowed;
  Screen& screen = windowed.screen;
  SDL_DisplayMode mode{};
  const int refreshHz = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0
                            ? mode.refresh_rate
                            : kUnknownRefreshHz;
  double picturesPerSecond = 0;
  for (auto _ : state) {
    int frames = 0;
    const double start = SecondsOf(CLOCK_MONOTONIC);
    while (SecondsOf(CLOCK_MONOTONIC) - start < kSeconds) {
      ++frames;
      for (int y = 140; y < 340; ++y) {
        std::fill_n(screen.pixels.begin() + y * 640 + 160, 320,
                    static_cast<std::uint8_t>(frames + y));
      }
      screen.NoteChange(160, 140, 479, 339);
      for (int colour : {200, 201}) {
        screen.registers[colour] = {static_cast<std::uint8_t>(frames & 63), 10, 20};
      }
      ++screen.changeCount;
      DelayMs(delayMs);
      KeyWaiting();
    }
    picturesPerSecond = frames / (SecondsOf(CLOCK_MONOTONIC) - start);
  }
  const double asked = delayMs < RefreshHoldMs(refreshHz) ? refreshHz : 1000.0 / delayMs;
  state.counters["pictures_per_s"] = picturesPerSecond;
  state.counters["asked_per_s"] = asked;
  state.counters["off_percent"] = (picturesPerSecond / asked - 1.0) * 100.0;
}
BENCHMARK(BM_PicturesPerSecond)->Arg(0)->Arg(25)->Iterations(1)->Unit(benchmark::kMillisecond);

// The pause: KeyWaiting polled for three seconds with the window open and nothing typed.
void BM_PauseLoopPolling(benchmark::State& state) {
  if (!HaveDisplay(state)) return;
  WindowedScreen windowed;
  windowed.DrawFrame(1);
  double cpuPerSecond = 0, threadPerSecond = 0;
  std::int64_t polls = 0;
  for (auto _ : state) {
    const double cpuStart = SecondsOf(CLOCK_PROCESS_CPUTIME_ID);
    const double threadStart = SecondsOf(CLOCK_THREAD_CPUTIME_ID);
    const double wallStart = SecondsOf(CLOCK_MONOTONIC);
    while (SecondsOf(CLOCK_MONOTONIC) - wallStart < 3.0) {
      benchmark::DoNotOptimize(KeyWaiting());
      ++polls;
    }
    const double wall = SecondsOf(CLOCK_MONOTONIC) - wallStart;
    cpuPerSecond = (SecondsOf(CLOCK_PROCESS_CPUTIME_ID) - cpuStart) / wall;
    threadPerSecond = (SecondsOf(CLOCK_THREAD_CPUTIME_ID) - threadStart) / wall;
  }
  state.counters["cpu_percent"] = cpuPerSecond * 100.0;
  state.counters["polls_per_s"] = static_cast<double>(polls) / 3.0;
  state.counters["main_thread_cpu_percent"] = threadPerSecond * 100.0;
}
BENCHMARK(BM_PauseLoopPolling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quelmo

BENCHMARK_MAIN();

// Processor use of the real quelmo in a real X server (Xvfb; the program runs itself inside one
// when it is started outside): playing the sample at the default frame delay, paused, and the
// time from start to the loading screen in the window; FLOATER at frame delay 0; and the time
// ESC takes to end play behind a burst of keys.
//
// Counters: cpu_percent is the player's user + system time over the measured wall time, in
// percent of one core. Start-up is timed until the window is titled "quelmo.flc - Quelmo", which
// happens once it shows its first picture (the loading screen); worst_ms is the slowest start.
#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_play/x_session.h"

namespace quelmo::e2e {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr milliseconds kTimeout(15000);
constexpr milliseconds kMeasured(5000);
constexpr char kTitle[] = "quelmo.flc - Quelmo";
constexpr RgbPicture::Pixel kBackdrop{16, 16, 16};

std::vector<std::string> PlayerArgv(const std::vector<std::string>& keywords = {}) {
  std::vector<std::string> argv = {QUELMO_BINARY,
                                   std::string(QUELMO_PROJECT_SAMPLES) + "/quelmo.flc"};
  argv.insert(argv.end(), keywords.begin(), keywords.end());
  return argv;
}

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// A player past its loading screen, with the backdrop showing.
struct RunningPlayer {
  explicit RunningPlayer(const std::vector<std::string>& keywords = {})
      : process(PlayerArgv(keywords)) {}

  XSession x;
  ChildProcess process;
  unsigned long window = 0;

  bool Start() {
    if (!x.Connected() || !process.Started()) return false;
    auto found = x.WaitForWindow(kTitle, kTimeout);
    if (!found) return false;
    window = *found;
    return WaitUntil(
        [this] {
          auto picture = DumpWindow(window);
          return picture && picture->width > 2 && picture->At(2, 2) == kBackdrop;
        },
        kTimeout, milliseconds(50));
  }

  // Also waits for the window to go, so that the next run does not find it.
  void Close() {
    x.RequestClose(window);
    process.WaitForExit(kTimeout);
    WaitUntil([this] { return !x.FindWindow(kTitle); }, kTimeout, milliseconds(5));
  }
};

// Measures the player's processor use over kMeasured of wall time.
void MeasureCpu(benchmark::State& state, RunningPlayer& player) {
  for (auto _ : state) {
    const auto before = player.process.CpuSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(kMeasured);
    const auto after = player.process.CpuSeconds();
    const double wall = SecondsSince(start);
    state.SetIterationTime(wall);
    if (!before || !after) {
      state.SkipWithError("the player ended early");
      return;
    }
    state.counters["cpu_percent"] = (*after - *before) / wall * 100.0;
  }
}

void BM_PlayingCpu(benchmark::State& state) {
  RunningPlayer player;
  if (!player.Start()) {
    state.SkipWithError("the player did not start playing in its window");
    return;
  }
  MeasureCpu(state, player);
  player.Close();
}

void BM_PausedCpu(benchmark::State& state) {
  RunningPlayer player;
  if (!player.Start()) {
    state.SkipWithError("the player did not start playing in its window");
    return;
  }
  SendKeys(player.window, {"p"});
  // Paused once two dumps a little apart show the same picture.
  const bool paused = WaitUntil(
      [&player] {
        auto first = DumpWindow(player.window);
        std::this_thread::sleep_for(milliseconds(200));
        auto second = DumpWindow(player.window);
        return first && second && first->rgb == second->rgb;
      },
      kTimeout, milliseconds(10));
  if (!paused) {
    state.SkipWithError("P did not pause");
    return;
  }
  MeasureCpu(state, player);
  player.Close();
}

// FLOATER starts at frame delay 0: one pass a display refresh, sleeping in between.
void BM_FloaterAtDelayZeroCpu(benchmark::State& state) {
  RunningPlayer player({"floater"});
  if (!player.Start()) {
    state.SkipWithError("the player did not start playing in its window");
    return;
  }
  MeasureCpu(state, player);
  player.Close();
}

// 120 cursor-down keys sent as fast as they go, then ESC: the time from ESC to the end of the
// process (keys beyond the queue's 15 are dropped, so few passes stand between).
void BM_EscapeAfterKeyBurst(benchmark::State& state) {
  double worst = 0;
  for (auto _ : state) {
    RunningPlayer player;
    if (!player.Start()) {
      state.SkipWithError("the player did not start playing in its window");
      return;
    }
    SendKeys(player.window, std::vector<std::string>(120, "Down"), 0);
    const auto start = Clock::now();
    SendKeys(player.window, {"Escape"});
    const bool ended = player.process.WaitForExit(kTimeout).has_value();
    const double elapsed = SecondsSince(start);
    if (!ended) {
      state.SkipWithError("ESC did not end play");
      return;
    }
    state.SetIterationTime(elapsed);
    worst = std::max(worst, elapsed);
    WaitUntil([&player] { return !player.x.FindWindow(kTitle); }, kTimeout, milliseconds(5));
  }
  state.counters["worst_ms"] = worst * 1000.0;
}

void BM_StartupToLoadingScreen(benchmark::State& state) {
  XSession x;
  if (!x.Connected()) {
    state.SkipWithError("no X server");
    return;
  }
  double worst = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    ChildProcess process(PlayerArgv());
    auto window = x.WaitForWindow(kTitle, kTimeout);
    const double elapsed = SecondsSince(start);
    if (!window) {
      state.SkipWithError("no window");
      return;
    }
    state.SetIterationTime(elapsed);
    worst = std::max(worst, elapsed);
    x.RequestClose(*window);
    process.WaitForExit(kTimeout);
    WaitUntil([&x] { return !x.FindWindow(kTitle); }, kTimeout, milliseconds(5));
  }
  state.counters["worst_ms"] = worst * 1000.0;
}

// One program whose processor use is compared: how to start it and the title of its window.
struct Contender {
  const char* name;
  std::vector<std::string> argv;
  std::string title;
};

// Processor use of one run of `contender`: started, left to settle (past the player's loading
// screen), measured, closed. Nothing when it did not show its window.
std::optional<double> RunCpuPercent(XSession& x, const Contender& contender) {
  constexpr milliseconds kSettle(1500);
  constexpr milliseconds kRun(3000);
  ChildProcess process(contender.argv);
  auto window = x.WaitForWindow(contender.title, kTimeout);
  if (!window) return std::nullopt;
  std::this_thread::sleep_for(kSettle);
  const auto before = process.CpuSeconds();
  const auto start = Clock::now();
  std::this_thread::sleep_for(kRun);
  const auto after = process.CpuSeconds();
  const double wall = SecondsSince(start);
  x.RequestClose(*window);
  process.WaitForExit(kTimeout);
  WaitUntil([&] { return !x.FindWindow(contender.title); }, kTimeout, milliseconds(5));
  if (!before || !after) return std::nullopt;
  return (*after - *before) / wall * 100.0;
}

// The player presenting the sample at its 25 ms frame delay, in the window and full screen, side
// by side with a plain SDL program that changes and presents the same 320 x 200 area every 25 ms
// the same way (bench/present_floor.cpp), in runs taken in turn so that a change of the machine's
// load falls on all of them alike. QUELMO_COMPARE_BINARY names another build of the player to
// measure in the same turns (the one before a change, say), QUELMO_COMPARE_TITLE its window's
// title when that differs. Counters: the mean percent of one
// core of each, and the player's share of its floor.
void BM_PresentingAgainstFloor(benchmark::State& state) {
  constexpr int kRounds = 5;
  std::vector<Contender> contenders = {
      {"window", PlayerArgv(), kTitle},
      {"floor_window", {QUELMO_PRESENT_FLOOR, "window"}, "present_floor"},
      {"fullscreen", PlayerArgv({"fullscreen"}), kTitle},
      {"floor_fullscreen", {QUELMO_PRESENT_FLOOR, "fullscreen"}, "present_floor"},
  };
  if (const char* other = std::getenv("QUELMO_COMPARE_BINARY")) {
    std::vector<std::string> argv = PlayerArgv();
    argv[0] = other;
    const char* title = std::getenv("QUELMO_COMPARE_TITLE");
    const std::string otherTitle = title != nullptr ? title : kTitle;
    contenders.push_back({"compared_window", argv, otherTitle});
    argv.push_back("fullscreen");
    contenders.push_back({"compared_fullscreen", argv, otherTitle});
  }
  XSession x;
  if (!x.Connected()) {
    state.SkipWithError("no X server");
    return;
  }
  // Full screen needs a window manager to fill the desktop.
  const std::string ready = "/tmp/quelmo-bench-openbox-" + std::to_string(getpid());
  ChildProcess windowManager({"/usr/bin/openbox", "--startup", "touch " + ready});
  if (!WaitUntil([&] { return access(ready.c_str(), F_OK) == 0; }, kTimeout) ||
      !x.WaitForWindowManager(kTimeout)) {
    state.SkipWithError("openbox (Debian package openbox) did not start");
    return;
  }
  unlink(ready.c_str());
  std::vector<double> sums(contenders.size(), 0.0);
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (std::size_t i = 0; i < contenders.size(); ++i) {
        const auto cpu = RunCpuPercent(x, contenders[i]);
        if (!cpu) {
          state.SkipWithError((std::string(contenders[i].name) + " did not run").c_str());
          return;
        }
        sums[i] += *cpu;
      }
    }
  }
  for (std::size_t i = 0; i < contenders.size(); ++i) {
    state.counters[std::string(contenders[i].name) + "_cpu_percent"] = sums[i] / kRounds;
  }
  state.counters["window_per_floor"] = sums[0] / sums[1];
  state.counters["fullscreen_per_floor"] = sums[2] / sums[3];
}

BENCHMARK(BM_PlayingCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PausedCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloaterAtDelayZeroCpu)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EscapeAfterKeyBurst)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupToLoadingScreen)
    ->Iterations(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PresentingAgainstFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quelmo::e2e

int main(int argc, char** argv) {
  using namespace quelmo::e2e;
  if (!InsideXvfb()) {
    if (!ProgramAvailable("Xvfb")) {
      std::fprintf(stderr, "play_cpu_benchmark needs Xvfb (Debian package xvfb)\n");
      return 1;
    }
    auto status = RerunInsideXvfb(std::vector<std::string>(argv + 1, argv + argc));
    return status ? *status : 1;
  }
  // The window must really open, whatever the caller's environment asked of SDL.
  unsetenv("SDL_VIDEODRIVER");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

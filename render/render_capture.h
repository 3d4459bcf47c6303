// Running the real program on the in-memory screen with no window and no waiting, and capturing
// the screen every time the program waits. Consumers (PNG pictures, tests, an animated GIF) take
// the captures one by one through a callback, or all at once as a list.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "display/graphics.h"
#include "display/host.h"

namespace quelmo {

// The screen as it was at one DelayMs call, or at a hold of FLASHING's blank.
struct Capture {
  int number = 0;  // 1 for the first DelayMs of the run (the loading screen), then 2, 3, ...
  int mode = 0;    // graphics mode in force (0: 320 x 200, 2: 640 x 480)
  int width = 0;   // of the mode
  int height = 0;
  std::vector<std::uint8_t> pixels;  // width * height palette indices, row after row
  std::array<Rgb, 256> registers{};  // colour registers, 6-bit components
  // The screen's true-colour pixels (see Screen::direct) when any shows; empty otherwise.
  std::vector<std::uint32_t> direct;
  std::uint16_t delayMs = 0;  // the wait the program asked for, or the blank's hold
  bool blank = false;         // FLASHING's blank, held for one display refresh
  int windowX = 0;            // the animation's window position at that moment
  int windowY = 0;
  // The picture the screen shows at a whole factor, as a host that scales it itself is told.
  ScaledPicture scaled;
};

// Called once per capture, in order. The capture is only valid during the call (its buffers are
// reused for the next one): copy what must outlive it. Returning false ends the run at once, as
// if play had ended there.
using CaptureConsumer = std::function<bool(const Capture&)>;

// One scripted key: its codes (one character, or 0 and a scan code) go into the keyboard queue
// just before the command read of pass `pass` (1 is the first pass; pass p waits in the wait
// p+1, the loading screen being wait 1).
struct ScriptedKey {
  std::vector<std::uint8_t> codes;
  int pass = 1;
  friend bool operator==(const ScriptedKey&, const ScriptedKey&) = default;
};

// Parses "KEY@PASS,KEY@PASS,...": KEY is ESC, SPACE, UP, DOWN, PLUS (any letter case) or a single
// character taken as typed; PASS is a number from 1. Nothing when the list is malformed; an empty
// list gives no keys.
std::optional<std::vector<ScriptedKey>> ParseKeyScript(std::string_view list);

// "vesa" (class 0), "vga" (class 4) or "none" (class 5); nothing for any other word.
std::optional<std::uint8_t> ParseAdapterName(std::string_view name);

struct RenderSetup {
  std::vector<std::string> words;  // FILE KEYWORD ..., as the program's command line
  std::uint8_t adapterClass = 0;   // the class the program detects: 0, 4 or 5
  // Waits to capture before the run is stopped; by default one per frame-list record plus the
  // loading screen (no limit until the frame list exists). A blank held after the last of them
  // is captured too.
  std::optional<int> captureLimit;
  std::vector<ScriptedKey> keys;
};

struct RenderOutcome {
  int exitCode = 0;              // the program's own exit code (0 when stopped after a capture)
  int captures = 0;              // captures taken (blanks included)
  bool consumerStopped = false;  // a consumer returned false
};

// The refresh rate the pictures are made for (there is no display): it sets the blank's hold.
inline constexpr std::uint16_t kCaptureBlankHoldMs = RefreshHoldMs(kUnknownRefreshHz);

// The host that turns every Delay, and every hold of a blank, into a capture and feeds the
// scripted keys. While the pause
// polls with no key queued, the keys of the next scripted pass arrive (the pause holds the pass
// count still); once none remain, ESC arrives, so a paused run always ends.
class CaptureHost : public Host {
 public:
  CaptureHost(const RenderSetup& setup, CaptureConsumer consumer);

  void Delay(std::uint16_t ms) override;
  void HoldPicture() override;
  // Pictures are taken at the waits, as the window would show them.
  void Present() override {}
  void PollInput() override {}
  void WaitForInput(int ms) override;
  void RestoreText() override {}
  void Close() override {}

  int Captures() const { return capture_.number; }
  bool ConsumerStopped() const { return consumerStopped_; }

 private:
  // Takes and hands on one capture; stops the run when the consumer says so.
  void TakeCapture(std::uint16_t ms, bool blank);
  bool LimitReached() const;
  void QueueKeysOfPass(int pass);

  std::optional<int> captureLimit_;
  std::vector<ScriptedKey> keys_;  // sorted by pass, listed order kept within a pass
  std::size_t nextKey_ = 0;
  CaptureConsumer consumer_;
  Capture capture_;
  int waits_ = 0;  // Delay calls captured
  bool consumerStopped_ = false;
};

// Runs the program with `setup`, handing every capture to `consumer`. Leaves the host and the
// keyboard queue as they were found (the queue emptied).
RenderOutcome RenderRun(const RenderSetup& setup, const CaptureConsumer& consumer);

// The same, keeping every capture (a copy each) in a list.
std::vector<Capture> RenderRunCollect(const RenderSetup& setup, RenderOutcome* outcome = nullptr);

}  // namespace quelmo

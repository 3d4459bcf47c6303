// What the program needs of the machine around the in-memory screen: waiting, input and a place
// to show the screen. The SDL window, the picture-writing tool and the tests each provide one.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quelmo {

class Host {
 public:
  virtual ~Host() = default;
  // Waits `ms` milliseconds, keeping the window responsive and the screen shown.
  virtual void Delay(std::uint16_t ms) = 0;
  // Shows the screen's changed area (see PresentedPicture), once a present may follow the last:
  // a host shows at most one picture each display refresh, and one that is not due yet follows
  // within the next Delay, PollInput or WaitForInput.
  virtual void Present() = 0;
  // Moves input that has arrived into the keyboard queue and presents the screen if it changed.
  virtual void PollInput() = 0;
  // Waits up to `ms` milliseconds for input to arrive (used by pollers with nothing else to do).
  virtual void WaitForInput(int ms) = 0;
  // Shows the screen as it stands now and keeps it on screen for at least one display refresh
  // before anything drawn later is shown (the blank of FLASHING, which the next frame would
  // otherwise cover before it was ever seen).
  virtual void HoldPicture() {}
  // The window's title from now on (see WindowTitle).
  virtual void SetTitle(const std::string& /*title*/) {}
  // Graphics left the screen: the terminal is the text screen again.
  virtual void RestoreText() = 0;
  // Graphics ended for good.
  virtual void Close() = 0;
  // The program ends on a failure whose cause is `message` (already on standard error): shown
  // where no terminal shows standard error, as when started from a file manager.
  virtual void ShowFailure(std::string_view /*message*/) {}
};

// A host with no window and no waiting: Delay returns at once and no input ever arrives.
class NullHost : public Host {
 public:
  void Delay(std::uint16_t) override {}
  void Present() override {}
  void PollInput() override {}
  void WaitForInput(int) override {}
  void RestoreText() override {}
  void Close() override {}
};

// The refresh rate assumed where the display reports none, and the time one refresh lasts.
inline constexpr int kUnknownRefreshHz = 60;
// The whole milliseconds that cover one refresh at `refreshHz` (0: unknown).
constexpr std::uint16_t RefreshHoldMs(int refreshHz) {
  const int hz = refreshHz > 0 ? refreshHz : kUnknownRefreshHz;
  return static_cast<std::uint16_t>((1000 + hz - 1) / hz);
}

// The window's title while `fileName` (the name as the user gave it) plays: its last path
// component as UTF-8, then " - Quelmo", then " (paused)" while paused.
std::string WindowTitle(std::string_view fileName, bool paused);

// The host in use; a NullHost until one is set. The caller keeps `host` alive while it is set.
Host& CurrentHost();
void SetHost(Host* host);

// Makes `host` the current host for as long as it lives, and puts back the host before it when it
// goes, however its scope is left.
class HostInUse {
 public:
  explicit HostInUse(Host& host) : previous_(CurrentHost()) { SetHost(&host); }
  ~HostInUse() { SetHost(&previous_); }
  HostInUse(const HostInUse&) = delete;
  HostInUse& operator=(const HostInUse&) = delete;

 private:
  Host& previous_;
};

// Waits `ms` milliseconds through the current host (0 returns at once).
void DelayMs(std::uint16_t ms);
// Holds the screen as it stands for at least one display refresh through the current host.
void HoldPicture();
// Titles the current host's window after the file that plays and whether play is paused.
void TitleWindow(std::string_view fileName, bool paused);

}  // namespace quelmo

// What the program needs of the machine around the in-memory screen: waiting, input and a place
// to show the screen. The SDL window, the picture-writing tool and the tests each provide one.
#pragma once

#include <cstdint>

namespace quelmo {

class Host {
 public:
  virtual ~Host() = default;
  // Waits `ms` milliseconds, keeping the window responsive and the screen shown.
  virtual void Delay(std::uint16_t ms) = 0;
  // Moves input that has arrived into the keyboard queue and shows the screen if it changed.
  virtual void PollInput() = 0;
  // Waits up to `ms` milliseconds for input to arrive (used by pollers with nothing else to do).
  virtual void WaitForInput(int ms) = 0;
  // Graphics left the screen: the terminal is the text screen again.
  virtual void RestoreText() = 0;
  // Graphics ended for good.
  virtual void Close() = 0;
};

// A host with no window and no waiting: Delay returns at once and no input ever arrives.
class NullHost : public Host {
 public:
  void Delay(std::uint16_t) override {}
  void PollInput() override {}
  void WaitForInput(int) override {}
  void RestoreText() override {}
  void Close() override {}
};

// The host in use; a NullHost until one is set. The caller keeps `host` alive while it is set.
Host& CurrentHost();
void SetHost(Host* host);

// Waits `ms` milliseconds through the current host (0 returns at once).
void DelayMs(std::uint16_t ms);

}  // namespace quelmo

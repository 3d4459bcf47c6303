// The tests' host: no window and no waiting. It counts what the program asks of it, keeps the
// delays and titles, and runs the test's reaction, where one is set, at a delay, a wait for input
// or a hold.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/host.h"

namespace quelmo::testing {

class FakeHost : public Host {
 public:
  void Delay(std::uint16_t ms) override {
    delays.push_back(ms);
    if (onDelay) onDelay(ms);
  }
  void Present() override { ++presents; }
  void PollInput() override { ++polls; }
  void WaitForInput(int ms) override {
    ++waits;
    waitedMs += ms;
    if (onWaitForInput) onWaitForInput();
  }
  void HoldPicture() override {
    ++holds;
    if (onHold) onHold();
  }
  void SetTitle(const std::string& title) override { titles.push_back(title); }
  void RestoreText() override { ++restoreTextCalls; }
  void Close() override { ++closeCalls; }
  void ShowFailure(std::string_view message) override { failures.emplace_back(message); }

  std::vector<std::uint16_t> delays;  // the milliseconds of each Delay, in order
  int presents = 0;
  int polls = 0;
  int waits = 0;
  int waitedMs = 0;
  int holds = 0;
  std::vector<std::string> titles;
  int restoreTextCalls = 0;
  int closeCalls = 0;
  std::vector<std::string> failures;  // each ShowFailure's message

  std::function<void(std::uint16_t ms)> onDelay;
  std::function<void()> onWaitForInput;  // after `waits` counted this wait
  std::function<void()> onHold;
};

}  // namespace quelmo::testing

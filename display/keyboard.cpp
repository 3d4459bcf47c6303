#include "display/keyboard.h"

#include <deque>

#include "display/host.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {
std::deque<std::uint8_t> queue;
// True while nothing but empty polls happened since the last empty poll.
bool idlePolling = false;
// How long an idle poller waits for input before it answers "no key". The wait ends as soon as
// input arrives, so this only sets how often an idle program wakes up.
constexpr int kIdlePollWaitMs = 50;
}  // namespace

bool KeyWaiting() {
  StopIfSignalled();
  CurrentHost().PollInput();
  if (queue.empty() && idlePolling) {
    CurrentHost().WaitForInput(kIdlePollWaitMs);
    StopIfSignalled();
  }
  idlePolling = queue.empty();
  return !queue.empty();
}

std::uint8_t ReadKeyChar() {
  while (queue.empty()) {
    StopIfSignalled();
    CurrentHost().PollInput();
    if (queue.empty()) CurrentHost().WaitForInput(kIdlePollWaitMs);
  }
  std::uint8_t code = queue.front();
  queue.pop_front();
  return code;
}

void KeyboardPushChar(std::uint8_t code) {
  queue.push_back(code);
}

void KeyboardPushExtended(std::uint8_t scanCode) {
  queue.push_back(0);
  queue.push_back(scanCode);
}

void KeyboardClear() {
  queue.clear();
  idlePolling = false;
}

void KeyboardNoteActivity() {
  idlePolling = false;
}

}  // namespace quelmo

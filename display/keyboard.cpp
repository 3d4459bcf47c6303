#include "display/keyboard.h"

#include <array>

#include "display/host.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

// One key in the queue: a character, or an extended key (0, then its scan code).
struct QueuedKey {
  std::uint8_t code = 0;
  bool extended = false;
};

// The queue: a ring of kKeyQueueCapacity keys, made with the program, so that neither a key
// arriving nor the program's start ever allocates memory.
class KeyRing {
 public:
  bool Empty() const { return size_ == 0; }
  std::size_t Size() const { return size_; }
  void PushBack(QueuedKey key) { keys_[(first_ + size_++) % keys_.size()] = key; }
  const QueuedKey& Front() const { return keys_[first_]; }
  const QueuedKey& At(std::size_t index) const { return keys_[(first_ + index) % keys_.size()]; }
  void PopFront() {
    first_ = (first_ + 1) % keys_.size();
    --size_;
  }
  void Clear() { first_ = size_ = 0; }

 private:
  std::array<QueuedKey, kKeyQueueCapacity> keys_{};
  std::size_t first_ = 0;
  std::size_t size_ = 0;
};

KeyRing queue;
// The 0 of the extended key at the front has been read; its scan code comes next.
bool scanCodeNext = false;
// Play is to end at the next key look, whatever the queue holds.
bool quitRequested = false;
// A flat list of codes ended in the 0 of an extended key; its scan code is the next code pushed.
bool extendedBegun = false;
// True while nothing but empty polls happened since the last empty poll.
bool idlePolling = false;
// How long an idle poller waits for input before it answers "no key". The wait ends as soon as
// input arrives, so this only sets how often an idle program wakes up.
constexpr int kIdlePollWaitMs = 50;

bool CodeWaiting() {
  return quitRequested || !queue.Empty();
}

void Enqueue(QueuedKey key) {
  if (queue.Size() < kKeyQueueCapacity) {
    queue.PushBack(key);
  } else if (!key.extended && key.code == kKeyEsc) {
    // ESC still ends play when the queue is full of other keys.
    quitRequested = true;
  }
}

}  // namespace

bool KeyWaiting() {
  StopIfSignalled();
  CurrentHost().PollInput();
  if (!CodeWaiting() && idlePolling) {
    CurrentHost().WaitForInput(kIdlePollWaitMs);
    StopIfSignalled();
  }
  idlePolling = !CodeWaiting();
  return CodeWaiting();
}

bool KeyboardQuitWaiting() {
  StopIfSignalled();
  CurrentHost().PollInput();
  if (quitRequested) return true;
  for (std::size_t i = 0; i < queue.Size(); ++i) {
    if (!queue.At(i).extended && queue.At(i).code == kKeyEsc) return true;
  }
  return false;
}

std::uint8_t ReadKeyChar() {
  while (!CodeWaiting()) {
    StopIfSignalled();
    CurrentHost().PollInput();
    if (!CodeWaiting()) CurrentHost().WaitForInput(kIdlePollWaitMs);
  }
  if (scanCodeNext) {
    // The second half of a key already begun goes first, so that a reader never sees a quit
    // between an extended key's 0 and its scan code.
    scanCodeNext = false;
    const std::uint8_t scanCode = queue.Front().code;
    queue.PopFront();
    return scanCode;
  }
  if (quitRequested) {
    quitRequested = false;
    return kKeyEsc;
  }
  const QueuedKey key = queue.Front();
  if (key.extended) {
    scanCodeNext = true;
    return 0;
  }
  queue.PopFront();
  return key.code;
}

void KeyboardPushChar(std::uint8_t code) {
  Enqueue({code, false});
}

void KeyboardPushExtended(std::uint8_t scanCode) {
  Enqueue({scanCode, true});
}

void KeyboardPushCodes(std::span<const std::uint8_t> codes) {
  for (std::uint8_t code : codes) {
    if (extendedBegun) {
      extendedBegun = false;
      KeyboardPushExtended(code);
    } else if (code == 0) {
      extendedBegun = true;
    } else {
      KeyboardPushChar(code);
    }
  }
}

void KeyboardRequestQuit() {
  quitRequested = true;
}

std::size_t KeyboardQueuedKeys() {
  return queue.Size();
}

void KeyboardClear() {
  queue.Clear();
  scanCodeNext = false;
  quitRequested = false;
  extendedBegun = false;
  idlePolling = false;
}

void KeyboardNoteActivity() {
  idlePolling = false;
}

}  // namespace quelmo

// The keyboard queue, with PC key codes: a character gives its code, an extended key gives 0
// and then its scan code.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace quelmo {

// PC scan codes of the extended keys.
enum ScanCode : std::uint8_t {
  kScanF1 = 59,  // F1 to F10 are 59 to 68
  kScanHome = 71,
  kScanUp = 72,
  kScanPageUp = 73,
  kScanLeft = 75,
  kScanRight = 77,
  kScanEnd = 79,
  kScanDown = 80,
  kScanPageDown = 81,
  kScanInsert = 82,
  kScanDelete = 83,
};

// PC scan codes of the letter keys A to Z (Alt+letter gives 0 and one of these).
inline constexpr std::array<std::uint8_t, 26> kLetterScanCodes = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // A to M
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // N to Z
};

inline constexpr std::uint8_t kKeyEsc = 27;
inline constexpr std::uint8_t kKeyEnter = 13;

// True when a key code is waiting (the second code of an extended key included); never waits.
// Asks the host for new input first; a caller that polls with nothing else to do is slowed by a
// short wait for input, so that it does not keep a processor core busy.
bool KeyWaiting();
// True when ESC is among the keys waiting, or the window was closed: for work that takes long
// before play (the keys stay queued for it). Asks the host for new input first; never waits.
bool KeyboardQuitWaiting();
// The next key code; waits for a key when none is waiting.
std::uint8_t ReadKeyChar();

// Keys the queue holds, as the PC's keyboard buffer did; keys arriving at a full queue are
// dropped, except that ESC then still ends play (see KeyboardRequestQuit).
inline constexpr std::size_t kKeyQueueCapacity = 15;

// Feeding the queue (the host's input, and tests). An extended key is one key.
void KeyboardPushChar(std::uint8_t code);
void KeyboardPushExtended(std::uint8_t scanCode);
// Codes as a key source gives them: a character code, or 0 followed by a scan code.
void KeyboardPushCodes(std::span<const std::uint8_t> codes);
// The next key look reads ESC, whatever the queue holds (the window was closed, or ESC arrived
// at a full queue).
void KeyboardRequestQuit();
std::size_t KeyboardQueuedKeys();
void KeyboardClear();
// Called by Delay: the program did something else between two polls.
void KeyboardNoteActivity();

}  // namespace quelmo

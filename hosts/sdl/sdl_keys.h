// Turning SDL window key events into the PC key codes of the keyboard queue.
#pragma once

#include <SDL.h>

#include <array>
#include <cstddef>
#include <cstdint>

namespace quelmo {

// The codes one event puts into the keyboard queue: none, one character, or 0 and a scan code.
struct KeyCodes {
  std::array<std::uint8_t, 2> codes{};
  std::size_t count = 0;
  static KeyCodes Char(std::uint8_t code) { return {{code, 0}, 1}; }
  static KeyCodes Extended(std::uint8_t scanCode) { return {{0, scanCode}, 2}; }
  friend bool operator==(const KeyCodes&, const KeyCodes&) = default;
};

// The PC scan code of a letter key (A is 30, Q is 16, ...), 0 for any other key.
std::uint8_t PcScanCodeOfLetter(SDL_Scancode scancode);

// A key going down: the special keys (ESC, ENTER, BACKSPACE, TAB, SPACE, cursor and function
// keys) and Alt with a letter. Printable characters are left to text input.
KeyCodes MapKeyDown(SDL_Keycode key, SDL_Scancode scancode, std::uint16_t modifiers);

// One text-input event: every ASCII character of `utf8` but space (space comes from key-down),
// none while Ctrl or Alt is held. Characters outside ASCII have no PC code here and are dropped.
// Writes up to `capacity` codes to `out` and returns how many.
std::size_t MapTextInput(const char* utf8, std::uint16_t modifiers, std::uint8_t* out,
                         std::size_t capacity);

}  // namespace quelmo

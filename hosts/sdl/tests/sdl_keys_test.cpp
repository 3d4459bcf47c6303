/*
 * Checks that MapKeyDown and MapTextInput turn SDL key events into PC key codes, using two tables
 * of cases, each run by a parameterized suite named after the case. Named keys, Shift+named keys
 * and Alt+letter are expected from key-down. Printable characters are expected only from text
 * input, so a letter, a plus or a space gives a code on one of the two paths and nothing on the
 * other. A last test checks that MapTextInput stops at the output buffer's capacity.
 */
#include "hosts/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quelmo {
namespace {

// One key-down event and the codes expected for it; `modifiers` holds SDL KMOD_ bits, and an
// `expected` built from {} means the key gives no code at all.
struct KeyDownCase {
  const char* name;
  SDL_Keycode key;
  SDL_Scancode scancode;
  std::uint16_t modifiers;
  KeyCodes expected;
};

// Char(n) is one plain character code, Extended(n) a 0 followed by scan code n. Alt+letter goes by
// scancode, not keycode: AltOnAzertyA has keycode a but SDL_SCANCODE_Q and expects 16, Q's code,
// rather than A's 30. Shift leaves a named key unchanged (UpWithShiftStillUp), while Alt on a
// digit, or Ctrl with Alt on a letter, gives nothing.
const KeyDownCase kKeyDownCases[] = {
    {"Escape", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, KMOD_NONE, KeyCodes::Char(27)},
    {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, KMOD_NONE, KeyCodes::Char(13)},
    {"KeypadEnter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, KMOD_NONE, KeyCodes::Char(13)},
    {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, KMOD_NONE, KeyCodes::Char(8)},
    {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, KMOD_NONE, KeyCodes::Char(9)},
    {"Space", SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_NONE, KeyCodes::Char(32)},
    {"Up", SDLK_UP, SDL_SCANCODE_UP, KMOD_NONE, KeyCodes::Extended(72)},
    {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, KMOD_NONE, KeyCodes::Extended(80)},
    {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, KMOD_NONE, KeyCodes::Extended(75)},
    {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, KMOD_NONE, KeyCodes::Extended(77)},
    {"Home", SDLK_HOME, SDL_SCANCODE_HOME, KMOD_NONE, KeyCodes::Extended(71)},
    {"End", SDLK_END, SDL_SCANCODE_END, KMOD_NONE, KeyCodes::Extended(79)},
    {"PageUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, KMOD_NONE, KeyCodes::Extended(73)},
    {"PageDown", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, KMOD_NONE, KeyCodes::Extended(81)},
    {"Insert", SDLK_INSERT, SDL_SCANCODE_INSERT, KMOD_NONE, KeyCodes::Extended(82)},
    {"Delete", SDLK_DELETE, SDL_SCANCODE_DELETE, KMOD_NONE, KeyCodes::Extended(83)},
    {"F1", SDLK_F1, SDL_SCANCODE_F1, KMOD_NONE, KeyCodes::Extended(59)},
    {"F10", SDLK_F10, SDL_SCANCODE_F10, KMOD_NONE, KeyCodes::Extended(68)},
    {"F11HasNoCode", SDLK_F11, SDL_SCANCODE_F11, KMOD_NONE, {}},
    {"UpWithShiftStillUp", SDLK_UP, SDL_SCANCODE_UP, KMOD_LSHIFT, KeyCodes::Extended(72)},
    // Printable keys come from text input, not from key-down.
    {"LetterLeftToText", SDLK_p, SDL_SCANCODE_P, KMOD_NONE, {}},
    {"PlusLeftToText", SDLK_PLUS, SDL_SCANCODE_EQUALS, KMOD_SHIFT, {}},
    // Alt+letter: 0 and the scan code of the key's position (an AZERTY "a" sits where Q is).
    {"AltP", SDLK_p, SDL_SCANCODE_P, KMOD_LALT, KeyCodes::Extended(25)},
    {"AltM", SDLK_m, SDL_SCANCODE_M, KMOD_RALT, KeyCodes::Extended(50)},
    {"AltA", SDLK_a, SDL_SCANCODE_A, KMOD_LALT, KeyCodes::Extended(30)},
    {"AltZ", SDLK_z, SDL_SCANCODE_Z, KMOD_LALT, KeyCodes::Extended(44)},
    {"AltOnAzertyA", SDLK_a, SDL_SCANCODE_Q, KMOD_LALT, KeyCodes::Extended(16)},
    {"AltDigitHasNoCode", SDLK_1, SDL_SCANCODE_1, KMOD_LALT, {}},
    {"CtrlAltLetterHasNoCode", SDLK_p, SDL_SCANCODE_P, KMOD_LALT | KMOD_LCTRL, {}},
};

class KeyDownTest : public testing::TestWithParam<KeyDownCase> {};

TEST_P(KeyDownTest, GivesPcCodes) {
  const KeyDownCase& c = GetParam();
  // The mapping depends only on keycode, scancode and modifiers, so each case is a single call
  // compared with its expected KeyCodes.
  EXPECT_EQ(MapKeyDown(c.key, c.scancode, c.modifiers), c.expected);
}

// Each instance is named after its case's `name`, which must be a valid test name (letters and
// digits here), so a failure reads as Keys/KeyDownTest.GivesPcCodes/AltP.
INSTANTIATE_TEST_SUITE_P(Keys, KeyDownTest, testing::ValuesIn(kKeyDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

// `utf8` is the text one text-input event carried; `expected` holds the bytes MapTextInput should
// write, empty when it writes none.
struct TextCase {
  const char* name;
  const char* utf8;
  std::uint16_t modifiers;
  std::vector<std::uint8_t> expected;
};

// Ctrl, left Alt and right Alt (AltGr) each drop the text, while Caps Lock does not; a space is
// left to key-down, and a two-byte non-ASCII sequence gives nothing.
const TextCase kTextCases[] = {
    {"Letter", "p", KMOD_NONE, {'p'}},
    {"ShiftedPlus", "+", KMOD_SHIFT, {'+'}},
    {"AltGrCharacterIsDroppedAsAlt", "@", KMOD_RALT, {}},
    {"SpaceComesFromKeyDown", " ", KMOD_NONE, {}},
    {"CtrlDrops", "m", KMOD_LCTRL, {}},
    {"AltDrops", "m", KMOD_LALT, {}},
    {"CapsLockDoesNotDrop", "M", KMOD_CAPS, {'M'}},
    {"NonAsciiDropped", "\xc3\xa9", KMOD_NONE, {}},
    {"SeveralCharacters", "p=+", KMOD_NONE, {'p', '=', '+'}},
};

class TextInputTest : public testing::TestWithParam<TextCase> {};

TEST_P(TextInputTest, GivesCharacterCodes) {
  const TextCase& c = GetParam();
  // 32 bytes is more than any case's text, so capacity never cuts these cases short; the compared
  // vector holds only the `count` bytes written.
  std::uint8_t out[32];
  std::size_t count = MapTextInput(c.utf8, c.modifiers, out, sizeof(out));
  EXPECT_EQ(std::vector<std::uint8_t>(out, out + count), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Text, TextInputTest, testing::ValuesIn(kTextCases),
                         [](const auto& info) { return std::string(info.param.name); });

// With room for 2 bytes, "abc" gives a count of 2 with 'a' and 'b' in the buffer; the 'c' is not
// counted.
TEST(TextInputTest, StopsAtCapacity) {
  std::uint8_t out[2] = {0, 0};
  EXPECT_EQ(MapTextInput("abc", KMOD_NONE, out, 2), 2u);
  EXPECT_EQ(out[1], 'b');
}

}  // namespace
}  // namespace quelmo

/*
 * Turns SDL window key events into the byte codes the PC keyboard queue takes. Key-down events
 * cover the keys that type no text (ESC, ENTER, BACKSPACE, TAB, SPACE, cursor and editing keys, F1
 * to F10) and Alt with a letter. Text-input events supply the other printable ASCII characters, so
 * a plain letter yields its code once, from its text event, and space once, from its key-down.
 */
#include "hosts/sdl/sdl_keys.h"

#include "display/keyboard.h"

namespace quelmo {

namespace {

// The mask MapTextInput tests: either Ctrl or Alt held drops the whole text event.
constexpr std::uint16_t kCtrlOrAlt = KMOD_CTRL | KMOD_ALT;

}  // namespace

std::uint8_t PcScanCodeOfLetter(SDL_Scancode scancode) {
  // Scancodes outside A..Z give 0, which MapKeyDown reads as no letter; inside, the offset from A
  // indexes the letter table, so SDL_SCANCODE_C reads entry 2.
  if (scancode < SDL_SCANCODE_A || scancode > SDL_SCANCODE_Z) return 0;
  return kLetterScanCodes[scancode - SDL_SCANCODE_A];
}

KeyCodes MapKeyDown(SDL_Keycode key, SDL_Scancode scancode, std::uint16_t modifiers) {
  switch (key) {
    case SDLK_ESCAPE:
      return KeyCodes::Char(kKeyEsc);
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
      return KeyCodes::Char(kKeyEnter);
    case SDLK_BACKSPACE:
      return KeyCodes::Char(8);
    case SDLK_TAB:
      return KeyCodes::Char(9);
    case SDLK_SPACE:
      return KeyCodes::Char(' ');
    case SDLK_UP:
      return KeyCodes::Extended(kScanUp);
    case SDLK_DOWN:
      return KeyCodes::Extended(kScanDown);
    case SDLK_LEFT:
      return KeyCodes::Extended(kScanLeft);
    case SDLK_RIGHT:
      return KeyCodes::Extended(kScanRight);
    case SDLK_HOME:
      return KeyCodes::Extended(kScanHome);
    case SDLK_END:
      return KeyCodes::Extended(kScanEnd);
    case SDLK_PAGEUP:
      return KeyCodes::Extended(kScanPageUp);
    case SDLK_PAGEDOWN:
      return KeyCodes::Extended(kScanPageDown);
    case SDLK_INSERT:
      return KeyCodes::Extended(kScanInsert);
    case SDLK_DELETE:
      return KeyCodes::Extended(kScanDelete);
    default:
      break;
  }
  // The PC scan codes are taken to follow kScanF1 in order, so F4 gives kScanF1 + 3; F11 and F12
  // fall through to no codes.
  if (key >= SDLK_F1 && key <= SDLK_F10) {
    return KeyCodes::Extended(static_cast<std::uint8_t>(kScanF1 + (key - SDLK_F1)));
  }
  // Alt+letter by the key's position, as the PC's scan codes are.
  if ((modifiers & KMOD_ALT) != 0 && (modifiers & KMOD_CTRL) == 0) {
    if (std::uint8_t scan = PcScanCodeOfLetter(scancode); scan != 0)
      return KeyCodes::Extended(scan);
  }
  // Anything else, plain letters included, gives no codes here; their characters arrive through
  // MapTextInput.
  return {};
}

std::size_t MapTextInput(const char* utf8, std::uint16_t modifiers, std::uint8_t* out,
                         std::size_t capacity) {
  // Because of this, Alt+letter reaches the queue only as MapKeyDown's extended pair, never also
  // as text.
  if ((modifiers & kCtrlOrAlt) != 0) return 0;
  std::size_t count = 0;
  // Stops at `capacity`, cutting a longer string; a multibyte UTF-8 character loses every byte,
  // since each of them is 0x80 or above.
  for (const char* p = utf8; *p != '\0' && count < capacity; ++p) {
    auto byte = static_cast<std::uint8_t>(*p);
    // Bytes from 0x80 up belong to characters outside ASCII; space is taken from key-down.
    if (byte >= 0x80 || byte < 0x20 || byte == ' ') continue;
    out[count++] = byte;
  }
  return count;
}

}  // namespace quelmo

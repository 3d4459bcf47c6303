#include "display/keyboard.h"
#include "play/play.h"

namespace quelmo {

namespace {

PlayCommand PlainKeyCommand(std::uint8_t code) {
  switch (code) {
    case kKeyEsc:
      return CmdQuit;
    case ' ':
      return CmdToggle;
    case '+':
    case '=':
    case 'M':
    case 'm':
      return CmdMaximum;
    case 'P':
    case 'p':
      return CmdPause;
    default:
      return CmdNone;
  }
}

// Scan codes share their values with plain characters (cursor down is 80, "P"), so extended
// keys get a table of their own.
PlayCommand ExtendedKeyCommand(std::uint8_t scanCode) {
  switch (scanCode) {
    case kScanUp:
      return CmdFaster;
    case kScanDown:
      return CmdSlower;
    default:
      return CmdNone;
  }
}

}  // namespace

PlayCommand ReadPlayCommand() {
  if (!KeyWaiting()) return CmdNone;
  const std::uint8_t code = ReadKeyChar();
  if (code == 0) return ExtendedKeyCommand(ReadKeyChar());
  return PlainKeyCommand(code);
}

}  // namespace quelmo

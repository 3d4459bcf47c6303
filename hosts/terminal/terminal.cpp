#include "hosts/terminal/terminal.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "display/keyboard.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

constexpr std::uint8_t kEscByte = 27;

void PushExtended(std::vector<std::uint8_t>& out, std::uint8_t scanCode) {
  out.push_back(0);
  out.push_back(scanCode);
}

// A plain byte typed on the terminal. The terminal's DEL is the BACKSPACE key; bytes of
// characters outside ASCII have no PC code here.
void PushPlain(std::vector<std::uint8_t>& out, std::uint8_t byte) {
  if (byte == 0x7F) {
    out.push_back(8);
  } else if (byte < 0x80) {
    out.push_back(byte);
  }
}

// The scan code of a key that ends in a letter (ESC [ A, ESC O P, ...); 0 for none.
std::uint8_t ScanCodeOfFinalLetter(std::uint8_t final) {
  switch (final) {
    case 'A':
      return kScanUp;
    case 'B':
      return kScanDown;
    case 'C':
      return kScanRight;
    case 'D':
      return kScanLeft;
    case 'H':
      return kScanHome;
    case 'F':
      return kScanEnd;
    case 'P':
      return kScanF1;
    case 'Q':
      return kScanF1 + 1;
    case 'R':
      return kScanF1 + 2;
    case 'S':
      return kScanF1 + 3;
    default:
      return 0;
  }
}

// The scan code of ESC [ number ~ ; 0 for none.
std::uint8_t ScanCodeOfTildeNumber(int number) {
  switch (number) {
    case 1:
    case 7:
      return kScanHome;
    case 2:
      return kScanInsert;
    case 3:
      return kScanDelete;
    case 4:
    case 8:
      return kScanEnd;
    case 5:
      return kScanPageUp;
    case 6:
      return kScanPageDown;
    default:
      break;
  }
  if (number >= 11 && number <= 15) return static_cast<std::uint8_t>(kScanF1 + number - 11);
  if (number >= 17 && number <= 21) return static_cast<std::uint8_t>(kScanF1 + 5 + number - 17);
  return 0;
}

std::int64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

void TerminalKeyDecoder::Feed(std::uint8_t byte, std::vector<std::uint8_t>& out) {
  if (length_ == 0) {
    if (byte == kEscByte) {
      sequence_[length_++] = byte;
    } else {
      PushPlain(out, byte);
    }
    return;
  }
  if (length_ == 1) {
    if (byte == '[' || byte == 'O') {
      sequence_[length_++] = byte;
      return;
    }
    Restart();
    if (byte >= 'a' && byte <= 'z') {
      // Terminals send Alt+letter as ESC and the letter; with Shift, the capital (but for O,
      // which begins a sequence above).
      PushExtended(out, kLetterScanCodes[byte - 'a']);
      return;
    }
    if (byte >= 'A' && byte <= 'Z') {
      PushExtended(out, kLetterScanCodes[byte - 'A']);
      return;
    }
    out.push_back(kKeyEsc);
    Feed(byte, out);
    return;
  }
  if (sequence_[1] == 'O') {
    // SS3: one final byte (cursor keys in application mode, F1 to F4).
    if (std::uint8_t scan = ScanCodeOfFinalLetter(byte); scan != 0) PushExtended(out, scan);
    Restart();
    return;
  }
  // CSI: parameter and intermediate bytes, then one final byte. The Linux console's
  // ESC [ [ A to E (F1 to F5) is the one form with a second "[".
  const bool linuxFunctionKey = length_ == 3 && sequence_[2] == '[';
  if (linuxFunctionKey) {
    if (byte >= 'A' && byte <= 'E')
      PushExtended(out, static_cast<std::uint8_t>(kScanF1 + byte - 'A'));
    Restart();
    return;
  }
  if (byte == '[' && length_ == 2) {
    sequence_[length_++] = byte;
    return;
  }
  if (byte >= 0x20 && byte <= 0x3F) {
    // Longer than any key's sequence: no key of ours, dropped up to its final byte.
    if (length_ < sequence_.size()) {
      sequence_[length_++] = byte;
    } else {
      overlong_ = true;
    }
    return;
  }
  if (byte >= 0x40 && byte <= 0x7E) {
    if (!overlong_ && length_ < sequence_.size()) {
      sequence_[length_++] = byte;
      Finish(out);
    }
    Restart();
    return;
  }
  // A control byte cannot be part of a sequence: the sequence was cut off.
  Restart();
  Feed(byte, out);
}

void TerminalKeyDecoder::Finish(std::vector<std::uint8_t>& out) {
  const std::uint8_t final = sequence_[length_ - 1];
  // The first parameter; later ones (modifiers such as ";5") do not change the key.
  int number = 0;
  bool digits = false;
  for (std::size_t i = 2; i + 1 < length_; ++i) {
    std::uint8_t c = sequence_[i];
    if (c == ';') break;
    if (c < '0' || c > '9') return;  // private or intermediate bytes: no key of ours
    if (number < 1000) number = number * 10 + (c - '0');
    digits = true;
  }
  std::uint8_t scan = 0;
  if (final == '~') {
    scan = digits ? ScanCodeOfTildeNumber(number) : 0;
  } else if (!digits || number == 1) {
    scan = ScanCodeOfFinalLetter(final);
  }
  if (scan != 0) PushExtended(out, scan);
}

void TerminalKeyDecoder::Flush(std::vector<std::uint8_t>& out) {
  if (length_ == 0) return;
  out.push_back(kKeyEsc);
  for (std::size_t i = 1; i < length_; ++i) PushPlain(out, sequence_[i]);
  Restart();
}

TerminalInput::TerminalInput(int fd) : fd_(fd) {
  isTerminal_ = isatty(fd_) != 0;
}

TerminalInput::~TerminalInput() {
  Restore();
}

bool TerminalInput::InForeground() const {
  // A program in the background must leave the terminal alone: changing or reading it would
  // stop the program.
  const pid_t foreground = tcgetpgrp(fd_);
  return foreground == -1 || foreground == getpgrp();
}

void TerminalInput::EnterRaw() {
  if (!isTerminal_) return;
  // A stop (Ctrl-Z) put the terminal back as it was; once continued, it is taken up again.
  if (raw_ && ResumeCount() != resumeCountWhenRaw_) {
    raw_ = false;
    decoder_ = TerminalKeyDecoder();
  }
  if (raw_ || !InForeground() || tcgetattr(fd_, &saved_) != 0) return;
  termios raw = saved_;
  // No echo and no line editing; ISIG stays so that Ctrl-C still stops the program cleanly and
  // Ctrl-Z suspends it (the terminal is put back while it is stopped).
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
  raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON | ISTRIP);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  resumeCountWhenRaw_ = ResumeCount();
  SetTerminalToRestore(fd_, saved_);
  if (tcsetattr(fd_, TCSANOW, &raw) == 0) {
    raw_ = true;
  } else {
    ClearTerminalToRestore();
  }
}

void TerminalInput::Restore() {
  if (!raw_) return;
  // Keys typed but not read stay behind for the shell, as after any program. After a stop the
  // terminal is already as it was, and may belong to another program by now.
  if (ResumeCount() == resumeCountWhenRaw_) tcsetattr(fd_, TCSANOW, &saved_);
  ClearTerminalToRestore();
  raw_ = false;
  decoder_ = TerminalKeyDecoder();
}

void TerminalInput::Read(std::vector<std::uint8_t>& out) {
  if (!raw_ || hungUp_) return;
  // Stopped and continued since raw mode began: nothing to read until it is raw again.
  if (ResumeCount() != resumeCountWhenRaw_) return;
  // An ESC that stayed alone long enough is the key, whatever follows it now.
  if (decoder_.Pending() && MonotonicMs() - lastByteMs_ >= kLoneEscTimeoutMs) decoder_.Flush(out);
  std::array<std::uint8_t, 64> bytes{};
  for (;;) {
    // Poll before reading: another program sharing the terminal may have switched it back to
    // blocking reads, and a read must never wait for a key.
    pollfd terminal{fd_, POLLIN, 0};
    const bool readable = poll(&terminal, 1, 0) > 0 && (terminal.revents & POLLIN) != 0;
    const ssize_t count = readable ? read(fd_, bytes.data(), bytes.size()) : 0;
    if (count <= 0) {
      // Nothing typed, a signal (the caller stops at its next check), or a terminal that is
      // gone: then it would wake every wait at once for ever, so it is no longer watched.
      if ((count < 0 && errno == EIO) || (terminal.revents & (POLLHUP | POLLERR | POLLNVAL))) {
        hungUp_ = true;
      }
      break;
    }
    lastByteMs_ = MonotonicMs();
    for (ssize_t i = 0; i < count; ++i) decoder_.Feed(bytes[static_cast<std::size_t>(i)], out);
    if (static_cast<std::size_t>(count) < bytes.size()) break;
  }
  if (decoder_.Pending() && MonotonicMs() - lastByteMs_ >= kLoneEscTimeoutMs) decoder_.Flush(out);
}

int TerminalInput::MsUntilLoneEsc() const {
  if (!raw_ || !decoder_.Pending()) return -1;
  std::int64_t left = lastByteMs_ + kLoneEscTimeoutMs - MonotonicMs();
  return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace quelmo

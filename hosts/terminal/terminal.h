// Keys typed on the terminal: raw, non-blocking input while graphics runs, and the decoding of
// the terminal's byte stream (escape sequences included) into PC key codes.
#pragma once

#include <termios.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace quelmo {

// Turns terminal bytes into PC key codes. An ESC byte may begin an escape sequence or be the ESC
// key itself; it stays pending until more bytes tell which, or until `Flush` (called once the
// terminal has been quiet for a short while) decides it was the key.
class TerminalKeyDecoder {
 public:
  // Decodes `byte`; the codes of every key it completes are appended to `out`.
  void Feed(std::uint8_t byte, std::vector<std::uint8_t>& out);
  // The terminal stayed quiet: a pending lone ESC is the ESC key; a cut-off sequence is given
  // as the plain keys it was made of.
  void Flush(std::vector<std::uint8_t>& out);
  bool Pending() const { return length_ != 0; }

 private:
  void Finish(std::vector<std::uint8_t>& out);
  void Restart() {
    length_ = 0;
    overlong_ = false;
  }
  // The bytes of the sequence begun so far (ESC first). Long enough for any key's sequence;
  // anything longer is no key we know and is dropped.
  std::array<std::uint8_t, 16> sequence_{};
  std::size_t length_ = 0;
  bool overlong_ = false;
};

// How long the terminal must stay quiet after an ESC before it counts as the ESC key.
inline constexpr int kLoneEscTimeoutMs = 30;

// The terminal on standard input, put into raw mode while graphics is shown. Does nothing
// when standard input is no terminal, nor while the program runs in the background; raw mode
// begins once it is in the foreground, and again after a stop (Ctrl-Z) and continue.
class TerminalInput {
 public:
  // `fd` is the terminal to read (standard input in the program, a pseudo-terminal in tests).
  explicit TerminalInput(int fd = 0);
  ~TerminalInput();
  TerminalInput(const TerminalInput&) = delete;
  TerminalInput& operator=(const TerminalInput&) = delete;

  // Raw mode on (no echo, no line editing; Ctrl-C, Ctrl-\ and Ctrl-Z still signal) when in the
  // foreground, or back as it was. EnterRaw is called at every look for keys.
  void EnterRaw();
  void Restore();
  bool Raw() const { return raw_; }
  // The descriptor to wait on for typed keys, -1 while not raw.
  int PollDescriptor() const { return raw_ && !hungUp_ ? fd_ : -1; }
  // Reads whatever was typed without waiting and appends the key codes to `out`.
  void Read(std::vector<std::uint8_t>& out);
  // Milliseconds until a pending ESC counts as the key (-1 when none is pending).
  int MsUntilLoneEsc() const;

 private:
  bool InForeground() const;

  int fd_;
  bool isTerminal_ = false;
  bool raw_ = false;
  // The run time's ResumeCount when raw mode began.
  unsigned resumeCountWhenRaw_ = 0;
  // The terminal hung up: nothing more can be read from it.
  bool hungUp_ = false;
  termios saved_{};
  TerminalKeyDecoder decoder_;
  // When the last byte arrived (monotonic milliseconds), for the lone-ESC timeout.
  std::int64_t lastByteMs_ = 0;
};

}  // namespace quelmo

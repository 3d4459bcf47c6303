// A program on a pseudo-terminal of the test's own, started as a shell with job control would
// start it: its modes before and after, keys typed, signals, stops, its output drained.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e_play/x_session.h"

namespace quelmo::e2e {

inline constexpr std::chrono::seconds kTerminalTimeout{15};

// Polls `condition` every 5 ms until it holds or `timeout` passes; true when it held.
inline bool WaitFor(const std::function<bool()>& condition,
                    std::chrono::steady_clock::duration timeout = kTerminalTimeout) {
  return WaitUntil(condition, std::chrono::duration_cast<std::chrono::milliseconds>(timeout),
                   std::chrono::milliseconds(5));
}

// How the program is started on its terminal.
struct Start {
  std::vector<std::string> argv;
  bool dummyVideo = true;     // SDL's dummy driver; false: the X server in DISPLAY
  bool closeStdout = false;   // started as `quelmo FILE >&-`
  bool inBackground = false;  // started as `quelmo FILE &`, brought to the foreground by Foreground
};

// A program on a pseudo-terminal of its own, as a shell with job control would run it.
class OnTerminal {
 public:
  ~OnTerminal() {
    if (pid_ > 0 && !exitCode_) {
      kill(player_, SIGKILL);
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  // Starts the program with the terminal in the usual cooked modes.
  bool Begin(const Start& start) {
    termios initial{};
    cfmakeraw(&initial);
    initial.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    initial.c_iflag |= ICRNL | IXON;
    initial.c_cc[VINTR] = 3;
    initial.c_cc[VQUIT] = 0x1c;
    initial.c_cc[VSUSP] = 0x1a;
    initial.c_cc[VMIN] = 1;
    before_ = initial;
    int control[2];
    int report[2];
    if (pipe(control) != 0 || pipe(report) != 0) return false;
    pid_ = forkpty(&master_, nullptr, &initial, nullptr);
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      // The shell's part (a stop only stops a process group that a shell of its session
      // watches): the program in a process group of its own, in the foreground unless started
      // in the background; the shell's exit status is the program's.
      close(control[1]);
      close(report[0]);
      if (start.dummyVideo) setenv("SDL_VIDEODRIVER", "dummy", 1);
      std::vector<char*> argv;
      for (const std::string& word : start.argv) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      signal(SIGTTOU, SIG_IGN);
      const pid_t player = fork();
      if (player == 0) {
        setpgid(0, 0);
        if (!start.inBackground) tcsetpgrp(0, getpid());
        signal(SIGTTOU, SIG_DFL);
        if (start.closeStdout) close(1);
        execv(argv[0], argv.data());
        _exit(127);
      }
      setpgid(player, player);
      if (!start.inBackground) tcsetpgrp(0, player);
      if (write(report[1], &player, sizeof player) != sizeof player) _exit(126);
      char command = 0;
      if (start.inBackground && read(control[0], &command, 1) == 1) {
        tcsetpgrp(0, player);
        kill(-player, SIGCONT);
      }
      int status = 0;
      waitpid(player, &status, 0);
      _exit(ExitCodeOf(status));
    }
    close(control[0]);
    close(report[1]);
    control_ = control[1];
    const bool reported = read(report[0], &player_, sizeof player_) == sizeof player_;
    close(report[0]);
    return reported;
  }

  // The shell's "fg".
  void Foreground() {
    if (control_ >= 0 && write(control_, "f", 1) != 1) ADD_FAILURE() << "no shell to say fg to";
  }

  termios Modes() {
    termios now{};
    tcgetattr(master_, &now);
    return now;
  }
  bool Raw() { return (Modes().c_lflag & ICANON) == 0; }
  bool AsBefore() {
    const termios now = Modes();
    return now.c_lflag == before_.c_lflag && now.c_iflag == before_.c_iflag &&
           now.c_cc[VMIN] == before_.c_cc[VMIN];
  }
  bool WaitRaw(std::chrono::steady_clock::duration timeout = kTerminalTimeout) {
    return WaitFor(
        [this] {
          Drain();
          return Raw();
        },
        timeout);
  }
  bool WaitAsBefore(std::chrono::steady_clock::duration timeout = kTerminalTimeout) {
    return WaitFor(
        [this] {
          Drain();
          return AsBefore();
        },
        timeout);
  }

  void Type(const char* bytes) { ASSERT_GT(write(master_, bytes, std::strlen(bytes)), 0); }

  // Reads what the program wrote, so that it never blocks on a full terminal.
  void Drain() {
    char buffer[4096];
    pollfd output{master_, POLLIN, 0};
    while (poll(&output, 1, 0) > 0 && (output.revents & POLLIN) != 0) {
      const ssize_t got = read(master_, buffer, sizeof buffer);
      if (got <= 0) break;
      output_.append(buffer, static_cast<std::size_t>(got));
    }
  }

  std::optional<int> WaitForExit(std::chrono::steady_clock::duration timeout = kTerminalTimeout) {
    if (exitCode_) return exitCode_;
    WaitFor(
        [this] {
          Drain();
          int status = 0;
          if (waitpid(pid_, &status, WNOHANG) != pid_) return false;
          exitCode_ = ExitCodeOf(status);
          return true;
        },
        timeout);
    Drain();
    return exitCode_;
  }

  // True once the program stopped (Ctrl-Z, SIGTSTP): its state in /proc is T.
  bool WaitStopped() {
    return WaitFor([this] {
      Drain();
      std::ifstream stat("/proc/" + std::to_string(player_) + "/stat");
      std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
      const std::size_t name = text.rfind(')');
      return name != std::string::npos && text.size() > name + 2 && text[name + 2] == 'T';
    });
  }

  // Read system calls the program has made so far (from /proc), to see it play on.
  long ReadCalls() const {
    std::ifstream io("/proc/" + std::to_string(player_) + "/io");
    std::string key;
    long value = 0;
    while (io >> key >> value) {
      if (key == "syscr:") return value;
    }
    return -1;
  }

  // The offset of the program's open descriptor of `path` (-1 when it has none open).
  long FileOffset(const std::string& path) const {
    const std::string proc = "/proc/" + std::to_string(player_);
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(proc + "/fd", error)) {
      if (std::filesystem::read_symlink(fd.path(), error) != path) continue;
      std::ifstream info(proc + "/fdinfo/" + fd.path().filename().string());
      std::string key;
      long value = 0;
      while (info >> key >> value) {
        if (key == "pos:") return value;
      }
    }
    return -1;
  }

  pid_t Pid() const { return player_; }
  const std::string& Output() const { return output_; }

 private:
  pid_t pid_ = -1;  // the shell
  pid_t player_ = -1;
  int master_ = -1;
  int control_ = -1;
  termios before_{};
  std::string output_;
  std::optional<int> exitCode_;
};

}  // namespace quelmo::e2e

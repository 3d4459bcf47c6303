#include "runtime/runtime.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "runtime/text_cells.h"

namespace quelmo {

namespace {
std::optional<std::size_t> memoryLimit;
// Kept in place, so that keeping it never allocates: the line may report memory running out.
std::array<char, 1024> lastProblem{};

void KeepProblem(std::string_view line) {
  const std::size_t length = std::min(line.size(), lastProblem.size() - 1);
  if (length != 0) std::memcpy(lastProblem.data(), line.data(), length);
  lastProblem[length] = '\0';
}
std::size_t memoryReserved = 0;
std::atomic<int> pendingSignal{0};
std::atomic<int> waitDepth{0};

// What the handlers put back. Written by the main thread with the handlers' signals blocked.
std::atomic<int> terminalFd{-1};
termios terminalModes{};
std::atomic<unsigned> resumeCount{0};

constexpr std::size_t kTemporaryFileSlots = 4;
constexpr std::size_t kLongestTemporaryPath = 4096;
char temporaryFiles[kTemporaryFileSlots][kLongestTemporaryPath];
std::atomic<bool> temporaryFileUsed[kTemporaryFileSlots];

// Signals that end a process by default and arrive from outside: each ends the program with
// 128 + signal. (SIGSEGV and the like are faults in the program itself and keep their
// default, so that sanitizers and debuggers see them as they are.)
constexpr int kEndingSignals[] = {SIGHUP,    SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1,
                                  SIGUSR2,   SIGALRM, SIGPIPE, SIGPOLL,   SIGPROF,
                                  SIGVTALRM, SIGXCPU, SIGXFSZ, SIGSTKFLT, SIGPWR};

// The handlers' signals, blocked while the main thread changes what they read and while one of
// the handlers runs.
sigset_t HandledSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kEndingSignals) sigaddset(&set, signal);
  sigaddset(&set, SIGTSTP);
  sigaddset(&set, SIGABRT);
  return set;
}

class SignalsBlocked {
 public:
  SignalsBlocked() {
    const sigset_t set = HandledSignals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
  }
  ~SignalsBlocked() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

 private:
  sigset_t saved_;
};

// Only async-signal-safe calls from here on to the end of the handlers.
void PutTerminalBack() {
  const int fd = terminalFd.load();
  if (fd >= 0) tcsetattr(fd, TCSANOW, &terminalModes);
}

void RemoveTemporaryFiles() {
  for (std::size_t i = 0; i < kTemporaryFileSlots; ++i) {
    if (temporaryFileUsed[i].exchange(false)) unlink(temporaryFiles[i]);
  }
}

void OnEndingSignal(int signal) {
  if (waitDepth.load() > 0) {
    pendingSignal.store(signal);
    return;
  }
  PutTerminalBack();
  RemoveTemporaryFiles();
  _exit(kExitSignalBase + signal);
}

// abort(): put the terminal back and let the abort go on (a core dump, exit status 134).
void OnAbort(int) {
  PutTerminalBack();
  RemoveTemporaryFiles();
}

// Ctrl-Z or SIGTSTP: the terminal as it was, then stop as the default action would. Once
// continued, the main thread notices the new ResumeCount and takes the terminal up again.
void OnStopSignal(int) {
  const int savedErrno = errno;
  PutTerminalBack();
  terminalFd.store(-1);
  struct sigaction stop {};
  stop.sa_handler = SIG_DFL;
  sigemptyset(&stop.sa_mask);
  struct sigaction previous {};
  sigaction(SIGTSTP, &stop, &previous);
  sigset_t tstp;
  sigemptyset(&tstp);
  sigaddset(&tstp, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
  raise(SIGTSTP);
  // Continued.
  sigprocmask(SIG_BLOCK, &tstp, nullptr);
  sigaction(SIGTSTP, &previous, nullptr);
  resumeCount.fetch_add(1);
  errno = savedErrno;
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = HandledSignals();
  // A handler that puts the terminal back from the background must not be stopped for it.
  sigaddset(&action.sa_mask, SIGTTOU);
  sigaction(signal, &action, nullptr);
}
}  // namespace

void Halt(int code) {
  throw ProgramExit{code};
}

int ReportRunTimeError(int code) {
  std::fflush(stdout);
  char line[32];
  std::snprintf(line, sizeof line, "Runtime error %d", code);
  std::fprintf(stderr, "%s\n", line);
  KeepProblem(line);
  return code;
}

void RunTimeError(int code) {
  Halt(ReportRunTimeError(code));
}

void ReportFileProblem(std::string_view name, std::string_view cause) {
  std::fflush(stdout);
  const std::string line = TerminalSafeText(name) + ": " + TerminalSafeText(cause);
  KeepProblem(line);
  std::fprintf(stderr, "quelmo: %s\n", line.c_str());
}

std::string_view LastProblem() {
  return lastProblem.data();
}

void ResetRuntime(ModuleReset reset) {
  if (reset == ModuleReset::Whole) {
    SetMemoryLimit(std::nullopt);
    KeepProblem({});
  }
}

void ReportProblem(std::string_view problem) {
  std::fflush(stdout);
  const std::string line = TerminalSafeText(problem);
  KeepProblem(line);
  std::fprintf(stderr, "quelmo: %s\n", line.c_str());
}

void SetMemoryLimit(std::optional<std::size_t> bytes) {
  memoryLimit = bytes;
  memoryReserved = 0;
}

std::size_t FreeMemory() {
  if (!memoryLimit) return SIZE_MAX;
  return memoryReserved >= *memoryLimit ? 0 : *memoryLimit - memoryReserved;
}

bool TryReserveMemory(std::size_t bytes) {
  if (bytes > FreeMemory()) return false;
  memoryReserved += bytes;
  return true;
}

void ReleaseMemory(std::size_t bytes) {
  memoryReserved -= bytes < memoryReserved ? bytes : memoryReserved;
}

void ReserveMemoryOrStop(std::size_t bytes) {
  if (!TryReserveMemory(bytes)) RunTimeError(kExitHeapOverflow);
}

void OpenClosedStandardDescriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // open gives the lowest free descriptor, which is this one.
    const int opened = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (opened >= 0 && opened != fd) {
      dup2(opened, fd);
      close(opened);
    }
  }
}

void InstallSignalHandlers() {
  for (int signal : kEndingSignals) Install(signal, OnEndingSignal);
  Install(SIGABRT, OnAbort);
  Install(SIGTSTP, OnStopSignal);
}

void StopIfSignalled() {
  if (int signal = pendingSignal.exchange(0); signal != 0) Halt(kExitSignalBase + signal);
}

namespace {
void (*responsiveHook)() = nullptr;
}  // namespace

void KeepResponsive() {
  StopIfSignalled();
  if (responsiveHook != nullptr) responsiveHook();
}

void SetResponsiveHook(void (*hook)()) {
  responsiveHook = hook;
}

InterruptibleWait::InterruptibleWait() {
  waitDepth.fetch_add(1);
}

InterruptibleWait::~InterruptibleWait() {
  waitDepth.fetch_sub(1);
}

void SetTerminalToRestore(int fd, const termios& modes) {
  SignalsBlocked blocked;
  terminalModes = modes;
  terminalFd.store(fd);
}

void ClearTerminalToRestore() {
  terminalFd.store(-1);
}

unsigned ResumeCount() {
  return resumeCount.load();
}

bool AddTemporaryFile(const std::string& path) {
  if (path.size() >= kLongestTemporaryPath) return false;
  SignalsBlocked blocked;
  for (std::size_t i = 0; i < kTemporaryFileSlots; ++i) {
    if (temporaryFileUsed[i].load()) continue;
    std::memcpy(temporaryFiles[i], path.c_str(), path.size() + 1);
    temporaryFileUsed[i].store(true);
    return true;
  }
  return false;
}

void ForgetTemporaryFile(const std::string& path) {
  SignalsBlocked blocked;
  for (std::size_t i = 0; i < kTemporaryFileSlots; ++i) {
    if (temporaryFileUsed[i].load() && path == temporaryFiles[i]) temporaryFileUsed[i].store(false);
  }
}

void EmergencyExit(int code, const char* message) {
  SignalsBlocked blocked;
  PutTerminalBack();
  RemoveTemporaryFiles();
  std::fflush(stdout);
  const std::size_t length = std::strlen(message);
  if (write(STDERR_FILENO, message, length) < 0 || write(STDERR_FILENO, "\n", 1) < 0) {
    // Nowhere left to say it.
  }
  _exit(code);
}

}  // namespace quelmo

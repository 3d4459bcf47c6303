// The run time under the program: how it stops, and its memory pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "runtime/exit_code.h"
#include "runtime/module_reset.h"

namespace quelmo {

// Thrown to end the program. The entry point catches it once every destructor on the way has
// run (window closed, terminal restored) and returns `code` from the process.
struct ProgramExit {
  int code;
};

// Ends the program with `code`. Never returns.
[[noreturn]] void Halt(int code);

// A run-time stop: writes "Runtime error N" to standard error, then ends with exit code N.
[[noreturn]] void RunTimeError(int code);
// Writes "Runtime error N" to standard error and returns N, for a stop found outside Halt's reach.
int ReportRunTimeError(int code);

// Writes "quelmo: NAME: CAUSE" on standard error: the line a script reads beside a message on
// standard output (standard output is flushed first, so the two keep their order). Control
// characters in either are shown as \xHH (see TerminalSafeText).
void ReportFileProblem(std::string_view name, std::string_view cause);
// Writes "quelmo: PROBLEM" on standard error, for a problem that is not a file's; control
// characters shown as \xHH, as above.
void ReportProblem(std::string_view problem);

// The last line written by ReportFileProblem, ReportProblem or ReportRunTimeError in this run,
// without the "quelmo: " in front (empty when none was): the cause of a failure, to be shown
// where standard error is not seen (at most 1023 bytes of it).
std::string_view LastProblem();

// The run time's part of a reset: under Whole, no memory limit and no problem reported.
void ResetRuntime(ModuleReset reset);

// The memory pool. Reservations of the program's fixed buffers are counted against an optional
// limit, so tests can reach the out-of-memory paths; without a limit free memory is unbounded.
void SetMemoryLimit(std::optional<std::size_t> bytes);
// Bytes that may still be reserved (SIZE_MAX without a limit).
std::size_t FreeMemory();
// Counts `bytes` as reserved when they fit; false when they do not.
bool TryReserveMemory(std::size_t bytes);
// Gives back bytes reserved earlier.
void ReleaseMemory(std::size_t bytes);
// Reserves `bytes` or stops with "Runtime error 203".
void ReserveMemoryOrStop(std::size_t bytes);

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, so that no file or
// connection opened later takes its place (and text meant for standard output lands in it).
// The first thing each program does.
void OpenClosedStandardDescriptors();

// Every signal that ends a process by default ends the program promptly, wherever it is, with
// exit code 128 + signal, after putting back the terminal and removing the temporary files
// registered below. Inside an InterruptibleWait the signal is only noted: the wait returns early
// and the caller's StopIfSignalled ends the program through its normal way out. SIGTSTP puts the
// terminal back before the program stops; raw mode is entered again after SIGCONT (see
// ResumeCount).
void InstallSignalHandlers();
// Halts with 128 + signal when a signal has been noted since start-up.
void StopIfSignalled();

// Long work between waits (a first pass over a large file) calls this now and then: it stops as
// StopIfSignalled does and lets the host answer meanwhile (the page's controls; a host that
// needs nothing sets no hook).
void KeepResponsive();
// The host's part of KeepResponsive, or null for none.
void SetResponsiveHook(void (*hook)());

// Marks a wait that a signal may cut short (a poll or a sleep); a signal that arrives during it
// ends the program at the caller's next StopIfSignalled instead of at once.
class InterruptibleWait {
 public:
  InterruptibleWait();
  ~InterruptibleWait();
  InterruptibleWait(const InterruptibleWait&) = delete;
  InterruptibleWait& operator=(const InterruptibleWait&) = delete;
};

// The terminal modes to put back when a signal ends or stops the program: set just before the
// terminal on `fd` is changed from `modes`, cleared once it has been put back.
void SetTerminalToRestore(int fd, const termios& modes);
void ClearTerminalToRestore();
// How often the program has been continued after a stop (SIGTSTP); a change means the terminal
// was put back meanwhile.
unsigned ResumeCount();

// A file this program is writing and that must not outlive a run that ends on a signal. Holds up
// to a few at a time; false when there is no room.
bool AddTemporaryFile(const std::string& path);
void ForgetTemporaryFile(const std::string& path);

// Ends the program at once from anywhere (a library's fatal-error callback): puts back the
// terminal, removes the temporary files, writes `message` (one line) to standard error and exits
// with `code`.
[[noreturn]] void EmergencyExit(int code, const char* message);

}  // namespace quelmo

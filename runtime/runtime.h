// The run time under the program: how it stops, and its memory pool.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace quelmo {

// Exit codes the run time uses for its own stops.
inline constexpr int kExitHeapOverflow = 203;
inline constexpr int kExitReadError = 100;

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
// standard output (standard output is flushed first, so the two keep their order).
void ReportFileProblem(std::string_view name, std::string_view cause);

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

// Signals (SIGINT, SIGTERM, SIGHUP) are noted and turned into a clean stop with 128 + signal
// at the next point where the program waits or looks for a key.
void InstallSignalHandlers();
// Halts with 128 + signal when a signal has arrived since start-up.
void StopIfSignalled();

}  // namespace quelmo

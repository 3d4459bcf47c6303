#include "runtime/runtime.h"

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstdio>

namespace quelmo {

namespace {
std::optional<std::size_t> memoryLimit;
std::size_t memoryReserved = 0;
std::atomic<int> pendingSignal{0};

void NoteSignal(int signal) {
  pendingSignal.store(signal);
}
}  // namespace

void Halt(int code) {
  throw ProgramExit{code};
}

int ReportRunTimeError(int code) {
  std::fflush(stdout);
  std::fprintf(stderr, "Runtime error %d\n", code);
  return code;
}

void RunTimeError(int code) {
  Halt(ReportRunTimeError(code));
}

void ReportFileProblem(std::string_view name, std::string_view cause) {
  std::fflush(stdout);
  std::fprintf(stderr, "quelmo: %.*s: %.*s\n", static_cast<int>(name.size()), name.data(),
               static_cast<int>(cause.size()), cause.data());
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

void InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = NoteSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void StopIfSignalled() {
  if (int signal = pendingSignal.exchange(0); signal != 0) Halt(128 + signal);
}

}  // namespace quelmo

// The exit code a stop of the program (Halt) gives while `action` runs; nothing when it returns.
#pragma once

#include <functional>
#include <optional>

#include "runtime/runtime.h"

namespace quelmo::testing {

inline std::optional<int> StopCodeOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const ProgramExit& exit) {
    return exit.code;
  }
  return std::nullopt;
}

}  // namespace quelmo::testing

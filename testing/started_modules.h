// Tests that run parts of the player start it, and the modules under it, as the program does, and
// leave every one of them reset for the next test. A test then sets up what it is about (an
// adapter class, the graphics mode, a console capture) on top.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include "play/play.h"

namespace quelmo::testing {

class StartedModulesTest : public ::testing::Test {
 protected:
  // Resets every module and starts them again, for a test that goes through several runs.
  void RestartModules() {
    modules_.reset();
    modules_.emplace();
  }

 private:
  // Constructed before, and destroyed after, everything a derived fixture holds.
  std::optional<StartedPlayer> modules_{std::in_place};
};

}  // namespace quelmo::testing

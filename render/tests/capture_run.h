// The capture form run as the tests run it: the console's text kept out of the test's output, and
// what the player says on standard error kept for the test to read.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/render_capture.h"
#include "testing/console_capture.h"

namespace quelmo::testing {

struct CaptureRun {
  std::vector<Capture> captures;
  RenderOutcome outcome;
  std::string standardError;
};

inline CaptureRun RunCaptures(const RenderSetup& setup) {
  CaptureRun run;
  ::testing::internal::CaptureStderr();
  {
    ConsoleCapture console;
    run.captures = RenderRunCollect(setup, &run.outcome);
  }
  run.standardError = ::testing::internal::GetCapturedStderr();
  return run;
}

}  // namespace quelmo::testing

// Tests that need a real X server run themselves again inside a fresh Xvfb; the run outside only
// starts the one inside and takes its result.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/e2e_play/x_session.h"

namespace quelmo::e2e {

// Outside Xvfb: runs the current test again inside a fresh one and takes its result (skipped
// when Xvfb is not installed). The caller's body then has nothing more to do.
inline void RerunThisTestInsideXvfb() {
  if (!ProgramAvailable("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  auto status = RerunInsideXvfb({filter});
  ASSERT_TRUE(status.has_value()) << "Xvfb could not be started";
  EXPECT_EQ(*status, 0) << "the test failed inside Xvfb (its output is above)";
}

}  // namespace quelmo::e2e

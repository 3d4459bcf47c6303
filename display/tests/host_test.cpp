#include "display/host.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

TEST(WindowTitle, NamesTheFileWithoutFoldersAndThePause) {
  EXPECT_EQ(WindowTitle("SAMPLES/QUELMO.FLC", false), "QUELMO.FLC - Quelmo");
  EXPECT_EQ(WindowTitle("/HOME/ANN/QUELMO.FLC", true), "QUELMO.FLC - Quelmo (paused)");
  EXPECT_EQ(WindowTitle("C:\\FLICS\\ANIM.FLI", false), "ANIM.FLI - Quelmo");
  EXPECT_EQ(WindowTitle("ANIM.FLI", false), "ANIM.FLI - Quelmo");
  EXPECT_EQ(WindowTitle("", false), "Quelmo");
}

TEST(RefreshHoldMs, CoversOneWholeRefresh) {
  EXPECT_EQ(RefreshHoldMs(60), 17);
  EXPECT_EQ(RefreshHoldMs(0), 17) << "60 Hz when the display reports none";
  EXPECT_EQ(RefreshHoldMs(50), 20);
  EXPECT_EQ(RefreshHoldMs(144), 7);
}

}  // namespace
}  // namespace quelmo

#include "display/host.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

TEST(WindowTitle, NamesTheFileWithoutFoldersAndThePause) {
  EXPECT_EQ(WindowTitle("SAMPLES/QUELMO.FLC", false), "QUELMO.FLC - Quelmo");
  EXPECT_EQ(WindowTitle("/HOME/ANN/QUELMO.FLC", true), "QUELMO.FLC - Quelmo (paused)");
  EXPECT_EQ(WindowTitle("C:\\FLICS\\ANIM.FLI", false), "ANIM.FLI - Quelmo");
  EXPECT_EQ(WindowTitle("ANIM.FLI", false), "ANIM.FLI - Quelmo");
  // As given, letter case and all; what is not UTF-8 or is a control character shows as U+FFFD.
  EXPECT_EQ(WindowTitle("flics/\xC3\x9Cn\xC3\xAF"
                        "code n\xC3\xA4me.flc",
                        false),
            "\xC3\x9Cn\xC3\xAF"
            "code n\xC3\xA4me.flc - Quelmo");
  // A stray byte, ESC, and the C1 control CSI written in UTF-8.
  EXPECT_EQ(WindowTitle("a\xFF\x1B[2J\xC2\x9B"
                        "b.fli",
                        false),
            "a\xEF\xBF\xBD\xEF\xBF\xBD[2J\xEF\xBF\xBD"
            "b.fli - Quelmo");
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

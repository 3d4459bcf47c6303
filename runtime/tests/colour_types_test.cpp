#include "runtime/colour_types.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

// The ends of the range map onto the ends of 8 bits, steps in between stay even, and the two
// bits above a register's six are ignored.
TEST(ColourTypesTest, SixBitComponentsSpanTheEightBitRange) {
  struct Case {
    std::uint8_t sixBit;
    std::uint8_t eightBit;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 4}, Case{15, 60}, Case{16, 65}, Case{32, 130},
                        Case{62, 251}, Case{63, 255}, Case{0x40, 0}, Case{0xFF, 255}}) {
    EXPECT_EQ(ExpandSixBit(c.sixBit), c.eightBit) << int{c.sixBit};
  }
  static_assert(ExpandSixBit(Rgb{63, 32, 1}) == Rgb8{255, 130, 4});
}

}  // namespace
}  // namespace quelmo

/*
 * Checks ChangedArea: Add grows one covering rectangle, Area reads it without clearing, and Take
 * clips it to the screen size and empties it.
 */
#include "display/changed_area.h"

#include <gtest/gtest.h>

namespace quelmo {
namespace {

TEST(ChangedAreaTest, TakeGivesTheCoveringRectangleOnceAndEmptiesIt) {
  ChangedArea changed;
  EXPECT_TRUE(changed.Take(320, 200).Empty()) << "nothing added, nothing to redraw";
  changed.Add(10, 20, 10, 20);
  changed.Add(5, 30, 7, 31);
  EXPECT_EQ(changed.Area(), (ScreenRect{5, 20, 10, 31}));
  EXPECT_EQ(changed.Take(320, 200), (ScreenRect{5, 20, 10, 31}));
  EXPECT_TRUE(changed.Area().Empty());
  EXPECT_TRUE(changed.Take(320, 200).Empty());
}

// Drawing may reach past the edges; the presenter only ever gets pixels of the screen.
TEST(ChangedAreaTest, TakeKeepsToTheScreen) {
  struct Case {
    ScreenRect added;
    ScreenRect taken;
  };
  // For a 320 x 200 screen, right and bottom are inclusive (319, 199). A rectangle starting at x
  // 320, or lying wholly above the top edge, clips to an empty ScreenRect.
  for (const Case& c : {Case{{-5, -3, 400, 250}, {0, 0, 319, 199}},
                        Case{{300, 190, 330, 205}, {300, 190, 319, 199}},
                        Case{{320, 0, 340, 10}, {}}, Case{{0, -9, 10, -1}, {}}}) {
    ChangedArea changed;
    changed.Add(c.added.left, c.added.top, c.added.right, c.added.bottom);
    EXPECT_EQ(changed.Take(320, 200), c.taken)
        << c.added.left << "," << c.added.top << " to " << c.added.right << "," << c.added.bottom;
  }
}

}  // namespace
}  // namespace quelmo

// The driver's stops for a damaged frame and a bad frame list.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/driver.h"
#include "display/adapter.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/keyboard.h"
#include "flic/flic_bytes.h"
#include "flic/flic_encoder.h"
#include "play/play.h"
#include "runtime/runtime.h"
#include "testing/console_capture.h"
#include "testing/started_modules.h"
#include "testing/stop_code.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

// Each test starts on a VGA adapter with graphics started and the 320 x 200 mode set, so a stop
// can be seen to leave graphics.
class FrameStopTest : public testing::StartedModulesTest {
 protected:
  void SetUp() override {
    AdapterClass = kAdapterVga;
    StartGraphics();
    GfxSetMode(kMode320x200);
  }
  // Writes the bytes to anim.fli in the test's folder and opens that file; givenName is the name
  // the standard error line uses, so it is set to the name as typed.
  void Open(const Bytes& file) {
    ASSERT_TRUE(OpenFlic(flic_, dir_.Write("anim.fli", file)));
    flic_.givenName = "anim.fli";
  }
  FlicFile flic_;
  testing::TempDir dir_;
};

// The two names differ in case so the checks show which one each output takes: the console message
// carries name, the standard error line carries givenName, and the frame number 5 passes through
// unchanged.
TEST_F(FrameStopTest, DamagedFrameLeavesGraphicsWithTheMessageAndTheLine) {
  flic_.name = "ANIM.FLI";
  flic_.givenName = "anim";
  testing::ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(testing::StopCodeOf([&] { StopForDamagedFrame("bad frame in ", flic_, 5); }),
            kExitNotPlayable);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quelmo: anim: frame 5 is damaged\n");
  EXPECT_EQ(console.Text(), "bad frame in ANIM.FLI\n");
  EXPECT_FALSE(GfxScreen().graphicsShown);
}

TEST_F(FrameStopTest, BadFrameHeaderStopsTheProgram) {
  // Three black frames, of which only the second's magic is overwritten, so the loader meets a bad
  // header after one good frame.
  Bytes file = BlackFli(3);
  SetWord(file, 128 + 22 + 4, 0xF1FB);  // the second frame's magic
  Open(file);
  PlayFrames frames(flic_);
  testing::ConsoleCapture console;
  ::testing::internal::CaptureStderr();
  // The stop comes from building the frame list, reported as frame 2 (the frame whose magic was
  // changed) with kExitNotPlayable.
  EXPECT_EQ(testing::StopCodeOf([&] { LoadFrameListOrStop(flic_, frames); }), kExitNotPlayable);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "quelmo: anim.fli: frame 2 is damaged\n");
  EXPECT_EQ(console.Text(), "Bad Frame in " + flic_.name + "\n");
  EXPECT_FALSE(GfxScreen().graphicsShown);
  // A failed build leaves the list unloaded.
  EXPECT_FALSE(frames.Loaded());
}

TEST_F(FrameStopTest, BuiltListCarriesThePicturesSizeHeader) {
  Open(BlackFli(2));
  PlayFrames frames(flic_);
  LoadFrameListOrStop(flic_, frames);
  ASSERT_EQ(frames.FrameCount(), 2u);
  // The player's frame count follows the list that was built.
  EXPECT_EQ(ThePlayer.frameCount, 2u);
  // The FrameImage carries the 320 x 200 size header for the play loop's puts.
  EXPECT_EQ(Bytes(frames.Image().begin(), frames.Image().begin() + 4), (Bytes{63, 1, 199, 0}));
}

// Escape is queued before the load; the load ends the program with kExitSuccess before any frame
// is kept, and it does not take the key from the queue.
TEST_F(FrameStopTest, EscapeWhileTheListDecodesToSettleARingFrameEndsPlayBeforeItStarts) {
  Open(PlainColourFlc(48, 30, 3));
  PlayFrames frames(flic_);
  KeyboardPushChar(kKeyEsc);
  EXPECT_EQ(testing::StopCodeOf([&] { LoadFrameListOrStop(flic_, frames); }), kExitSuccess);
  EXPECT_FALSE(frames.Loaded());
  EXPECT_EQ(ThePlayer.frameCount, 0u);
  EXPECT_TRUE(KeyWaiting()) << "the key stays queued";
}

}  // namespace
}  // namespace quelmo

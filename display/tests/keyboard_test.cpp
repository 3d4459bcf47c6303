#include "display/keyboard.h"

#include <gtest/gtest.h>

#include <vector>

#include "display/host.h"

namespace quelmo {
namespace {

// A host whose input arrives only while the program waits for it.
class ScriptedHost : public NullHost {
 public:
  void WaitForInput(int ms) override {
    ++waits;
    waitedMs += ms;
    if (waits == keyAtWait) KeyboardPushExtended(kScanDown);
  }
  int waits = 0;
  int waitedMs = 0;
  int keyAtWait = -1;
};

class KeyboardTest : public testing::Test {
 protected:
  void SetUp() override {
    KeyboardClear();
    SetHost(&host_);
  }
  void TearDown() override {
    SetHost(nullptr);
    KeyboardClear();
  }
  ScriptedHost host_;
};

TEST_F(KeyboardTest, IdlePollingSleepsButNotTheFirstPollAfterOtherWork) {
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(host_.waits, 0) << "a single look for a key must not wait";
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(host_.waits, 2) << "a poller with nothing else to do is slowed down";
  EXPECT_GT(host_.waitedMs, 0);

  DelayMs(0);  // the program did something else in between
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(host_.waits, 2);
}

TEST_F(KeyboardTest, ExtendedKeyGivesZeroThenItsScanCodeAndWaitingCountsBoth) {
  KeyboardPushExtended(kScanUp);
  KeyboardPushChar('p');
  ASSERT_TRUE(KeyWaiting());
  EXPECT_EQ(ReadKeyChar(), 0);
  ASSERT_TRUE(KeyWaiting()) << "the scan code is waiting";
  EXPECT_EQ(ReadKeyChar(), kScanUp);
  EXPECT_EQ(ReadKeyChar(), 'p');
  EXPECT_FALSE(KeyWaiting());
}

TEST_F(KeyboardTest, ReadKeyCharWaitsForInputUntilAKeyArrives) {
  host_.keyAtWait = 3;
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), kScanDown);
  EXPECT_EQ(host_.waits, 3);
}

}  // namespace
}  // namespace quelmo

/*
 * Tests the keyboard queue that the player reads its keys from. The fixture clears the global
 * queue and puts a fake host in use for each test. Tests push characters, extended keys or raw
 * codes, then read them back through KeyWaiting and ReadKeyChar. An extended key reads as 0 and
 * then its scan code, and extra keys are dropped once the queue is full. Idle polling waits on the
 * host after the first look, and a quit request is read ahead of queued keys.
 */
#include "display/keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "display/host.h"
#include "testing/fake_host.h"

namespace quelmo {
namespace {

class KeyboardTest : public ::testing::Test {
 protected:
  // The queue is global and outlives a test, so it is cleared on both sides of every test.
  void SetUp() override {
    KeyboardClear();
    hostInUse_.emplace(host_);
  }
  void TearDown() override {
    hostInUse_.reset();
    KeyboardClear();
  }
  testing::FakeHost host_;
  std::optional<HostInUse> hostInUse_;
};

TEST_F(KeyboardTest, IdlePollingSleepsButNotTheFirstPollAfterOtherWork) {
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(host_.waits, 0) << "a single look for a key must not wait";
  EXPECT_FALSE(KeyWaiting());
  EXPECT_FALSE(KeyWaiting());
  EXPECT_EQ(host_.waits, 2) << "a poller with nothing else to do is slowed down";
  EXPECT_GT(host_.waitedMs, 0);

  // Any delay counts as other work, so the next poll is again a first look and does not wait,
  // leaving waits at 2.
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
  // The key arrives only while the program waits for input, at the third wait.
  host_.onWaitForInput = [&] {
    // waits is counted before this hook runs, so the key lands during the third wait. The second
    // read then finds the scan code without waiting again.
    if (host_.waits == 3) KeyboardPushExtended(kScanDown);
  };
  EXPECT_EQ(ReadKeyChar(), 0);
  EXPECT_EQ(ReadKeyChar(), kScanDown);
  EXPECT_EQ(host_.waits, 3);
}

// Every code waiting, read as the command reader reads them.
std::vector<std::uint8_t> DrainCodes() {
  std::vector<std::uint8_t> codes;
  while (KeyWaiting()) codes.push_back(ReadKeyChar());
  return codes;
}

TEST_F(KeyboardTest, QueueHoldsFifteenKeysAndDropsWhatArrivesWhenFull) {
  // These 14 extended keys plus 'p' fill all 15 slots, so kScanUp and 'm' are dropped. Draining
  // gives 29 codes.
  for (int i = 0; i < 14; ++i) KeyboardPushExtended(kScanDown);
  KeyboardPushChar('p');  // the fifteenth key
  KeyboardPushExtended(kScanUp);
  KeyboardPushChar('m');
  EXPECT_EQ(KeyboardQueuedKeys(), kKeyQueueCapacity) << "an extended key is one key";

  std::vector<std::uint8_t> expected;
  for (int i = 0; i < 14; ++i) expected.insert(expected.end(), {0, kScanDown});
  expected.push_back('p');
  EXPECT_EQ(DrainCodes(), expected);

  KeyboardPushChar('m');
  EXPECT_EQ(DrainCodes(), std::vector<std::uint8_t>{'m'}) << "room again once read";
}

TEST_F(KeyboardTest, CodesFromAKeySourceSplitIntoKeysAcrossCalls) {
  const std::uint8_t first[] = {0, kScanUp, 'p', 0};
  const std::uint8_t second[] = {kScanDown, ' '};
  KeyboardPushCodes(first);
  KeyboardPushCodes(second);
  EXPECT_EQ(KeyboardQueuedKeys(), 4u);
  EXPECT_EQ(DrainCodes(), (std::vector<std::uint8_t>{0, kScanUp, 'p', 0, kScanDown, ' '}));
}

// Closing the window, or ESC at a full queue, ends play at the next key look; an extended key
// whose 0 was read still gives its scan code first.
TEST_F(KeyboardTest, QuitGoesAheadOfTheQueuedKeys) {
  struct Case {
    const char* name;
    int queuedDownKeys;
    bool escape;  // ESC typed, else the window closed
    std::vector<std::uint8_t> expectedFirst;
  };
  // At 15 queued keys ESC has no room and is read first. With 2 it queues behind them. A closed
  // window is read first either way.
  for (const Case& c : {Case{"EscAtAFullQueue", 15, true, {kKeyEsc, 0, kScanDown}},
                        Case{"EscWithRoomWaitsItsTurn", 2, true, {0, kScanDown, 0}},
                        Case{"WindowClosedAtAFullQueue", 15, false, {kKeyEsc, 0, kScanDown}},
                        Case{"WindowClosedWithFewKeys", 2, false, {kKeyEsc, 0, kScanDown}}}) {
    SCOPED_TRACE(c.name);
    KeyboardClear();
    for (int i = 0; i < c.queuedDownKeys; ++i) KeyboardPushExtended(kScanDown);
    if (c.escape) {
      KeyboardPushChar(kKeyEsc);
    } else {
      KeyboardRequestQuit();
    }
    std::vector<std::uint8_t> first;
    for (std::size_t i = 0; i < c.expectedFirst.size(); ++i) first.push_back(ReadKeyChar());
    EXPECT_EQ(first, c.expectedFirst);
  }

  // The 0 of kScanUp is read before the quit, so its scan code is still owed first, then ESC, then
  // nothing.
  KeyboardClear();
  KeyboardPushExtended(kScanUp);
  ASSERT_EQ(ReadKeyChar(), 0);
  KeyboardRequestQuit();
  EXPECT_EQ(ReadKeyChar(), kScanUp);
  EXPECT_EQ(ReadKeyChar(), kKeyEsc);
  EXPECT_FALSE(KeyWaiting());
}

}  // namespace
}  // namespace quelmo

/*
 * Checks how ReadPlayCommand turns queued keys into play commands: each key maps to one command,
 * an extended code never takes the meaning of a plain character with the same number, an empty
 * queue gives CmdNone without waiting, and queued keys are taken one per call.
 */
#include <gtest/gtest.h>

#include <vector>

#include "display/keyboard.h"
#include "play/play.h"
#include "testing/started_modules.h"

namespace quelmo {
namespace {

// `extended` keys are pushed as extended codes with KeyboardPushExtended; the others are pushed as
// plain characters.
struct Key {
  bool extended;
  std::uint8_t code;
};

void Push(Key key) {
  if (key.extended) {
    KeyboardPushExtended(key.code);
  } else {
    KeyboardPushChar(key.code);
  }
}

struct KeyCase {
  const char* name;
  Key key;
  PlayCommand expected;
};

class ReadPlayCommandTest : public testing::StartedModulesTest,
                            public ::testing::WithParamInterface<KeyCase> {};

TEST_P(ReadPlayCommandTest, OneKeyGivesItsCommandAndIsConsumedWhole) {
  Push(GetParam().key);
  EXPECT_EQ(ReadPlayCommand(), GetParam().expected);
  // An extended key is pushed as more than one code, and all of them must be gone after one read.
  EXPECT_FALSE(KeyWaiting()) << "the key, both codes of an extended one, is consumed";
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ReadPlayCommandTest,
    ::testing::Values(
        KeyCase{"Esc", {false, 27}, CmdQuit}, KeyCase{"Space", {false, ' '}, CmdToggle},
        KeyCase{"Plus", {false, '+'}, CmdMaximum}, KeyCase{"Equals", {false, '='}, CmdMaximum},
        KeyCase{"UpperM", {false, 'M'}, CmdMaximum}, KeyCase{"LowerM", {false, 'm'}, CmdMaximum},
        KeyCase{"UpperP", {false, 'P'}, CmdPause}, KeyCase{"LowerP", {false, 'p'}, CmdPause},
        KeyCase{"PlainH", {false, 'H'}, CmdNone}, KeyCase{"Enter", {false, 13}, CmdNone},
        KeyCase{"Minus", {false, '-'}, CmdNone}, KeyCase{"CursorUp", {true, 72}, CmdFaster},
        KeyCase{"CursorDownIsNotPause", {true, 80}, CmdSlower},
        KeyCase{"CursorRightIsNotMaximum", {true, 77}, CmdNone},
        KeyCase{"ExtendedEscCodeIsNotQuit", {true, 27}, CmdNone},
        KeyCase{"ExtendedSpaceCodeIsNotToggle", {true, 32}, CmdNone},
        KeyCase{"F1", {true, 59}, CmdNone}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST_F(ReadPlayCommandTest, NoKeyWaitingGivesNoneAtOnce) {
  EXPECT_EQ(ReadPlayCommand(), CmdNone);
  EXPECT_EQ(ReadPlayCommand(), CmdNone);
}

TEST_F(ReadPlayCommandTest, QuickKeysAreTakenOnePerCall) {
  // Four queued keys give four commands in order; the fifth read finds the queue empty and gives
  // CmdNone.
  for (Key key : {Key{false, 'p'}, Key{true, 80}, Key{false, 'm'}, Key{false, 27}}) Push(key);
  std::vector<PlayCommand> read;
  for (int i = 0; i < 5; ++i) read.push_back(ReadPlayCommand());
  EXPECT_EQ(read, (std::vector<PlayCommand>{CmdPause, CmdSlower, CmdMaximum, CmdQuit, CmdNone}));
}

}  // namespace
}  // namespace quelmo

/*
 * Tests the terminal's key path on two levels. TerminalKeyDecoder gets byte strings one byte at a
 * time and, optionally, a Flush standing for a quiet terminal; its output is compared with the
 * expected PC codes. TerminalInput runs against a pseudo-terminal: the test writes to the master
 * end as if typing, and the input reads the slave end. Those tests cover raw mode and its exact
 * restoring, reads that never wait, the lone-ESC timeout across reads, a hang-up, and a pipe that
 * is no terminal.
 */
#include "hosts/terminal/terminal.h"

#include <gtest/gtest.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace quelmo {
namespace {

using Codes = std::vector<std::uint8_t>;

// One decoder case: the bytes fed in order and the codes expected after them.
struct DecodeCase {
  const char* name;
  std::string bytes;
  bool quietAfterwards;  // the terminal stays quiet after the bytes: pending ESC is flushed
  Codes expected;
};

// ESC [ 1 ; 5 A keeps only the first parameter, 1, so it is still Up (0, 72). ESC [ 99 ~ has no
// key, and ESC [ ? 25 h stops at the private '?', so only 'q' is left. Forty digits overflow the
// 16-byte sequence buffer, so the final ~ gives nothing. ESC followed by a digit gives 27 and then
// the digit. A control byte after ESC [ drops both and decodes itself, here 13.
const DecodeCase kDecodeCases[] = {
    {"PlainCharacters", "p+ m", false, {'p', '+', ' ', 'm'}},
    {"EnterIsCarriageReturn", "\r", false, {13}},
    {"DelIsBackspace", "\x7f", false, {8}},
    {"NonAsciiDropped", "\xc3\xa9x", false, {'x'}},
    {"LoneEscWaitsForQuiet", "\x1b", false, {}},
    {"LoneEscAfterQuiet", "\x1b", true, {27}},
    {"TwoEscs", "\x1b\x1b", true, {27, 27}},
    {"EscThenDigit",
     "\x1b"
     "5",
     false,
     {27, '5'}},
    {"CursorUp", "\x1b[A", false, {0, 72}},
    {"CursorDown", "\x1b[B", false, {0, 80}},
    {"CursorRight", "\x1b[C", false, {0, 77}},
    {"CursorLeft", "\x1b[D", false, {0, 75}},
    {"ApplicationCursorUp", "\x1bOA", false, {0, 72}},
    {"HomeEndLetters", "\x1b[H\x1b[F\x1bOH\x1bOF", false, {0, 71, 0, 79, 0, 71, 0, 79}},
    {"HomeEndTilde", "\x1b[1~\x1b[4~\x1b[7~\x1b[8~", false, {0, 71, 0, 79, 0, 71, 0, 79}},
    {"InsertDeletePages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false, {0, 82, 0, 83, 0, 73, 0, 81}},
    {"F1ToF4Ss3", "\x1bOP\x1bOQ\x1bOR\x1bOS", false, {0, 59, 0, 60, 0, 61, 0, 62}},
    {"F1AndF5Tilde", "\x1b[11~\x1b[15~", false, {0, 59, 0, 63}},
    {"F6ToF10Tilde", "\x1b[17~\x1b[21~", false, {0, 64, 0, 68}},
    {"LinuxConsoleF1F5", "\x1b[[A\x1b[[E", false, {0, 59, 0, 63}},
    {"ModifiedCursorIsTheKey", "\x1b[1;5A", false, {0, 72}},
    {"UnknownSequenceDropped", "\x1b[99~\x1b[?25hq", false, {'q'}},
    {"OverlongSequenceDropped", "\x1b[" + std::string(40, '1') + "~q", false, {'q'}},
    {"AltLetter", "\x1bp", false, {0, 25}},
    {"AltShiftLetter", "\x1bP", false, {0, 25}},
    {"SequenceCutByControlByte", "\x1b[\r", false, {13}},
    {"CutOffSequenceAfterQuiet", "\x1b[", true, {27, '['}},
    {"KeysAfterSequence", "\x1b[Ap", false, {0, 72, 'p'}},
};

class DecodeTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTest, GivesPcCodes) {
  const DecodeCase& c = GetParam();
  TerminalKeyDecoder decoder;
  Codes out;
  // The cast matters because char may be signed, and bytes such as 0xc3 must reach Feed as values
  // from 128 to 255.
  for (char byte : c.bytes) decoder.Feed(static_cast<std::uint8_t>(byte), out);
  if (c.quietAfterwards) decoder.Flush(out);
  EXPECT_EQ(out, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Bytes, DecodeTest, testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The decoder keeps state between calls, so a sequence split across separate reads decodes the
// same, and Pending stays true until its final byte.
TEST(DecodeTest, SequenceSplitAcrossReadsStillDecodes) {
  TerminalKeyDecoder decoder;
  Codes out;
  decoder.Feed(27, out);
  EXPECT_TRUE(decoder.Pending());
  decoder.Feed('[', out);
  decoder.Feed('B', out);
  EXPECT_EQ(out, (Codes{0, 80}));
  EXPECT_FALSE(decoder.Pending());
}

// A pseudo-terminal stands in for the user's terminal.
class PseudoTerminal : public testing::Test {
 protected:
  // The master end plays the user's keyboard and the slave end is the terminal TerminalInput
  // reads.
  void SetUp() override { ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, nullptr), 0); }
  void TearDown() override {
    // The hang-up test closes master_ itself and sets it to -1, so it is not closed twice.
    if (master_ >= 0) close(master_);
    close(slave_);
  }
  void Type(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` codes arrived; the bound only ends a test that has already failed (on a
  // busy machine the codes may take a while).
  Codes ReadCodes(TerminalInput& input, std::size_t count) {
    Codes out;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
      input.Read(out);
      // Each Read only takes what is there, so the loop polls; the 2 ms pauses let the 30 ms
      // lone-ESC timeout pass over several Reads.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
  }
  int master_ = -1;
  int slave_ = -1;
};

// Only c_lflag and c_iflag are compared, the flags EnterRaw changes; the second EnterRaw leaves
// raw mode on so the destructor has something to restore.
TEST_F(PseudoTerminal, RawWhileGraphicsThenRestoredExactly) {
  termios before{};
  ASSERT_EQ(tcgetattr(slave_, &before), 0);
  {
    TerminalInput input(slave_);
    input.EnterRaw();
    ASSERT_TRUE(input.Raw());
    EXPECT_EQ(input.PollDescriptor(), slave_);
    termios raw{};
    ASSERT_EQ(tcgetattr(slave_, &raw), 0);
    EXPECT_EQ(raw.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_NE(raw.c_lflag & ISIG, 0u) << "Ctrl-C must still stop the program";
    // Raw mode keeps ISIG and does not touch c_cc[VSUSP], so the suspend character still works.
    EXPECT_EQ(raw.c_cc[VSUSP], before.c_cc[VSUSP]) << "Ctrl-Z must still suspend the program";
    input.Restore();
    termios after{};
    ASSERT_EQ(tcgetattr(slave_, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    input.EnterRaw();
  }  // the destructor restores too
  termios after{};
  ASSERT_EQ(tcgetattr(slave_, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
}

TEST_F(PseudoTerminal, ReadsKeysWithoutWaitingAndTellsLoneEscByTimeout) {
  TerminalInput input(slave_);
  input.EnterRaw();
  Codes none;
  input.Read(none);  // nothing typed: returns at once
  EXPECT_TRUE(none.empty());

  Type("\x1b[Ap");
  // ESC [ A gives 0, 72, and the 'p' after it is a plain key, 3 codes in all.
  EXPECT_EQ(ReadCodes(input, 3), (Codes{0, 72, 'p'}));

  Type("\x1b");
  Codes esc;
  input.Read(esc);
  EXPECT_TRUE(esc.empty()) << "a fresh ESC may still begin a sequence";
  // While the ESC is pending, MsUntilLoneEsc gives the time left, 0 once it has run out; it gives
  // -1 only when nothing is pending.
  EXPECT_GE(input.MsUntilLoneEsc(), 0);
  // Repeated Reads flush the ESC once 30 ms have passed since its byte arrived.
  EXPECT_EQ(ReadCodes(input, 1), (Codes{27}));
  EXPECT_EQ(input.MsUntilLoneEsc(), -1);

  // A key typed after the ESC timed out, read together with it, is not taken for Alt+key.
  Type("\x1b");
  Codes escFirst;
  input.Read(escFirst);
  std::this_thread::sleep_for(std::chrono::milliseconds(kLoneEscTimeoutMs + 10));
  Type("p");
  // The sleep, 30 + 10 = 40 ms, outlasts the timeout, so the next Read flushes the ESC before
  // taking 'p'. The result is 27 then 'p', not Alt+p (0, 25).
  EXPECT_EQ(ReadCodes(input, 2), (Codes{27, 'p'}));
}

TEST_F(PseudoTerminal, ReadNeverWaitsWhenAnotherProgramMadeTheTerminalBlock) {
  TerminalInput input(slave_);
  input.EnterRaw();
  termios blocking{};
  ASSERT_EQ(tcgetattr(slave_, &blocking), 0);
  blocking.c_cc[VMIN] = 1;  // a read would now wait for a key
  // VMIN 1 with VTIME 0 makes a read wait for at least one byte; Read polls first, so it only
  // reads when a byte is there.
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &blocking), 0);
  Codes none;
  input.Read(none);  // returns at once (the test would hang otherwise)
  EXPECT_TRUE(none.empty());
  // A terminal switched to blocking reads is still watched; only a hang-up stops that.
  EXPECT_EQ(input.PollDescriptor(), slave_);
  Type("p");
  EXPECT_EQ(ReadCodes(input, 1), (Codes{'p'}));
}

TEST_F(PseudoTerminal, TerminalThatHungUpIsNoLongerWatched) {
  TerminalInput input(slave_);
  input.EnterRaw();
  ASSERT_EQ(input.PollDescriptor(), slave_);
  // With the master end closed, the slave end reports a hang-up, so Read sets hungUp_ and
  // PollDescriptor then gives -1.
  close(master_);
  master_ = -1;
  Codes none;
  input.Read(none);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(input.PollDescriptor(), -1) << "every wait on it would end at once";
}

// A pipe fails isatty, so EnterRaw leaves it untouched, Raw stays false and there is nothing to
// poll.
TEST(TerminalInput, NoTerminalIsLeftAlone) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  TerminalInput input(pipeFds[0]);
  input.EnterRaw();
  EXPECT_FALSE(input.Raw());
  EXPECT_EQ(input.PollDescriptor(), -1);
  close(pipeFds[0]);
  close(pipeFds[1]);
}

}  // namespace
}  // namespace quelmo

// The real quelmo program started as a user starts it: help, version, the lines on standard
// error beside the messages, and what it writes to a terminal (a pseudo-terminal of its own).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "flic/flic_bytes.h"
#include "runtime/exit_code.h"
#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The outcome of one finished run. exitCode stays -1 when the pipes or the pseudo-terminal could
// not be set up, and out and err hold everything read from the child.
struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Environment changes for the child: NAME=VALUE sets, NAME alone unsets.
void ApplyEnvironment(const std::vector<std::string>& environment) {
  // SDL's dummy video driver is set first so the child starts without a real display; the entries
  // applied after it can override or unset it, as kNoDisplay does.
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  // The user's own configuration file stays out of the tests.
  setenv("XDG_CONFIG_HOME", "/nonexistent/quelmo-tests", 1);
  for (const std::string& entry : environment) {
    // Only the first equals sign splits, so a value may itself contain one.
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
}

// Runs in the child after fork: argv[0] is the binary's path, the words follow, and the list ends
// with the null pointer execv requires.
[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(QUELMO_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(QUELMO_BINARY, argv.data());
  // Reached only if execv fails; _exit ends the child without running the test process's exit
  // handlers or flushing its inherited stdio buffers, and 127 is the code shells use for a command
  // that could not run.
  _exit(127);
}

// Reads `fds` until each is closed and the child has ended (10 s at most).
int Drain(pid_t pid, std::vector<std::pair<int, std::string*>> fds) {
  // One deadline covers the whole run, so a child that hangs costs at most 10 s before it is
  // killed below.
  const auto until = Clock::now() + 10s;
  int status = 0;
  bool ended = false;
  while (Clock::now() < until) {
    // The poll set is rebuilt each turn from the descriptors still open; closed ones hold -1.
    std::vector<pollfd> open;
    for (auto& [fd, text] : fds) {
      if (fd >= 0) open.push_back({fd, POLLIN, 0});
    }
    // The loop is done only when every descriptor has reached its end and the child has been
    // reaped.
    if (open.empty() && ended) break;
    // The 20 ms poll timeout keeps the loop turning, so waitpid is tried even while the child
    // writes nothing.
    if (!open.empty() && poll(open.data(), open.size(), 20) > 0) {
      for (const pollfd& p : open) {
        if (p.revents == 0) continue;
        for (auto& [fd, text] : fds) {
          if (fd != p.fd) continue;
          char buffer[4096];
          // A read of 0 is end of file and below 0 is an error; both close the descriptor. On a
          // pseudo-terminal master, the read fails once the child's side is closed, which ends
          // that output the same way.
          const ssize_t got = read(fd, buffer, sizeof buffer);
          if (got > 0) {
            text->append(buffer, static_cast<std::size_t>(got));
          } else {
            close(fd);
            fd = -1;
          }
        }
      }
    }
    // waitpid blocks only once no descriptor is left to read; before that, WNOHANG lets the loop
    // keep reading, so a child writing more than a pipe holds can still finish.
    if (!ended && waitpid(pid, &status, open.empty() ? 0 : WNOHANG) == pid) ended = true;
  }
  for (auto& [fd, text] : fds) {
    if (fd >= 0) close(fd);
  }
  // A child still running at the deadline is killed and reaped, and the test fails.
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  }
  // A normal exit gives its own status; a death by signal N gives 128 + N, so SIGKILL, signal 9,
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard output and standard error to pipes, standard input from /dev/null.
ProgramRun RunWithPipes(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {}) {
  int out[2], err[2];
  // Both pipes must exist before the fork; if either fails, the default run with exitCode -1 is
  // returned.
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    // Standard input comes from /dev/null, so a read by the program gets end of file at once
    // instead of the test's input.
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ApplyEnvironment(environment);
    Exec(args);
  }
  // The parent closes its copies of the write ends; otherwise the pipes would never reach end of
  // file and Drain would run to its deadline.
  close(out[1]);
  close(err[1]);
  ProgramRun run;
  run.exitCode = Drain(pid, {{out[0], &run.out}, {err[0], &run.err}});
  return run;
}

// Standard output and input on a pseudo-terminal of the test's own.
ProgramRun RunOnATerminal(const std::vector<std::string>& args,
                          const std::vector<std::string>& environment) {
  int master = -1;
  // forkpty makes the child's standard input, output and error the terminal's other side; all of
  // it comes back through master, so out holds both streams and err stays empty.
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return {};
  if (pid == 0) {
    ApplyEnvironment(environment);
    Exec(args);
  }
  ProgramRun run;
  run.exitCode = Drain(pid, {{master, &run.out}});
  return run;
}

// The text without its escape sequences.
std::string Plain(const std::string& text) {
  // Each escape sequence is dropped from its ESC up to and including its first letter, so \x1b[40m
  // loses all five bytes; the for loop's increment steps past the letter.
  std::string plain;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\x1b') {
      plain += text[at];
      continue;
    }
    while (at < text.size() && !std::isalpha(static_cast<unsigned char>(text[at]))) ++at;
  }
  return plain;
}

// True when the usage screen's title and its last line both appear once escapes are removed,
// wherever they fall in the output.
bool StartsWithTheUsageScreen(const std::string& text) {
  const std::string plain = Plain(text);
  return plain.find("** QUELMO ** Ver 1A") != std::string::npos &&
         plain.find("Further Information in ---> Quelmo.DOC") != std::string::npos;
}

TEST(Program, HelpAndVersionPrintPlainTextToStandardOutput) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = RunWithPipes({help});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_TRUE(run.out.starts_with("Usage: quelmo ")) << help << ": " << run.out;
    EXPECT_NE(run.out.find("\nOptions"), std::string::npos) << "lines as lines: " << run.out;
    EXPECT_TRUE(run.out.ends_with("quelmo-render --help.\n")) << run.out;
    EXPECT_EQ(run.err, "") << help;
  }
  // Even on a terminal that takes colours: no escape sequences.
  const ProgramRun onATerminal = RunOnATerminal({"--help"}, {"TERM=xterm", "NO_COLOR"});
  EXPECT_EQ(onATerminal.exitCode, 0);
  EXPECT_TRUE(onATerminal.out.starts_with("Usage: quelmo ")) << onATerminal.out;
  // NO_COLOR is unset in this run, so colours would be allowed, yet help writes none.
  EXPECT_EQ(onATerminal.out.find('\x1b'), std::string::npos) << onATerminal.out;
  const ProgramRun version = RunWithPipes({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  // QUELMO_PROJECT_VERSION is a string literal joined to the others at compile time.
  EXPECT_EQ(version.out, "quelmo " QUELMO_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

// Standard output on a full device: the text is lost, and the program says so.
TEST(Program, HelpAndVersionThatCannotBeWrittenFail) {
  // Each request gets its own pipe and child; /dev/full fails every write for lack of space, so
  // the output cannot be delivered.
  for (const char* request : {"--help", "--version"}) {
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(open("/dev/full", O_WRONLY), 1);
      dup2(err[1], 2);
      Exec({request});
    }
    close(err[1]);
    std::string errors;
    // The exit code is kExitWriteFailed rather than success, and one line on standard error says
    // why.
    EXPECT_EQ(Drain(pid, {{err[0], &errors}}), kExitWriteFailed) << request;
    EXPECT_EQ(errors, "quelmo: cannot write to standard output\n") << request;
  }
}

TEST(Program, AFileNamedLikeAnOptionIsStillPlayed) {
  const testing::TempDir dir;
  // Ten zero bytes are not a FLIC file, so reaching the header check shows the word was taken as a
  // file name.
  dir.Write("--help.fli", std::vector<std::uint8_t>(10, 0));
  // The test process moves into the folder so the child, which inherits the working directory,
  // finds --help.fli from the bare word; the saved descriptor brings the test back afterwards.
  int previous = open(".", O_RDONLY);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const ProgramRun run = RunWithPipes({"--help"});
  ASSERT_EQ(fchdir(previous), 0);
  close(previous);
  EXPECT_EQ(run.out, "Not a FLIC file\n");
  // The name on standard error is the word as given, --help, without the .fli of the file that was
  // found.
  EXPECT_EQ(run.err, "quelmo: --help: not a FLIC file (no FLI or FLC header)\n");
}

TEST(Program, EachMessageHasALineOnStandardErrorNamingTheFileAsGiven) {
  const ProgramRun run = RunWithPipes({"nosuch.flc"});
  EXPECT_EQ(run.exitCode, kExitCannotOpen);
  EXPECT_EQ(run.out, "Error opening FLI file.\n");
  EXPECT_EQ(run.err, "quelmo: nosuch.flc: No such file or directory\n");
}

// Every way out the program takes itself, as a script sees it: the exit code alone tells
// success from failure, and one failure from another.
struct ExitCase {
  const char* name;
  std::vector<std::string> args;  // "%" at the start of a word stands for the test folder
  std::vector<std::string> environment;
  int exitCode;
  std::string err = "?";  // standard error, "%" for the test folder; "?": not checked
};
// Names each case by its name alone in gtest's messages.
void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramExitCode : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ProgramExitCode, TellsTheOutcome) {
  const ExitCase& c = GetParam();
  const testing::TempDir dir;
  // Each run gets a fresh folder holding a good two-frame FLI, plain text, a 640 x 480 FLC header,
  // an FLI whose second frame's magic is spoiled, and a folder named like a FLIC file.
  dir.Write("anim.fli", BlackFli(2));
  dir.Write("text.fli", Bytes(200, 'x'));
  dir.Write("big.flc", FlicHeaderBytes(kFlcMagic, 1, 640, 480));
  Bytes cut = BlackFli(2);
  SetWord(cut, kFlicHeaderBytes + kFrameHeaderBytes + 6 + 4, 0x1234);  // frame 2's magic
  dir.Write("cut.fli", cut);
  // Writing a file inside makes folder.fli a directory.
  dir.Write("folder.fli/inside", {});
  auto inFolder = [&dir](std::string text) {
    // Only the first % in a word is replaced, which is all any case here needs.
    if (const auto at = text.find('%'); at != std::string::npos) {
      text.replace(at, 1, dir.path().string());
    }
    return text;
  };
  std::vector<std::string> args = c.args;
  for (std::string& arg : args) arg = inFolder(arg);
  const ProgramRun run = RunWithPipes(args, c.environment);
  EXPECT_EQ(run.exitCode, c.exitCode) << "out: " << run.out << "\nerr: " << run.err;
  // Cases whose err is ? check only the exit code.
  if (c.err != "?") {
    EXPECT_EQ(run.err, inFolder(c.err));
  }
}

// Without a display to connect to, SDL's video does not start.
const std::vector<std::string> kNoDisplay = {"SDL_VIDEODRIVER=x11", "DISPLAY", "WAYLAND_DISPLAY"};

// Each case's name field becomes its test name, so a failure names the way out that went wrong.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramExitCode,
    ::testing::Values(ExitCase{"Help", {"--help"}, {}, kExitSuccess},
                      ExitCase{"ShortHelp", {"-h"}, {}, kExitSuccess},
                      ExitCase{"Version", {"--version"}, {}, kExitSuccess},
                      ExitCase{"UsageScreenAskedFor", {"%/anim.fli", "?"}, {}, kExitSuccess},
                      ExitCase{"NoArguments", {}, {}, kExitUsage},
                      ExitCase{"UnknownEffect", {"%/anim.fli", "sparkle"}, {}, kExitUsage},
                      ExitCase{"BadDelay", {"--delay=fast", "%/anim.fli"}, {}, kExitUsage},
                      ExitCase{
                          "BadDelayInTheNextWord",
                          {"--delay", "fast", "%/anim.fli"},
                          {},
                          kExitUsage,
                          "quelmo: --delay fast: the delay is file or 0 to 3000 milliseconds\n"},
                      // Neither taken for the file nor for an effect.
                      ExitCase{"UnknownOption",
                               {"--fps=3", "%/anim.fli"},
                               {},
                               kExitUsage,
                               "quelmo: unknown option --fps (see quelmo --help)\n"},
                      ExitCase{"NoDisplay", {"%/anim.fli"}, kNoDisplay, kExitDisplay},
                      ExitCase{"MissingFile", {"%/nosuch.flc"}, {}, kExitCannotOpen},
                      ExitCase{"FolderNamedLikeAFile", {"%/folder.fli"}, {}, kExitCannotOpen},
                      // Not looked for as FOLDER.FLI.
                      ExitCase{"Folder", {"%"}, {}, kExitCannotOpen, "quelmo: %: Is a directory\n"},
                      ExitCase{"NotAFlic", {"%/text.fli"}, {}, kExitNotPlayable},
                      ExitCase{"UnsupportedSize", {"%/big.flc"}, {}, kExitNotPlayable},
                      ExitCase{"DamagedFrame", {"%/cut.fli"}, {}, kExitNotPlayable}),
    [](const auto& info) { return std::string(info.param.name); });

// The configuration file sets defaults the command line overrides; the line on standard error
// for a file of another speed tells which delay is in force. The file asks for 71 ms and its
// second frame is damaged, so each run ends after the line, at the frame list.
struct ConfigCase {
  const char* name;
  std::string config;  // quelmo/quelmo.conf's text under XDG_CONFIG_HOME; "-": no file
  std::vector<std::string> args;
  int exitCode;
  std::string err;  // "%" for the test folder
  // By default the configuration home is the test folder, so the quelmo/quelmo.conf written there
  // is the file that is read.
  std::vector<std::string> environment = {"XDG_CONFIG_HOME=%"};
};
void PrintTo(const ConfigCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramConfigFile : public ::testing::TestWithParam<ConfigCase> {};

// With no configuration the delay in force is 25 ms; the file's 71 ms is more than twice that (50
// ms), so the program adds this hint.
const std::string kSlowFileHint =
    "quelmo: %/slow.fli: the file asks for 71 ms a frame and plays at 25 ms; --delay=file plays "
    "it at its own speed\n";
const std::string kSlowFileDamaged = "quelmo: %/slow.fli: frame 2 is damaged\n";

TEST_P(ProgramConfigFile, SetsDefaultsTheCommandLineOverrides) {
  const ConfigCase& c = GetParam();
  const testing::TempDir dir;
  // A two-frame FLI whose header asks for 5/70 s a frame (71.4 ms, shown as 71) and whose second
  // frame's magic is spoiled, so each run that reaches the frame list ends with kExitNotPlayable.
  Bytes slow = BlackFli(2);
  SetWord(slow, 16, 5);                                                 // 5/70 s
  SetWord(slow, kFlicHeaderBytes + kFrameHeaderBytes + 6 + 4, 0x1234);  // frame 2's magic
  dir.Write("slow.fli", slow);
  // A config of / stands for a directory in place of the file, for the AFolder case.
  if (c.config == "/") {
    std::filesystem::create_directories(dir.path() / "quelmo/quelmo.conf");
  } else if (c.config != "-") {
    dir.Write("quelmo/quelmo.conf", Bytes(c.config.begin(), c.config.end()));
    // The same text also goes under home/.config for the cases that point HOME there.
    dir.Write("home/.config/quelmo/quelmo.conf", Bytes(c.config.begin(), c.config.end()));
  }
  auto inFolder = [&dir](std::string text) {
    // Every % is replaced, in the arguments, the environment entries and the expected line alike.
    for (auto at = text.find('%'); at != std::string::npos; at = text.find('%', at + 1)) {
      text.replace(at, 1, dir.path().string());
    }
    return text;
  };
  std::vector<std::string> args = c.args, environment = c.environment;
  for (std::string& arg : args) arg = inFolder(arg);
  // Environment entries are filled in too, so XDG_CONFIG_HOME=% and HOME=%/home point into the
  // test folder.
  for (std::string& entry : environment) entry = inFolder(entry);
  const ProgramRun run = RunWithPipes(args, environment);
  EXPECT_EQ(run.exitCode, c.exitCode) << "out: " << run.out;
  EXPECT_EQ(run.err, inFolder(c.err));
}

// With 40 ms in force, 71 ms lies between 20 and 80, so there is no hint; with 200 ms, 71 is below
// 100 and the hint returns. A relative XDG_CONFIG_HOME is passed over for HOME/.config, where
// --delay=file silences the hint. A broken file only matters when it is read, so --no-config and
// --version bypass it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramConfigFile,
    ::testing::Values(
        ConfigCase{
            "NoFile", "-", {"%/slow.fli"}, kExitNotPlayable, kSlowFileHint + kSlowFileDamaged},
        ConfigCase{
            "DelayFile", "--delay=file\n", {"%/slow.fli"}, kExitNotPlayable, kSlowFileDamaged},
        ConfigCase{"CommentsAndBlankLines",
                   "# my defaults\n\n  --delay=file   # each file at its own speed\n",
                   {"%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileDamaged},
        // Within twice and half the delay in force: nothing to say.
        ConfigCase{
            "DelayInTheNextWord", "--delay 40", {"%/slow.fli"}, kExitNotPlayable, kSlowFileDamaged},
        ConfigCase{"LastDelayCounts",
                   "--delay=file\n--delay=200\n",
                   {"%/slow.fli"},
                   kExitNotPlayable,
                   "quelmo: %/slow.fli: the file asks for 71 ms a frame and plays at 200 ms; "
                   "--delay=file plays it at its own speed\n" +
                       kSlowFileDamaged},
        ConfigCase{"CommandLineWins",
                   "--delay=file\n",
                   {"--delay=25", "%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileHint + kSlowFileDamaged},
        ConfigCase{"NoConfig",
                   "--delay=file\n",
                   {"--no-config", "%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileHint + kSlowFileDamaged},
        ConfigCase{"NoConfigLeavesABrokenFileUnread",
                   "--fps=3\n",
                   {"--no-config", "%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileHint + kSlowFileDamaged},
        ConfigCase{"UnderHome",
                   "--delay=file\n",
                   {"%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileDamaged,
                   {"XDG_CONFIG_HOME", "HOME=%/home"}},
        ConfigCase{"RelativeConfigHomeIsUnderHome",
                   "--delay=file\n",
                   {"%/slow.fli"},
                   kExitNotPlayable,
                   kSlowFileDamaged,
                   {"XDG_CONFIG_HOME=quelmo", "HOME=%/home"}},
        ConfigCase{"UnknownOption",
                   "--delay=file\n--fps=3\n",
                   {"%/slow.fli"},
                   kExitUsage,
                   "quelmo: %/quelmo/quelmo.conf:2: unknown option --fps\n"},
        ConfigCase{"BadDelay",
                   "# mine\n--delay fast\n",
                   {"%/slow.fli"},
                   kExitUsage,
                   "quelmo: %/quelmo/quelmo.conf:2: --delay fast: the delay is file or 0 to 3000 "
                   "milliseconds\n"},
        ConfigCase{"AFileName",
                   "slow.fli intv\n",
                   {"%/slow.fli"},
                   kExitUsage,
                   "quelmo: %/quelmo/quelmo.conf:1: slow.fli: not an option (files and effects "
                   "go on the command line)\n"},
        ConfigCase{"CommandLineOnly",
                   "--no-config\n",
                   {"%/slow.fli"},
                   kExitUsage,
                   "quelmo: %/quelmo/quelmo.conf:1: --no-config belongs on the command line\n"},
        ConfigCase{"AFolder",
                   "/",
                   {"%/slow.fli"},
                   kExitUsage,
                   "quelmo: %/quelmo/quelmo.conf: Is a directory\n"},
        // Help and the version need no configuration.
        ConfigCase{"HelpWithABrokenFile", "--fps=3\n", {"--version"}, kExitSuccess, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A display named but out of reach: the message, the cause on standard error, kExitDisplay
// (under the sanitizers too, with leak checks on).
TEST(Program, ADisplayOutOfReachIsNoDisplay) {
  // SDL_VIDEODRIVER is unset so SDL picks its own driver, the Wayland variables are unset, and
  // DISPLAY names a server that is not there; nosuch.flc is never reported missing, so the display
  // fails before the file is opened.
  const ProgramRun run =
      RunWithPipes({"nosuch.flc"}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                    "XDG_RUNTIME_DIR", "DISPLAY=:65000"});
  EXPECT_EQ(run.exitCode, kExitDisplay) << run.err;
  EXPECT_EQ(run.out, "Need a VGA CARD TO RUN QUELMO, SORRY.\n");
  EXPECT_EQ(run.err, "quelmo: nosuch.flc: no display to play on (SDL video did not start)\n");
}

// Names and words from the command line reach the terminal with their control characters
// shown, never acted on; the usage screen keeps its own colours.
TEST(Program, ControlCharactersInNamesAndWordsAreShownNotActedOn) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    int exitCode;
  };
  // Each word carries control bytes; standard error shows them as lower-case \x escapes (BEL as
  // \x07, the two bytes C2 9B as \xc2\x9b), while the accented letter in the last case passes
  // through as it is.
  const Case cases[] = {
      {"effect that retitles and clears",
       {"anim.flc", "\x1b]0;pwned\a\x1b[2J"},
       "quelmo: \\x1b]0;pwned\\x07\\x1b[2J: not an effect\n",
       kExitUsage},
      {"unknown option",
       {"--\x1b[2J", "anim.flc"},
       "quelmo: unknown option --\\x1b[2J (see quelmo --help)\n",
       kExitUsage},
      {"missing file",
       {"\x1b[31mred\xC2\x9b.flc"},
       "quelmo: \\x1b[31mred\\xc2\\x9b.flc: No such file or directory\n",
       kExitCannotOpen},
      {"plain missing file",
       {"plain\u00e9.flc"},
       "quelmo: plain\u00e9.flc: No such file or directory\n",
       kExitCannotOpen},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunWithPipes(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, c.err);
    // Through pipes no colours are written, so any ESC in standard output would have come from the
    // words themselves.
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  }
}

// colours tells whether the run on a pseudo-terminal should carry escape sequences.
struct TerminalCase {
  const char* name;
  std::vector<std::string> environment;
  bool colours;
};
void PrintTo(const TerminalCase& c, std::ostream* os) {
  *os << c.name;
}

class ProgramOnATerminal : public ::testing::TestWithParam<TerminalCase> {};

TEST_P(ProgramOnATerminal, ColoursOnlyWhereTheTerminalTakesThem) {
  const TerminalCase& c = GetParam();
  // With no arguments the program shows the usage screen and ends with kExitUsage.
  const ProgramRun run = RunOnATerminal({}, c.environment);
  EXPECT_EQ(run.exitCode, kExitUsage);
  EXPECT_TRUE(StartsWithTheUsageScreen(run.out)) << run.out;
  if (c.colours) {
    // The screen opens with a black background, a clear and the cursor sent home, before any text.
    EXPECT_TRUE(run.out.starts_with("\x1b[40m\x1b[2J\x1b[H")) << run.out;
    // The terminal's own colours are put back at the end.
    EXPECT_TRUE(run.out.ends_with("\x1b[0m")) << run.out;
  } else {
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  }
}

// NO_COLOR turns colours off whenever it is present, even when empty, and TERM=dumb turns them off
// too; the colour case unsets NO_COLOR.
INSTANTIATE_TEST_SUITE_P(
    Environments, ProgramOnATerminal,
    ::testing::Values(TerminalCase{"Xterm", {"TERM=xterm", "NO_COLOR"}, true},
                      TerminalCase{"NoColor", {"TERM=xterm", "NO_COLOR=1"}, false},
                      TerminalCase{"NoColorEmpty", {"TERM=xterm", "NO_COLOR="}, false},
                      TerminalCase{"DumbTerminal", {"TERM=dumb", "NO_COLOR"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmo

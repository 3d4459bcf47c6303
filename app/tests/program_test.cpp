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
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace quelmo {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct ProgramRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Environment changes for the child: NAME=VALUE sets, NAME alone unsets.
void ApplyEnvironment(const std::vector<std::string>& environment) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  for (const std::string& entry : environment) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) {
      unsetenv(entry.c_str());
    } else {
      setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
  }
}

[[noreturn]] void Exec(const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(QUELMO_BINARY)};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  execv(QUELMO_BINARY, argv.data());
  _exit(127);
}

// Reads `fds` until each is closed and the child has ended (10 s at most).
int Drain(pid_t pid, std::vector<std::pair<int, std::string*>> fds) {
  const auto until = Clock::now() + 10s;
  int status = 0;
  bool ended = false;
  while (Clock::now() < until) {
    std::vector<pollfd> open;
    for (auto& [fd, text] : fds) {
      if (fd >= 0) open.push_back({fd, POLLIN, 0});
    }
    if (open.empty() && ended) break;
    if (!open.empty() && poll(open.data(), open.size(), 20) > 0) {
      for (const pollfd& p : open) {
        if (p.revents == 0) continue;
        for (auto& [fd, text] : fds) {
          if (fd != p.fd) continue;
          char buffer[4096];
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
    if (!ended && waitpid(pid, &status, open.empty() ? 0 : WNOHANG) == pid) ended = true;
  }
  for (auto& [fd, text] : fds) {
    if (fd >= 0) close(fd);
  }
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    ADD_FAILURE() << "the program did not end";
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Standard output and standard error to pipes, standard input from /dev/null.
ProgramRun RunWithPipes(const std::vector<std::string>& args,
                        const std::vector<std::string>& environment = {}) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_RDONLY);
    dup2(null, 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    ApplyEnvironment(environment);
    Exec(args);
  }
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

bool StartsWithTheUsageScreen(const std::string& text) {
  const std::string plain = Plain(text);
  return plain.find("** QUELMO ** Ver 1A") != std::string::npos &&
         plain.find("Further Information in ---> Quelmo.DOC") != std::string::npos;
}

TEST(Program, HelpShowsTheUsageScreenAndVersionPrintsOneLine) {
  for (const char* help : {"--help", "-h"}) {
    const ProgramRun run = RunWithPipes({help});
    EXPECT_EQ(run.exitCode, 0) << help;
    EXPECT_TRUE(StartsWithTheUsageScreen(run.out)) << help << ": " << run.out;
    EXPECT_EQ(run.err, "") << help;
  }
  const ProgramRun version = RunWithPipes({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, "quelmo " QUELMO_PROJECT_VERSION "\n");
  EXPECT_EQ(version.err, "");
}

TEST(Program, AFileNamedLikeAnOptionIsStillPlayed) {
  const testing::TempDir dir;
  dir.Write("--help.fli", std::vector<std::uint8_t>(10, 0));
  int previous = open(".", O_RDONLY);
  ASSERT_EQ(chdir(dir.path().c_str()), 0);
  const ProgramRun run = RunWithPipes({"--help"});
  ASSERT_EQ(fchdir(previous), 0);
  close(previous);
  EXPECT_EQ(run.out, "Not a FLIC file\n");
  EXPECT_EQ(run.err, "quelmo: --help: not a FLIC file (no FLI or FLC header)\n");
}

TEST(Program, EachMessageHasALineOnStandardErrorNamingTheFileAsGiven) {
  const ProgramRun run = RunWithPipes({"nosuch.flc"});
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "Error opening FLI file.\n");
  EXPECT_EQ(run.err, "quelmo: nosuch.flc: No such file or directory\n");
}

// A display named but out of reach: the message, the cause on standard error, exit code 0 (under
// the sanitizers too, with leak checks on).
TEST(Program, ADisplayOutOfReachIsNoDisplay) {
  const ProgramRun run =
      RunWithPipes({"nosuch.flc"}, {"SDL_VIDEODRIVER", "WAYLAND_DISPLAY", "WAYLAND_SOCKET",
                                    "XDG_RUNTIME_DIR", "DISPLAY=:65000"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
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
  };
  const Case cases[] = {
      {"effect that retitles and clears",
       {"anim.flc", "\x1b]0;pwned\a\x1b[2J"},
       "quelmo: \\x1b]0;pwned\\x07\\x1b[2J: not an effect\n"},
      {"missing file",
       {"\x1b[31mred\xC2\x9b.flc"},
       "quelmo: \\x1b[31mred\\xc2\\x9b.flc: No such file or directory\n"},
      {"plain missing file",
       {"plain\u00e9.flc"},
       "quelmo: plain\u00e9.flc: No such file or directory\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ProgramRun run = RunWithPipes(c.args);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  }
}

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
  const ProgramRun run = RunOnATerminal({}, c.environment);
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_TRUE(StartsWithTheUsageScreen(run.out)) << run.out;
  if (c.colours) {
    EXPECT_TRUE(run.out.starts_with("\x1b[40m\x1b[2J\x1b[H")) << run.out;
    // The terminal's own colours are put back at the end.
    EXPECT_TRUE(run.out.ends_with("\x1b[0m")) << run.out;
  } else {
    EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ProgramOnATerminal,
    ::testing::Values(TerminalCase{"Xterm", {"TERM=xterm", "NO_COLOR"}, true},
                      TerminalCase{"NoColor", {"TERM=xterm", "NO_COLOR=1"}, false},
                      TerminalCase{"NoColorEmpty", {"TERM=xterm", "NO_COLOR="}, false},
                      TerminalCase{"DumbTerminal", {"TERM=dumb", "NO_COLOR"}, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quelmo

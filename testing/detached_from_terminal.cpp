// Linked into every test program: tests run detached from the terminal they were started from.
// Standard input becomes /dev/null and, where the process may start a session of its own, it
// has no controlling terminal at all. Parallel tests then never read keys meant for the shell
// or change its settings under each other; a test that needs a terminal opens a
// pseudo-terminal of its own.
#include <fcntl.h>
#include <unistd.h>

namespace {

[[maybe_unused]] const bool detachedFromTerminal = [] {
  if (isatty(STDIN_FILENO) != 0) {
    const int nothing = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (nothing >= 0) {
      dup2(nothing, STDIN_FILENO);
      close(nothing);
    }
  }
  // Fails harmlessly for a process group leader (a test program started by hand).
  setsid();
  return true;
}();

}  // namespace

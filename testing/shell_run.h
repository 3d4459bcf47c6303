// Test helper: a command run in the shell, with its standard output and exit code.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace quelmo::testing {

struct ShellRun {
  int exitCode = -1;   // the command's, or 128 + the signal that ended it
  std::string output;  // standard output (the command may send standard error there, 2>&1)
};

inline ShellRun RunInShell(const std::string& command) {
  ShellRun run;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    run.output.append(buffer, got);
  }
  const int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

}  // namespace quelmo::testing

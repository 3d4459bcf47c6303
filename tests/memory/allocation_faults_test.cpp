// Memory running out at any allocation of a short run, the first included: each program ends
// with "Runtime error 203" (or, where the program checks the memory itself, its own message),
// and never with an uncaught exception, a crash or a half-written file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "flic/flic_bytes.h"
#include "testing/temp_dir.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Outcome {
  bool exited = false;  // false: ended by a signal
  int code = 0;
  std::string errors;  // standard error
};

struct RunCase {
  const char* name;
  const char* program;
  std::vector<std::string> arguments;  // "FLIC" stands for the test animation
  bool noDisplay = false;
};

void PrintTo(const RunCase& c, std::ostream* out) {
  *out << c.name;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class AllocationFaultTest : public testing::TestWithParam<RunCase> {
 protected:
  // Runs the case's program in the folder with the n-th allocation failing (0: none fails).
  Outcome Run(long failing) {
    std::vector<std::string> words = {GetParam().program};
    for (const std::string& word : GetParam().arguments)
      words.push_back(word == "FLIC" ? flic_ : word);
    std::vector<std::string> environment = {
        "LD_PRELOAD=" QUELMO_FAIL_NEW_LIBRARY,
        "QUELMO_FAIL_NEW_N=" + std::to_string(failing),
        "QUELMO_NEW_COUNT_FILE=" + (folder_.path() / "count").string(),
        "PATH=/usr/bin:/bin",
    };
    environment.push_back(GetParam().noDisplay ? "SDL_VIDEODRIVER=no-such-driver"
                                               : "SDL_VIDEODRIVER=dummy");
    std::vector<char*> argv, envp;
    for (std::string& word : words) argv.push_back(word.data());
    for (std::string& entry : environment) envp.push_back(entry.data());
    argv.push_back(nullptr);
    envp.push_back(nullptr);

    const std::string errors = (folder_.path() / "errors").string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    const std::string workingFolder = folder_.path().string();
    // Relative names (the GIF, the pictures' folder) land in the test's own folder.
    const fs::path before = fs::current_path();
    fs::current_path(workingFolder);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    fs::current_path(before);
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (failed != 0) return outcome;
    int status = 0;
    waitpid(pid, &status, 0);
    outcome.exited = WIFEXITED(status);
    outcome.code = outcome.exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.errors = ReadAll(errors);
    return outcome;
  }

  long AllocationsOfAWholeRun() { return std::stol("0" + ReadAll(folder_.path() / "count")); }

  // Temporary files a run left behind (they are written beside their targets as ".NAME.*").
  std::vector<std::string> TemporaryFilesLeft() {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.starts_with(".")) names.push_back(name);
    }
    return names;
  }

  // Removes what a run wrote, so that the next starts afresh.
  void RemoveOutputs() {
    for (const auto& entry : fs::directory_iterator(folder_.path())) {
      const std::string name = entry.path().filename().string();
      if (name != "count" && name != "errors" && name != "TINY.FLI") fs::remove_all(entry.path());
    }
  }

  quelmo::testing::TempDir folder_;
  std::string flic_ = folder_.Write("TINY.FLI", quelmo::BlackFli(2));
};

TEST_P(AllocationFaultTest, EveryFailedAllocationEndsCleanly) {
  const Outcome whole = Run(0);
  ASSERT_TRUE(whole.exited) << whole.errors;
  const int normalCode = whole.code;
  RemoveOutputs();
  const long allocations = AllocationsOfAWholeRun();
  ASSERT_GT(allocations, 0) << "the allocator was not preloaded";

  for (long n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    const Outcome outcome = Run(n);
    ASSERT_TRUE(outcome.exited) << "ended by signal " << outcome.code - 128 << ":\n"
                                << outcome.errors;
    if (outcome.code != normalCode) {
      // Memory ran out: the run time's stop, or the program's own memory check with its message.
      EXPECT_EQ(outcome.code, 203) << outcome.errors;
      EXPECT_TRUE(outcome.errors.find("Runtime error 203") != std::string::npos ||
                  outcome.errors.find("not enough memory") != std::string::npos)
          << outcome.errors;
      EXPECT_FALSE(fs::exists(folder_.path() / "a.gif")) << "a failed run leaves no GIF";
      EXPECT_FALSE(fs::exists(folder_.path() / "out.fli")) << "nor a FLIC";
    }
    EXPECT_EQ(TemporaryFilesLeft(), std::vector<std::string>{});
    RemoveOutputs();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, AllocationFaultTest,
    testing::Values(RunCase{"PlayerWithoutDisplay", QUELMO_BINARY, {"FLIC"}, true},
                    RunCase{"PlayerMissingFile", QUELMO_BINARY, {"nosuch.flc"}},
                    RunCase{"PlayerUsageScreen", QUELMO_BINARY, {}},
                    RunCase{"RenderPictures",
                            QUELMO_RENDER_BINARY,
                            {"--out", "shots", "--frames", "4", "FLIC"}},
                    RunCase{"RenderGif",
                            QUELMO_RENDER_BINARY,
                            {"--gif", "a.gif", "--frames", "4", "FLIC", "intv"}},
                    RunCase{"RenderDecoded", QUELMO_RENDER_BINARY, {"--decoded", "FLIC"}},
                    RunCase{"RenderEncode", QUELMO_RENDER_BINARY, {"--encode", "out.fli", "FLIC"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace

/*
 * Runs a list of works, each in a forked child that sends its whole output back through a pipe,
 * and writes the results in the list's order. RunBatch starts children up to the job count and
 * polls their pipes. It appends what each child sends to that child's Running entry, and at end of
 * pipe reaps it with Collect, which splits the report by the 8-byte length header RunChild writes
 * first. A finished result waits in its item's slot until every earlier item is written. When no
 * pipe or process can be had, RunHere does the work in this process instead.
 */
#include "render/batch.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#ifndef __EMSCRIPTEN__
#include <sys/prctl.h>
#endif
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <ostream>
#include <sstream>

#include "render/render_tool.h"
#include "runtime/exit_code.h"
#include "runtime/files.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {

// One item's outcome. When a signal ended it, the code is 128 plus that signal.
struct Finished {
  std::string out;
  std::string err;
  int code = 0;
  int signal = 0;  // the signal that ended it, or 0
};

// A child still at work: its pid, the reading end of its pipe, its item's place in the list, and
// the bytes read from the pipe so far.
struct Running {
  pid_t pid = -1;
  int fd = -1;  // the child's report: the length of its output (8 bytes), output, errors
  std::size_t index = 0;
  std::string bytes;
};

// Runs the work on string streams, so its output is held whole. Only std::bad_alloc is caught: it
// becomes kExitHeapOverflow with a message on the errors.
Finished RunHere(const BatchWork& work) {
  Finished finished;
  std::ostringstream out, err;
  try {
    finished.code = work(out, err);
  } catch (const std::bad_alloc&) {
    err << "out of memory\n";
    finished.code = kExitHeapOverflow;
  }
  finished.out = out.str();
  finished.err = err.str();
  return finished;
}

// In the child: does the work and hands its output back whole through `fd`.
[[noreturn]] void RunChild(const BatchWork& work, int fd, pid_t parent) {
#ifndef __EMSCRIPTEN__
  // Ends with the parent, whatever ends that.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
  // The parent may have ended before the death signal was asked for; then the child ends at once
  // with the code SIGTERM would give.
  if (getppid() != parent) _exit(128 + SIGTERM);
  const Finished finished = RunHere(work);
  std::uint64_t length = finished.out.size();
  std::uint8_t header[8];
  // Lowest byte first: an output of 300 bytes gives 2C 01 00 00 00 00 00 00.
  for (int i = 0; i < 8; ++i) header[i] = static_cast<std::uint8_t>(length >> (8 * i));
  // Errors carry no length of their own: Collect takes everything after the output as errors.
  const bool written = WriteAll(fd, header, sizeof header) &&
                       WriteAll(fd, finished.out.data(), finished.out.size()) &&
                       WriteAll(fd, finished.err.data(), finished.err.size());
  // No flushing of the parent's buffers and no destructors: the parent owns those.
  _exit(written ? finished.code : kExitWriteFailed);
}

// Reaps the child, asking waitpid again whenever a signal interrupts it, and splits its report.
Finished Collect(Running& running) {
  Finished finished;
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFSIGNALED(status)) finished.signal = WTERMSIG(status);
  // A child ended by SIGKILL (9) gets code 137, so it counts as failed like any nonzero exit.
  finished.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + finished.signal;
  const std::string& bytes = running.bytes;
  if (bytes.size() >= 8) {
    std::uint64_t length = 0;
    for (int i = 0; i < 8; ++i)
      length |= static_cast<std::uint64_t>(static_cast<std::uint8_t>(bytes[i])) << (8 * i);
    // A report shorter than its header, or than the length it states, yields neither output nor
    // errors. Comparing against the bytes after the header keeps the subtraction from wrapping.
    if (length <= bytes.size() - 8) {
      finished.out = bytes.substr(8, length);
      finished.err = bytes.substr(8 + length);
    }
  }
  return finished;
}

// A long name keeps its tail behind "...". With "[3/10] " (7 characters) and a 100-character name,
// room is 79-7-3 = 69, so the line is 7+3+69 = 79 characters.
std::string ProgressLine(int done, std::size_t total, const std::string& name) {
  std::string line = "[" + std::to_string(done) + "/" + std::to_string(total) + "] ";
  // One line of a narrow terminal: the end of a long name.
  constexpr std::size_t kWidest = 79;
  if (line.size() + name.size() > kWidest) {
    const std::size_t room = kWidest > line.size() + 3 ? kWidest - line.size() - 3 : 0;
    line += "..." + TerminalSafeText(name.substr(name.size() - std::min(room, name.size())));
  } else {
    line += TerminalSafeText(name);
  }
  return line;
}

// Carriage return, then erase to end of line: the next text overwrites the progress line.
constexpr char kClearLine[] = "\r\x1b[K";

}  // namespace

// The affinity mask counts only the cores this process may use; the online count, then 1, are the
// fallbacks.
int AvailableCores() {
#ifdef __EMSCRIPTEN__
  // The page has no processes to spare: its files are done one at a time.
  return 1;
#else
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<int>(online) : 1;
#endif
}

BatchResult RunBatch(const std::vector<BatchItem>& items, const BatchSettings& settings,
                     std::ostream& out, std::ostream& err) {
  BatchResult result;
  std::vector<std::optional<Finished>> finished(items.size());
  std::vector<Running> running;
  std::size_t next = 0;
  std::size_t nextToWrite = 0;
  std::string current;
  // A job count of 0 or less means one at a time.
  const std::size_t jobs = static_cast<std::size_t>(settings.jobs > 0 ? settings.jobs : 1);
  // Taken before any fork, so a child can tell whether its parent is still the one that started
  // it.
  const pid_t parent = getpid();

  auto showProgress = [&] {
    if (settings.progress)
      err << kClearLine << ProgressLine(result.done + result.failed, items.size(), current)
          << std::flush;
  };

  out << settings.before;
  while (nextToWrite < items.size()) {
    while (running.size() < jobs && next < items.size()) {
      const std::size_t index = next++;
      current = items[index].name;
      showProgress();
      out.flush();
      err.flush();
      int fds[2];
      pid_t pid = -1;
      if (pipe2(fds, O_CLOEXEC) == 0) {
        pid = fork();
        if (pid == 0) {
          close(fds[0]);
          RunChild(items[index].work, fds[1], parent);
        }
        // The parent's copy of the write end is closed so that end of file arrives once the
        // child's copy closes.
        close(fds[1]);
        if (pid < 0) close(fds[0]);
      }
      if (pid < 0) {
        // No process to spare: the work is done here, one file at a time.
        finished[index] = RunHere(items[index].work);
        continue;
      }
      running.push_back({pid, fds[0], index, {}});
    }

    std::vector<pollfd> waiting;
    for (const Running& child : running) waiting.push_back({child.fd, POLLIN, 0});
    // With nothing running, poll is skipped. A poll error other than an interruption leaves the
    // loop.
    if (!waiting.empty() && poll(waiting.data(), waiting.size(), -1) < 0 && errno != EINTR) break;
    // Walks backwards, so erasing entry i leaves waiting[j] matched with running[j] for the
    // entries still to visit.
    for (std::size_t i = running.size(); i-- > 0;) {
      if (waiting[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t got = read(running[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        running[i].bytes.append(buffer, static_cast<std::size_t>(got));
        continue;
      }
      // Interrupted or would-block reads wait for the next round. End of file (0), or any other
      // error, closes the pipe and reaps the child.
      if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      close(running[i].fd);
      finished[running[i].index] = Collect(running[i]);
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
    }

    // Whatever is finished, in the items' order.
    bool wrote = false;
    // If item 2 finishes before item 1, item 2 waits in its slot until item 1 is written.
    while (nextToWrite < items.size() && finished[nextToWrite]) {
      Finished& done = *finished[nextToWrite];
      const std::string& name = items[nextToWrite].name;
      // The progress line is cleared once, before this round's first output.
      if (settings.progress && !wrote) err << kClearLine;
      wrote = true;
      if (nextToWrite > 0) out << settings.between;
      out << done.out << std::flush;
      err << done.err;
      // A signal is always named; a nonzero code only when the item wrote no errors itself.
      if (done.signal != 0) {
        ReportRenderProblem(err, name + ": ended by signal " + std::to_string(done.signal) + " (" +
                                     strsignal(done.signal) + ")");
      } else if (done.code != 0 && done.err.empty()) {
        ReportRenderProblem(err, name + ": failed with exit code " + std::to_string(done.code));
      }
      err.flush();
      (done.code == 0 ? result.done : result.failed) += 1;
      // Items are counted here as they are written, so the first failure is by list order, not by
      // finishing order.
      if (done.code != 0 && result.firstFailureCode == 0) result.firstFailureCode = done.code;
      done = Finished{};  // its output is out: free it
      ++nextToWrite;
    }
    // The progress line comes back after this round's output, unless every item is written.
    if (wrote && nextToWrite < items.size()) showProgress();
  }
  if (settings.progress) err << kClearLine << std::flush;
  out << settings.after << std::flush;
  return result;
}

}  // namespace quelmo

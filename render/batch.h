// Many files at once: each file's work runs in a process of its own, several at a time, and what
// it writes is held back and written whole, in the order the files were given, so that no two
// files' lines mix. A file that fails does not stop the others.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

namespace quelmo {

// One file's work: writes on `out` and `err`, returns its exit code (0: done).
using BatchWork = std::function<int(std::ostream& out, std::ostream& err)>;

struct BatchItem {
  std::string name;  // as shown on the progress line and in a failure's message
  BatchWork work;
};

struct BatchSettings {
  int jobs = 1;           // processes at a time
  bool progress = false;  // a progress line on `err` (a terminal): files done of all, the name
  // Written on `out` before the first item's output, between two items' and after the last.
  std::string before;
  std::string between;
  std::string after;
};

struct BatchResult {
  int done = 0;
  int failed = 0;
  int firstFailureCode = 0;  // the exit code of the first item, in the items' order, that failed
};

// Runs every item and writes each one's output as it was written, whole, in the items' order.
// An item that ends by a signal, or with a code but no word on `err`, is named there.
BatchResult RunBatch(const std::vector<BatchItem>& items, const BatchSettings& settings,
                     std::ostream& out, std::ostream& err);

// The processor cores this process may run on (at least 1).
int AvailableCores();

}  // namespace quelmo

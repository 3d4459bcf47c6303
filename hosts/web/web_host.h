// The host of the page in a web browser: presents the screen in a canvas, takes the page's keys
// and waits without blocking the page (the program's stack is set aside while it sleeps).
#pragma once

#include <memory>

#include "display/host.h"
#include "runtime/exit_code.h"

namespace quelmo {

// The exit code of a run the page stopped (to play another file or on its Stop button): the
// code a stop by SIGTERM gives on the desktop.
inline constexpr int kExitStoppedByPage = kExitSignalBase + 15;

// The host for the page; the page's side is web/quelmo_library.js.
std::unique_ptr<Host> MakeWebHost();

// While it lives, long work outside a run (the page's GIF) hands the page its thread as a run
// does, and ends with kExitStoppedByPage when the page asks.
class PageBreathing {
 public:
  PageBreathing();
  ~PageBreathing();
  PageBreathing(const PageBreathing&) = delete;
  PageBreathing& operator=(const PageBreathing&) = delete;
};

}  // namespace quelmo

// The SDL window that presents the in-memory screen, the terminal keyboard, and precise waiting.
#pragma once

#include <memory>

#include "display/adapter.h"
#include "display/host.h"

namespace quelmo {

// Asks SDL's video subsystem what display there is and answers as the video BIOS would.
std::unique_ptr<VideoBios> ProbeSdlVideo();

// Creates the host that shows the screen in an SDL window (opened when graphics starts) and
// reads keys from the window and from the terminal.
std::unique_ptr<Host> MakeSdlHost();

}  // namespace quelmo

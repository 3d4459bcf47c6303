// quelmo: plays a FLIC animation in an endless loop with visual effects.
#include <new>

#include "app/driver.h"
#include "display/host.h"
#include "hosts/sdl/sdl_host.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  // Before anything is opened: a closed standard descriptor would be taken by the display's
  // connection, and messages would be written into it.
  quelmo::OpenClosedStandardDescriptors();
  quelmo::InstallSignalHandlers();
  // Memory may run out from the first reservation on; every such failure is the same stop.
  try {
    auto words = quelmo::CommandLineWords(argc, argv);
    auto bios = quelmo::ProbeSdlVideo();
    auto host = quelmo::MakeSdlHost();
    const quelmo::HostInUse hostInUse(*host);
    return quelmo::RunQuelmo(words, *bios, quelmo::PlayerFront::Desktop);
  } catch (const std::bad_alloc&) {
    return quelmo::ReportRunTimeError(quelmo::kExitHeapOverflow);
  }
}

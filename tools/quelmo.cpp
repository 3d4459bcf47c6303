// quelmo: plays a FLIC animation in an endless loop with visual effects.
#include "app/driver.h"
#include "display/host.h"
#include "display/sdl_host.h"
#include "runtime/runtime.h"

int main(int argc, char** argv) {
  quelmo::InstallSignalHandlers();
  auto bios = quelmo::ProbeSdlVideo();
  auto host = quelmo::MakeSdlHost();
  quelmo::SetHost(host.get());
  int exitCode = quelmo::RunQuelmo(quelmo::CommandLineWords(argc, argv), *bios);
  quelmo::SetHost(nullptr);
  return exitCode;
}

#include "display/host.h"

#include "display/keyboard.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {
NullHost nullHost;
Host* currentHost = &nullHost;
}  // namespace

Host& CurrentHost() {
  return *currentHost;
}

void SetHost(Host* host) {
  currentHost = host != nullptr ? host : &nullHost;
}

void DelayMs(std::uint16_t ms) {
  StopIfSignalled();
  currentHost->Delay(ms);
  KeyboardNoteActivity();
  StopIfSignalled();
}

}  // namespace quelmo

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

std::string WindowTitle(std::string_view fileName, bool paused) {
  const std::size_t lastSeparator = fileName.find_last_of("/\\:");
  if (lastSeparator != std::string_view::npos) fileName.remove_prefix(lastSeparator + 1);
  if (fileName.empty()) return paused ? "Quelmo (paused)" : "Quelmo";
  std::string title(fileName);
  title += " - Quelmo";
  if (paused) title += " (paused)";
  return title;
}

void DelayMs(std::uint16_t ms) {
  StopIfSignalled();
  currentHost->Delay(ms);
  KeyboardNoteActivity();
  StopIfSignalled();
}

void TitleWindow(std::string_view fileName, bool paused) {
  currentHost->SetTitle(WindowTitle(fileName, paused));
}

void HoldPicture() {
  StopIfSignalled();
  currentHost->HoldPicture();
  KeyboardNoteActivity();
  StopIfSignalled();
}

}  // namespace quelmo

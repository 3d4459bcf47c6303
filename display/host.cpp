/*
 * Keeps the current host, which is a NullHost until SetHost names another; a null pointer puts the
 * NullHost back. Delays, picture holds and titles all go through that host. DelayMs and
 * HoldPicture check for a stop signal both before and after the host call. They then note keyboard
 * activity, so the next KeyWaiting does not idle-wait.
 */
#include "display/host.h"

#include "display/keyboard.h"
#include "runtime/runtime.h"
#include "runtime/text_cells.h"

namespace quelmo {

namespace {
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD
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
  // Only what follows the last '/', '\\' or ':' is kept, so "C:\\games\\duck.q" while paused gives
  // "duck.q - Quelmo (paused)".
  const std::size_t lastSeparator = fileName.find_last_of("/\\:");
  if (lastSeparator != std::string_view::npos) fileName.remove_prefix(lastSeparator + 1);
  if (fileName.empty()) return paused ? "Quelmo (paused)" : "Quelmo";
  // The title bar takes UTF-8: a byte that starts no character, and a control character, show
  // as the replacement character.
  std::string title;
  for (std::size_t at = 0; at < fileName.size();) {
    const TextCell cell = TextCellAt(fileName, at);
    // This covers C0 controls, DEL and the C1 range.
    const bool control =
        cell.character < 0x20 || (cell.character >= 0x7F && cell.character <= 0x9F);
    if (cell.character == kNotACharacter || control) {
      title += kReplacementCharacter;
    } else {
      title += fileName.substr(cell.start, cell.length);
    }
    at += cell.length;
  }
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

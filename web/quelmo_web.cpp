// The player's entry point in the page: one call per run, so the page can play one file after
// another without loading again.
#include <emscripten.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "display/adapter.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "hosts/web/web_host.h"
#include "play/effect_set.h"
#include "runtime/runtime.h"

namespace {

// The command line's words, given as one text with a line feed between words; empty words are
// dropped as on the desktop.
std::vector<std::string> WordsOfLines(std::string_view lines) {
  std::vector<std::string> words;
  while (!lines.empty()) {
    const std::size_t end = lines.find('\n');
    const std::string_view word = lines.substr(0, end);
    if (!word.empty()) words.emplace_back(word);
    if (end == std::string_view::npos) break;
    lines.remove_prefix(end + 1);
  }
  return words;
}

}  // namespace

// Runs the player once over the words (FILE EFFECT ..., one a line) and returns its exit code.
// The page's canvas is a 640 x 480 display: the adapter is a VGA with a VESA extension.
extern "C" EMSCRIPTEN_KEEPALIVE int quelmo_web_run(const char* lines) {
  using namespace quelmo;
  // Nothing of an earlier run carries over: its reservations and keys are gone with it (the
  // modules' own start-up resets the rest).
  SetMemoryLimit(std::nullopt);
  KeyboardClear();
  auto host = MakeWebHost();
  const FixedVideoBios bios(0x08, true);
  int exitCode = 0;
  {
    const HostInUse hostInUse(*host);
    exitCode = RunQuelmo(WordsOfLines(lines), bios);
  }
  KeyboardClear();
  std::fflush(stdout);
  std::fflush(stderr);
  return exitCode;
}

// The effects' keywords in the usage screen's order, one a line, for the page's boxes.
extern "C" EMSCRIPTEN_KEEPALIVE const char* quelmo_web_effect_keywords() {
  static const std::string keywords = [] {
    std::string lines;
    for (const quelmo::EffectKeyword& name : quelmo::kEffectKeywords) {
      lines += name.keyword;
      lines += '\n';
    }
    return lines;
  }();
  return keywords.c_str();
}

// The page starts runs itself.
int main() {
  return 0;
}

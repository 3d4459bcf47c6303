// The player's entry point in the page: one call per run, so the page can play one file after
// another without loading again.
#include <emscripten.h>
#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/driver.h"
#include "display/adapter.h"
#include "display/graphics.h"
#include "display/host.h"
#include "display/keyboard.h"
#include "hosts/web/web_host.h"
#include "play/effect_set.h"
#include "render/png_image.h"
#include "render/render_tool.h"
#include "runtime/runtime.h"

namespace {

// Files the program makes can be read back by the page: Emscripten starts with a umask of 0777.
void UsualFileModes() {
  umask(022);
}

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

namespace {

// The screen as 3 bytes a pixel, red, green, blue, as the display shows it.
std::vector<std::uint8_t> ScreenRgb(const quelmo::Screen& screen) {
  std::vector<std::uint8_t> rgb;
  rgb.reserve(3 * screen.pixels.size());
  for (int y = 0; y < screen.height; ++y) {
    for (int x = 0; x < screen.width; ++x) {
      const quelmo::Rgb8 colour = screen.ColourAt(x, y);
      rgb.insert(rgb.end(), {colour.red, colour.green, colour.blue});
    }
  }
  return rgb;
}

}  // namespace

// Writes the screen as it stands (the picture of the wait the run sleeps in) to
// /save/picture.png as quelmo-render writes a picture: an indexed PNG with the colour registers
// as its palette, or an RGB one while it shows true-colour pixels. 0 when written; 1 when no
// picture is on screen, 3 when it cannot be written. Called while a run sleeps, so it takes no
// arguments (the page's ccall would wait for the run).
extern "C" EMSCRIPTEN_KEEPALIVE int quelmo_web_save_picture() {
  const quelmo::Screen& screen = quelmo::GfxScreen();
  if (!screen.graphicsShown) return 1;
  UsualFileModes();
  std::string error;
  const bool written =
      screen.HoldsDirect()
          ? quelmo::WriteRgbPng("/save/picture.png", screen.width, screen.height, ScreenRgb(screen),
                                &error)
          : quelmo::WriteIndexedPng("/save/picture.png", screen.width, screen.height, screen.pixels,
                                    screen.registers, &error);
  if (written) return 0;
  std::fprintf(stderr, "quelmo: %s\n", error.c_str());
  std::fflush(stderr);
  return quelmo::kRenderExitWriteFailed;
}

// Runs quelmo-render over the words (its options, FILE and the effects, one a line): for the
// page, --gif OUT.gif and the words of the run, so the GIF is one pass as the desktop tool makes
// it. Returns its exit code. No run may be playing: the tool starts the program's modules anew.
// The page has its thread between pictures, and a stop it asks for ends the tool with
// kExitStoppedByPage.
extern "C" EMSCRIPTEN_KEEPALIVE int quelmo_web_render(const char* lines) {
  UsualFileModes();
  std::ostringstream out;
  std::ostringstream err;
  int exitCode = 0;
  {
    const quelmo::PageBreathing breathing;
    exitCode = quelmo::RunRenderTool(WordsOfLines(lines), out, err);
  }
  if (!err.str().empty()) std::fputs(err.str().c_str(), stderr);
  std::fflush(stderr);
  return exitCode;
}

// The page starts runs itself.
int main() {
  return 0;
}

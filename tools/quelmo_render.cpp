// quelmo-render: the player's pictures without a display.
//
//   quelmo-render --decoded [--frames N] [--keep-ring] [--out DIR] FILE
//       decodes FILE's frames at its own size (one pass, the ring frame left out, by default)
//       and writes DIR/frame-0001.png ..., or without --out reports the decoding speed.
//
//   quelmo-render --info [--json] FILE...
//       what each file holds (render/render_decoded.h).
//
//   quelmo-render --out DIR [--frames N] [--keys LIST] [--adapter vesa|vga|none] FILE [KEYWORD ...]
//       runs the whole program without a window or waiting, writing DIR/screen-0001.png ... at
//       every wait (see render/render_tool.h).
//
//   quelmo-render --encode OUT.flc|OUT.fli [OPTION...] INPUT...
//       writes a FLIC from PNG pictures, a GIF or another FLIC (encode/encode_form.h).
//
//   quelmo-render --gif OUT.gif [--out DIR] [--no-loading] ... FILE [KEYWORD ...]
//       the same captures as one animated GIF, each shown for the wait that followed it.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/driver.h"
#include "encode/encode_form.h"
#include "render/render_tool.h"
#include "runtime/runtime.h"

namespace {

int Usage() {
  std::fprintf(stderr, "%s\n", quelmo::kRenderUsage);
  return quelmo::kRenderExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything is opened, so that no picture takes the place of a closed standard output.
  quelmo::OpenClosedStandardDescriptors();
  // A signal (a closed pipe on standard output included) removes the unfinished pictures.
  quelmo::InstallSignalHandlers();
  try {
    const std::vector<std::string> words = quelmo::CommandLineWords(argc, argv);
    if (words.empty()) return Usage();
    if (words.front() == "--encode") {
      return quelmo::encode::RunEncodeForm({words.begin() + 1, words.end()}, std::cout, std::cerr);
    }
    return quelmo::RunRenderTool(words, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    return quelmo::ReportRunTimeError(quelmo::kExitHeapOverflow);
  }
}

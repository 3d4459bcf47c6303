// quelmo-render: the player's pictures without a display.
//
//   quelmo-render --decoded [--frames N] [--out DIR] FILE
//       decodes FILE's frames in play order (N: the number of frames in the file by default)
//       and writes DIR/frame-0001.png ..., or without --out reports the decoding speed.
//
//   quelmo-render --out DIR [--frames N] [--keys LIST] [--adapter vesa|vga|none] FILE [KEYWORD ...]
//       runs the whole program without a window or waiting, writing DIR/screen-0001.png ... at
//       every wait (see render/render_tool.h).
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
#include "render/render_decoded.h"
#include "render/render_tool.h"
#include "runtime/runtime.h"

namespace {

int Usage() {
  std::fprintf(stderr, "%s\n", quelmo::kRenderUsage);
  return quelmo::kRenderExitUsage;
}

int RunDecodedMode(const std::vector<std::string>& args) {
  quelmo::DecodedRenderOptions options;
  bool haveFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    const bool hasValue = i + 1 < args.size();
    if (word == "--help" || word == "-h" || word == "--version") {
      return quelmo::RunRenderTool({word}, std::cout, std::cerr);
    }
    if (word == "-q" || word == "--quiet") {
      options.quiet = true;
      continue;
    }
    if (word == "--frames" && hasValue) {
      const int frames = quelmo::ParsePositive(args[++i]);
      if (frames == 0) return Usage();
      options.frames = static_cast<std::size_t>(frames);
    } else if (word == "--out" && hasValue) {
      options.outDir = args[++i];
    } else if (word.starts_with("--") || haveFile) {
      return Usage();
    } else {
      options.file = word;
      haveFile = true;
    }
  }
  if (!haveFile) return Usage();
  return quelmo::RenderDecoded(options);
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
    if (words.front() == "--decoded") {
      return RunDecodedMode(std::vector<std::string>(words.begin() + 1, words.end()));
    }
    return quelmo::RunRenderTool(words, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    return quelmo::ReportRunTimeError(quelmo::kExitHeapOverflow);
  }
}

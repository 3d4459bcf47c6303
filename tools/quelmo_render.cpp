// quelmo-render: the player's pictures without a display. Its forms and options are in
// render/render_options.h: the capture form runs the whole program and writes the screen at every
// wait (render/render_tool.h), --decoded writes a file's own pictures and --info says what a file
// holds (render/file_form.h).
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "app/driver.h"
#include "render/render_tool.h"
#include "runtime/runtime.h"

namespace {

int Usage() {
  std::fprintf(stderr, "%s\n", quelmo::RenderUsage().c_str());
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
    return quelmo::RunRenderTool(words, std::cout, std::cerr);
  } catch (const std::bad_alloc&) {
    return quelmo::ReportRunTimeError(quelmo::kExitHeapOverflow);
  }
}

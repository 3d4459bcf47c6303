// quelmo-render: the player's pictures without a display. Its forms and options are in
// render/render_options.h: the capture form runs the whole program and writes the screen at every
// wait (render/render_tool.h), --decoded writes a file's own pictures and --info says what a file
// holds (render/file_form.h); --encode writes a FLIC (encode/encode_form.h).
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

// Memory kept back from the start, given up at the first allocation that fails so that the
// bad_alloc that follows can be thrown and reported: near an address-space limit the run time may
// have no room left for the exception itself, and would abort instead of ending with 203.
void* reserve = nullptr;

void OnAllocationFailure() {
  if (reserve != nullptr) {
    std::free(reserve);
    reserve = nullptr;
    return;  // the allocation is tried again
  }
  throw std::bad_alloc();
}

int Usage() {
  std::fprintf(stderr, "%s\n", quelmo::RenderUsage().c_str());
  return quelmo::kRenderExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
  constexpr std::size_t kReserveBytes = 16 * 1024;
  reserve = std::malloc(kReserveBytes);
  if (reserve == nullptr) std::_Exit(quelmo::ReportRunTimeError(quelmo::kExitHeapOverflow));
  std::set_new_handler(OnAllocationFailure);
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

#include "render/render_decoded.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <system_error>

#include "app/command_line.h"
#include "app/driver.h"
#include "display/console.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/palette_registers.h"
#include "flic/decode.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "flic/play_order.h"
#include "play/frame_output.h"
#include "render/png_image.h"
#include "render/render_tool.h"
#include "runtime/runtime.h"

namespace quelmo {

namespace {

std::string FramePath(const std::string& dir, std::size_t number) {
  char name[32];
  std::snprintf(name, sizeof name, "frame-%04zu.png", number);
  return (std::filesystem::path(dir) / name).string();
}

}  // namespace

std::string FileSpeedText(const FlicHeader& header) {
  const std::string ms = std::to_string(FileSpeedMs(header));
  if (header.flicMagic == kFliMagic) {
    return "file speed " + std::to_string(FileSpeedField(header)) + "/70 s (" + ms + " ms)";
  }
  return "file speed " + ms + " ms";
}

namespace {

void Render(const DecodedRenderOptions& options, FlicFile& flic, bool& finished) {
  // The player's start-up (no display: graphics stay in memory); every module reset at the end.
  StartedModules modules;

  FileName = UpperCase(options.file);
  flic.givenName = options.file;
  OpenFlicOrStop(flic, FileName);

  // Graphics in memory only: the picture starts from the cleared screen, and the Palette from
  // the default colour registers, as in full-screen play.
  StartGraphics();
  GfxSetMode(kMode320x200);
  LoadFrameListOrStop(flic);
  if (!flic.HasFrameList()) Halt(0);
  ReadPalette(Palette);
  PlayOrder order(flic);

  if (options.outDir) {
    std::error_code error;
    std::filesystem::create_directories(*options.outDir, error);
    if (error) {
      std::fprintf(stderr, "quelmo-render: cannot create %s: %s\n", options.outDir->c_str(),
                   error.message().c_str());
      Halt(kRenderExitWriteFailed);
    }
  }

  const std::size_t count = options.frames.value_or(flic.frames.size());
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t number = 1; number <= count; ++number) {
    ApplyFrameOutcome(order.DecodeCurrent(), flic);
    if (options.outDir) {
      const std::string path = FramePath(*options.outDir, number);
      if (!WriteIndexedPng(path, kFlicWidth, kFlicHeight, order.Picture(), Palette)) {
        std::fprintf(stderr, "quelmo-render: cannot write %s\n", path.c_str());
        Halt(kRenderExitWriteFailed);
      }
    }
    order.Advance();
  }
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;

  if (!options.outDir) {
    char line[128];
    const double rate = seconds.count() > 0 ? static_cast<double>(count) / seconds.count() : 0.0;
    std::snprintf(line, sizeof line, "%zu frames decoded in %.3f s, %.1f frames per second", count,
                  seconds.count(), rate);
    ConsoleWriteLine(std::string(line) + "; " + FileSpeedText(flic.fileHeader));
  }
  GfxClose();
  finished = true;
  Halt(0);
}

}  // namespace

int RenderDecoded(const DecodedRenderOptions& options) {
  FlicFile flic;
  int exitCode = 0;
  bool finished = false;
  std::optional<SilencedConsole> silenced;
  if (options.quiet) silenced.emplace();
  try {
    Render(options, flic, finished);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  }
  ConsoleRestore();
  // The player ends with 0 after its messages; here a file that was not decoded is a failure.
  if (exitCode == 0 && !finished) return kRenderExitFileFailed;
  return exitCode;
}

}  // namespace quelmo

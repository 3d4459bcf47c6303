#include "render/render_decoded.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "app/driver.h"
#include "display/console.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "flic/decode.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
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
  const std::uint64_t speed = FileSpeedField(header);
  if (header.flicMagic == kFliMagic) {
    return "file speed " + std::to_string(speed) + "/70 s (" +
           std::to_string((speed * 1000 + 35) / 70) + " ms)";
  }
  return "file speed " + std::to_string(speed) + " ms";
}

namespace {

void Render(const DecodedRenderOptions& options, FlicFile& flic) {
  // The start-up steps of the player that decoding depends on.
  GfxResetKernel();
  ProtectedColours.reset();
  ReserveScratchBuffer();

  FileName = UpperCase(options.file);
  flic.givenName = options.file;
  OpenFlicOrStop(flic, FileName);

  // Graphics in memory only: the picture starts from the cleared screen, and the Palette from
  // the default colour registers, as in full-screen play.
  StartGraphics();
  GfxSetMode(kMode320x200);
  LoadFrameList(flic);
  if (!flic.HasFrameList()) Halt(0);
  ReadPalette(Palette);
  CurrentFlic = &flic;
  FramePixels = flic.Pixels();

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
    DecodeCurrentFrame(flic);
    if (options.outDir) {
      const std::string path = FramePath(*options.outDir, number);
      if (!WriteIndexedPng(path, kFlicWidth, kFlicHeight, FramePixels, Palette)) {
        std::fprintf(stderr, "quelmo-render: cannot write %s\n", path.c_str());
        Halt(kRenderExitWriteFailed);
      }
    }
    AdvanceFrame(flic);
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
  Halt(0);
}

}  // namespace

int RenderDecoded(const DecodedRenderOptions& options) {
  FlicFile flic;
  int exitCode = 0;
  try {
    Render(options, flic);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  }
  CurrentFlic = nullptr;
  FramePixels = {};
  ConsoleRestore();
  return exitCode;
}

}  // namespace quelmo

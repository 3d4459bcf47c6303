#include "app/driver.h"

#include <cstdio>
#include <new>

#include "app/command_line.h"
#include "app/usage.h"
#include "backdrop/backdrop.h"
#include "display/console.h"
#include "display/graphics.h"
#include "display/graphics_start.h"
#include "display/host.h"
#include "flic/frame_list.h"
#include "flic/palette.h"
#include "play/play.h"
#include "runtime/runtime.h"

namespace quelmo {

FlicFile TheFlic;

namespace {

constexpr std::uint16_t kLoadingScreenMs = 1000;

// Loading screen: three texts near the bottom of the screen, the title drawn last but on top.
void ShowLoadingScreen(const FlicFile& flic) {
  GfxText(5, GfxMaxY() - 50, "Loading");
  GfxText(5, GfxMaxY() - 40, flic.name + " frame list.");
  GfxText(5, GfxMaxY() - 70, "QUELMO Ver. #1a, by the Quelmo developers");
  DelayMs(kLoadingScreenMs);
}

}  // namespace

void StartModules(const VideoBios& bios) {
  TheFlic = FlicFile{};
  FileName.clear();
  RandomSeed = 0;
  GfxResetKernel();
  DetectAdapter(bios);
  ProtectedColours.reset();
  CurrentBackdropPainter = PaintPlainBackdrop;
  ReserveScratchBuffer();
}

void OpenFlicOrStop(FlicFile& flic, const std::string& fileName) {
  if (!OpenFlic(flic, fileName)) {
    switch (flic.state) {
      case FlicStateNotFlic:
        ConsoleWriteLine("Not a FLIC file");
        break;
      case FlicStateNoMemory:
        ConsoleWriteLine("Not enough memory");
        break;
      default:
        ConsoleWriteLine("Error opening FLI file.");
        // Why, for the user; the message above is the program's own.
        if (!flic.file.OpenFailure().empty()) {
          std::fprintf(stderr, "quelmo: %s: %s\n", fileName.c_str(),
                       flic.file.OpenFailure().c_str());
        }
        break;
    }
    Halt(0);
  }
  ConsoleWriteLine("Flic Opened");
  ConsoleWriteLine();

  if (flic.fileHeader.width != kFlicWidth || flic.fileHeader.height != kFlicHeight) {
    ConsoleWrite("Unsupported FLC resolution  ");
    ConsoleWrite(" In");
    ConsoleWriteLine(fileName);
    Halt(0);
  }
}

void RunMainSequence(const std::vector<std::string>& args) {
  if (args.empty()) ShowUsage();

  FlicFile& flic = TheFlic;
  ParseCommandLine(args, flic.effects);

  if (AdapterClass == kAdapterVga) {
    flic.effects.Add(Effect::FullScreen);
    flic.effects.Remove(Effect::Floater);
    flic.effects.Remove(Effect::Intv);
  } else if (AdapterClass == kAdapterNone) {
    ConsoleWriteLine("Need a VGA CARD TO RUN QUELMO, SORRY.");
    Halt(0);
  }

  ProtectedColours.reset();

  OpenFlicOrStop(flic, FileName);
  TitleWindow(flic.name, false);

  StartGraphics();
  GfxSetMode(flic.effects.Has(Effect::FullScreen) ? kMode320x200 : kMode640x480);
  ShowLoadingScreen(flic);

  LoadFrameList(flic);
  CurrentBackdropPainter = flic.effects.Has(Effect::Intv) ? PaintTvBackdrop : PaintPlainBackdrop;
  PlayFlic(flic, ReadPlayCommand, CurrentBackdropPainter);

  GfxClose();
  Halt(0);
}

int RunQuelmo(const std::vector<std::string>& args, const VideoBios& bios) {
  int exitCode = 0;
  try {
    StartModules(bios);
    RunMainSequence(args);
  } catch (const ProgramExit& exit) {
    exitCode = exit.code;
  } catch (const std::bad_alloc&) {
    // Memory ran out outside the pool's count (a library's or the system's): the same stop.
    exitCode = ReportRunTimeError(kExitHeapOverflow);
  }
  CurrentHost().Close();
  ConsoleRestore();
  return exitCode;
}

std::vector<std::string> CommandLineWords(int argc, char** argv) {
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    if (argv[i][0] != '\0') words.emplace_back(argv[i]);
  }
  return words;
}

}  // namespace quelmo
